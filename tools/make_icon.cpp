// Writes the program icon to the PNG file named on the command line.
#include <cairo.h>

#include "platform/gtk/program_icon.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, qox::kIconSize, qox::kIconSize);
  cairo_t* cr = cairo_create(surface);
  qox::DrawProgramIcon(cr);
  cairo_destroy(cr);
  const bool ok = cairo_surface_write_to_png(surface, argv[1]) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok ? 0 : 1;
}
