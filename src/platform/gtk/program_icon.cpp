/*
 * Paints the icon with cairo from back to front, each fill covering the last, on whatever context
 * it is given, including the off-screen image that is turned into a pixbuf.
 */
#include "platform/gtk/program_icon.h"

#include <gdk/gdk.h>

#include <cmath>

#include "main_window/layout/color_scheme_facts.h"

namespace qox {

namespace {

void SetSchemeBlue(cairo_t* cr) {
  const Rgb rgb = ScreenRgb(kBackgroundScheme.defaultColor);
  cairo_set_source_rgb(cr, rgb.red / 255.0, rgb.green / 255.0, rgb.blue / 255.0);
}

}  // namespace

void DrawProgramIcon(cairo_t* cr) {
  const double s = kIconSize;
  // A rounded blue tile in the default scheme colour, a white storefront awning on it.
  const double r = 8;
  cairo_new_sub_path(cr);
  cairo_arc(cr, s - r, r, r, -M_PI / 2, 0);
  cairo_arc(cr, s - r, s - r, r, 0, M_PI / 2);
  cairo_arc(cr, r, s - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  SetSchemeBlue(cr);
  cairo_fill(cr);

  cairo_set_source_rgb(cr, 1, 1, 1);
  // The four scallops start at x = 8, 16, 24 and 32, so the awning spans 8 to 40, centred in 48;
  // each ends in a half circle reaching down to y = 24.
  for (int i = 0; i < 4; ++i) {
    const double x = 8 + i * 8;
    cairo_move_to(cr, x, 12);
    cairo_line_to(cr, x + 8, 12);
    cairo_line_to(cr, x + 8, 20);
    cairo_arc(cr, x + 4, 20, 4, 0, M_PI);
    cairo_close_path(cr);
  }
  cairo_fill(cr);
  cairo_rectangle(cr, 10, 26, 28, 14);
  cairo_fill(cr);
  SetSchemeBlue(cr);
  cairo_rectangle(cr, 20, 30, 8, 10);
  cairo_fill(cr);
}

GdkPixbuf* ProgramIcon() {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kIconSize, kIconSize);
  cairo_t* cr = cairo_create(surface);
  DrawProgramIcon(cr);
  cairo_destroy(cr);
  // The pixbuf gets its own copy of the pixels, so the surface can be released before returning.
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, kIconSize, kIconSize);
  cairo_surface_destroy(surface);
  return pixbuf;
}

}  // namespace qox
