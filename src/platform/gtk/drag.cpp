// The caption drag: the window follows the pointer until the left button is released, and
// only then does the request return. gtk_window_begin_move_drag cannot serve: it returns
// at once and the release never reaches us. Timers tick on inside the loop.
#include <gtk/gtk.h>

#include "platform/gtk/gtk_controls.h"

namespace qox {

namespace {

struct Drag {
  GtkWidget* window;
  GMainLoop* loop;
  GdkDevice* pointer;
  GdkSeat* seat;
  int startPointerX = 0;
  int startPointerY = 0;
  int startWindowX = 0;
  int startWindowY = 0;
  guint32 pressTime = GDK_CURRENT_TIME;
  bool grabbed = false;
  bool gone = false;            // the window was destroyed during the drag
  bool closeRequested = false;  // the system asked to close it meanwhile
  bool moveAnswered = false;    // a configure came back after a move of ours
  bool handedOver = false;      // the window manager moves the window now
  guint answerWait = 0;
};

// Some window managers (weston's) answer every move a client asks for with the window's own
// position. Under them the drag goes to the manager's own move, which keeps the window where
// the pointer pressed it; the loop still ends on the release, told by the button state.
bool g_movesRefused = false;
constexpr guint kMoveAnswerMs = 250;

void Release(Drag& d) {
  gtk_grab_remove(d.window);
  if (d.grabbed) gdk_seat_ungrab(d.seat);
  d.grabbed = false;
}

void HandOver(Drag& d) {
  Release(d);
  d.handedOver = true;
  int x = d.startPointerX;
  int y = d.startPointerY;
  gdk_device_get_position(d.pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(d.window), 1, x, y, d.pressTime);
}

gboolean OnMoveUnanswered(gpointer data) {
  auto& d = *static_cast<Drag*>(data);
  d.answerWait = 0;
  if (d.gone || d.moveAnswered) return G_SOURCE_REMOVE;
  g_movesRefused = true;
  HandOver(d);
  return G_SOURCE_REMOVE;
}

gboolean OnConfigure(GtkWidget*, GdkEvent*, gpointer data) {
  auto& d = *static_cast<Drag*>(data);
  d.moveAnswered = true;
  return FALSE;
}

void Follow(Drag& d, int x, int y) {
  if (d.gone || d.handedOver) return;
  const int left = d.startWindowX + (x - d.startPointerX);
  const int top = d.startWindowY + (y - d.startPointerY);
  gtk_window_move(GTK_WINDOW(d.window), left, top);
  const bool moved = left != d.startWindowX || top != d.startWindowY;
  if (moved && !d.moveAnswered && !d.answerWait)
    d.answerWait = g_timeout_add(kMoveAnswerMs, OnMoveUnanswered, &d);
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

// The move loop owns the keyboard, and a close request waits until the handler that
// started the drag has run to its end: destroying the window under it would leave it
// working on controls that are gone.
gboolean OnEvent(GtkWidget*, GdkEvent* event, gpointer data) {
  auto& d = *static_cast<Drag*>(data);
  switch (event->type) {
    case GDK_KEY_PRESS:
      if (event->key.keyval == GDK_KEY_F4 &&
          (event->key.state & gtk_accelerator_get_default_mod_mask()) == GDK_MOD1_MASK)
        d.closeRequested = true;
      return TRUE;
    case GDK_KEY_RELEASE:
      return TRUE;
    case GDK_DELETE:
      d.closeRequested = true;
      return TRUE;
    default:
      return FALSE;
  }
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
  auto& d = *static_cast<Drag*>(data);
  // Let go while the window still exists: GDK would query a window that is gone.
  Release(d);
  d.gone = true;
  Finish(d);
}

gboolean CloseAfterDrag(gpointer data) {
  auto* window = static_cast<GtkWidget*>(data);
  if (LoadedWindow* w = CurrentWindow(); w && w->window == window && !w->dragging)
    gtk_widget_destroy(window);
  g_object_unref(window);
  return G_SOURCE_REMOVE;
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

  Drag d{w.window, g_main_loop_new(nullptr, FALSE), pointer, seat};
  // The drag is anchored where the button went down: by the time the handler runs the
  // pointer may already have moved on.
  GdkEvent* press = gtk_get_current_event();
  if (press && press->type == GDK_BUTTON_PRESS && press->button.button == 1) {
    d.startPointerX = static_cast<int>(press->button.x_root);
    d.startPointerY = static_cast<int>(press->button.y_root);
    d.pressTime = press->button.time;
  } else {
    gdk_device_get_position(pointer, nullptr, &d.startPointerX, &d.startPointerY);
  }
  if (press) gdk_event_free(press);
  gtk_window_get_position(GTK_WINDOW(w.window), &d.startWindowX, &d.startWindowY);

  GdkWindow* gdkWindow = gtk_widget_get_window(w.window);
  d.grabbed = gdk_seat_grab(seat, gdkWindow, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr,
                            nullptr, nullptr, nullptr) == GDK_GRAB_SUCCESS;
  gtk_grab_add(w.window);
  const gulong motion = g_signal_connect(w.window, "motion-notify-event", G_CALLBACK(OnMotion), &d);
  const gulong release =
      g_signal_connect(w.window, "button-release-event", G_CALLBACK(OnRelease), &d);
  const gulong other = g_signal_connect(w.window, "event", G_CALLBACK(OnEvent), &d);
  const gulong gone = g_signal_connect(w.window, "destroy", G_CALLBACK(OnGone), &d);
  const gulong configure =
      g_signal_connect(w.window, "configure-event", G_CALLBACK(OnConfigure), &d);
  const guint poll = g_timeout_add(20, CheckButton, &d);
  if (g_movesRefused) HandOver(d);
  // Catch up with a pointer that moved before the grab: no motion may follow.
  int x = d.startPointerX;
  int y = d.startPointerY;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  if (x != d.startPointerX || y != d.startPointerY) Follow(d, x, y);

  w.dragging = true;
  GtkWidget* window = w.window;
  g_object_ref(window);
  g_main_loop_run(d.loop);
  w.dragging = false;

  g_source_remove(poll);
  if (d.answerWait) g_source_remove(d.answerWait);
  if (!d.gone) {  // a destroyed window has lost its handlers and grabs already
    g_signal_handler_disconnect(window, motion);
    g_signal_handler_disconnect(window, release);
    g_signal_handler_disconnect(window, other);
    g_signal_handler_disconnect(window, gone);
    g_signal_handler_disconnect(window, configure);
    Release(d);
    // Ahead of further input, once the press that started the drag has been handled.
    if (d.closeRequested)
      g_idle_add_full(G_PRIORITY_HIGH, CloseAfterDrag, g_object_ref(window), nullptr);
  }
  g_object_unref(window);
  g_main_loop_unref(d.loop);
}

}  // namespace qox
