// The program's one pseudo-random generator: a 32-bit linear congruential state that
// starts at 1 and is never seeded, so every run draws the same sequence.
#pragma once

#include <cstdint>

namespace qox {

// One step of the generator: advances the state and yields bits 16..30 of it (0..32767).
int NextRandomDraw(std::uint32_t& state);

// One draw of the program's generator, as min + draw mod (max - min + 1).
int RandomInRange(int min, int max);

}  // namespace qox
