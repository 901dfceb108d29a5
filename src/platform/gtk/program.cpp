#include "platform/program.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "platform/files.h"

namespace qox {

int RunProgram(const WindowLayout& (*layout)()) {
  InitProgramDirectory();
  // The window places and moves itself, which only X11 lets a program do; on a Wayland
  // desktop it runs through XWayland.
  gdk_set_allowed_backends("x11");
  g_set_prgname("qox");
  // The command line is not read.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("qox: cannot open the X display\n", stderr);
    return -1;
  }
  // A page view misses its first picture when it arrives while the window's frame clock runs
  // a style transition (a button under the pointer at start lights up that way), and then
  // stays blank until it is hidden and shown again. The controls need no animation.
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  const WindowLayout& l = layout();
  gdk_set_program_class(l.window.className);
  const int code = LoadStartupWindow(l);
  CloseRegisteredFiles();
  return code;
}

}  // namespace qox
