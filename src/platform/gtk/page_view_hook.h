// Whether page view number `index` (0-based, in creation order) may be created. The program
// always allows it; a test build links a version that refuses one, to show what the window
// build does when the web engine is missing.
#pragma once

namespace qox {
bool PageViewMayBeCreated(int index);
}
