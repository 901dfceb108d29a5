// The caption drag: the window follows the pointer until the left button is released, and
// only then does the request return. gtk_window_begin_move_drag cannot serve: it returns
// at once and the release never reaches us. Timers tick on inside the loop.
#include <gtk/gtk.h>

#include "platform/gtk_controls.h"

namespace qox {

namespace {

struct Drag {
  GtkWidget* window;
  GMainLoop* loop;
  GdkDevice* pointer;
  int startPointerX;
  int startPointerY;
  int startWindowX;
  int startWindowY;
};

void Follow(Drag& d, int x, int y) {
  gtk_window_move(GTK_WINDOW(d.window), d.startWindowX + (x - d.startPointerX),
                  d.startWindowY + (y - d.startPointerY));
}

void Finish(Drag& d) {
  if (g_main_loop_is_running(d.loop)) g_main_loop_quit(d.loop);
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  Follow(*static_cast<Drag*>(data), static_cast<int>(event->x_root),
         static_cast<int>(event->y_root));
  return TRUE;
}

gboolean OnRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& d = *static_cast<Drag*>(data);
  if (event->button != 1) return TRUE;
  Follow(d, static_cast<int>(event->x_root), static_cast<int>(event->y_root));
  Finish(d);
  return TRUE;
}

// A release can be lost (another program took the pointer): the button state decides.
gboolean CheckButton(gpointer data) {
  auto& d = *static_cast<Drag*>(data);
  GdkModifierType mask;
  gdk_device_get_state(d.pointer, gdk_get_default_root_window(), nullptr, &mask);
  if (!(mask & GDK_BUTTON1_MASK)) Finish(d);
  return G_SOURCE_CONTINUE;
}

void OnGone(GtkWidget*, gpointer data) {
  Finish(*static_cast<Drag*>(data));
}

}  // namespace

void RunWindowDragLoop(LoadedWindow& w) {
  if (w.dragging || !w.window || !gtk_widget_get_realized(w.window)) return;
  GdkDisplay* display = gtk_widget_get_display(w.window);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = gdk_seat_get_pointer(seat);
  GdkModifierType mask;
  gdk_device_get_state(pointer, gdk_get_default_root_window(), nullptr, &mask);
  if (!(mask & GDK_BUTTON1_MASK)) return;  // already released: nothing to drag

  Drag d{w.window, g_main_loop_new(nullptr, FALSE), pointer, 0, 0, 0, 0};
  gdk_device_get_position(pointer, nullptr, &d.startPointerX, &d.startPointerY);
  gtk_window_get_position(GTK_WINDOW(w.window), &d.startWindowX, &d.startWindowY);

  GdkWindow* gdkWindow = gtk_widget_get_window(w.window);
  const GdkGrabStatus grabbed = gdk_seat_grab(seat, gdkWindow, GDK_SEAT_CAPABILITY_ALL_POINTING,
                                              FALSE, nullptr, nullptr, nullptr, nullptr);
  gtk_grab_add(w.window);
  const gulong motion = g_signal_connect(w.window, "motion-notify-event", G_CALLBACK(OnMotion), &d);
  const gulong release =
      g_signal_connect(w.window, "button-release-event", G_CALLBACK(OnRelease), &d);
  const gulong gone = g_signal_connect(w.window, "destroy", G_CALLBACK(OnGone), &d);
  const guint poll = g_timeout_add(20, CheckButton, &d);

  w.dragging = true;
  GtkWidget* window = w.window;
  g_object_ref(window);
  g_main_loop_run(d.loop);
  w.dragging = false;

  g_source_remove(poll);
  g_signal_handler_disconnect(window, motion);
  g_signal_handler_disconnect(window, release);
  g_signal_handler_disconnect(window, gone);
  gtk_grab_remove(window);
  if (grabbed == GDK_GRAB_SUCCESS) gdk_seat_ungrab(seat);
  g_object_unref(window);
  g_main_loop_unref(d.loop);
}

}  // namespace qox
