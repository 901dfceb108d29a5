// The program's 48 x 48 icon, drawn by the program itself; the build writes the same
// picture to a PNG file for the desktop entry.
#pragma once

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace qox {

inline constexpr int kIconSize = 48;
void DrawProgramIcon(cairo_t* cr);
GdkPixbuf* ProgramIcon();  // a new reference

}  // namespace qox
