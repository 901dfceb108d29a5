/*
 * A linear congruential generator gives draws from 0 to 32767, which a remainder folds into the
 * asked range.
 */
#include "platform/random.h"

namespace qox {

int NextRandomDraw(std::uint32_t& state) {
  state = state * 214013u + 2531011u;
  return static_cast<int>((state >> 16) & 0x7FFFu);
}

int RandomInRange(int min, int max) {
  static std::uint32_t state = 1;
  const int span = max - min + 1;
  // Drawn even when the range is empty, so each call advances the state once.
  const int draw = NextRandomDraw(state);
  return span > 0 ? min + draw % span : min;
}

}  // namespace qox
