// Colours as the window framework keeps them: one 32-bit value, 0x00BBGGRR when built from
// components, passed on whole otherwise.
#pragma once

#include <cstdint>

namespace qox {

using Color = std::int32_t;

// Stands for the system's current button-face colour wherever a control takes a colour.
inline constexpr Color kButtonFaceColor = static_cast<Color>(0xFF000000u);
inline constexpr Color kButtonFaceRgb = 0x00F0F0F0;

// A colour picker's "透明": no colour. No colour built from components has its top bits.
inline constexpr Color kNoColor = -1;

constexpr Color ColorFromRgb(int red, int green, int blue) {
  return static_cast<Color>((static_cast<std::uint32_t>(red) & 0xFFu) |
                            ((static_cast<std::uint32_t>(green) & 0xFFu) << 8) |
                            ((static_cast<std::uint32_t>(blue) & 0xFFu) << 16));
}

// What a colour value looks like on screen. The top byte carries no colour of its own.
struct Rgb {
  int red;
  int green;
  int blue;
};
constexpr Rgb ScreenRgb(Color color) {
  const std::uint32_t v =
      color == kButtonFaceColor ? kButtonFaceRgb : static_cast<std::uint32_t>(color);
  return Rgb{static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
             static_cast<int>((v >> 16) & 0xFF)};
}

}  // namespace qox
