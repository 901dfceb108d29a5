// The single-copy lock the start-up takes.
#pragma once

namespace qox {

// Takes the lock file `name`, making and marking it where missing. False when another copy
// holds it; true when this copy does, or when the file could not be made (no lock then).
bool TakeInstanceLock(const char* name);

}  // namespace qox
