// The colour scheme's fixed facts: the default colours and where a saved scheme is kept.
// The layout, start-up, the scheme buttons, the default-scheme writer and the program icon
// all read them from here.
#pragma once

#include "platform/color.h"

namespace qox {

struct SchemeFile {
  const char* name;    // beside the program
  Color defaultColor;  // what the default scheme stores in it
};

inline constexpr SchemeFile kFontScheme = {"ys1.ini", ColorFromRgb(255, 255, 255)};
inline constexpr SchemeFile kBackgroundScheme = {"ys2.ini", ColorFromRgb(68, 166, 247)};
inline constexpr SchemeFile kSchemeFiles[] = {kFontScheme, kBackgroundScheme};

inline constexpr char kSchemeSection[] = "颜色";
inline constexpr char kSchemeKey[] = "Color";

}  // namespace qox
