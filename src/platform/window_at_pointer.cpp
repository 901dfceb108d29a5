// WindowUnderCursor on GDK: the window GDK finds under the pointer, then the sibling walk.
#include <gtk/gtk.h>

#include "platform/gtk_controls.h"
#include "platform/window_walk.h"

namespace qox {

namespace {

GdkWindow* AsWindow(WalkHandle h) {
  return reinterpret_cast<GdkWindow*>(h);
}
WalkHandle AsHandle(GdkWindow* w) {
  return reinterpret_cast<WalkHandle>(w);
}

// Only a child window has a parent in the walk's sense; top-level and temporary windows
// end it.
bool IsChild(GdkWindow* w) {
  return gdk_window_get_window_type(w) == GDK_WINDOW_CHILD;
}

// Where a window lies within its top-level window. The walk compares siblings' rectangles
// with one point only, so any common origin gives its answer; this one needs no round trip
// to the X server, where a screen origin costs one for every window of the walk.
void OffsetInTopLevel(GdkWindow* w, int* x, int* y) {
  *x = *y = 0;
  for (; w && IsChild(w); w = gdk_window_get_parent(w)) {
    int dx = 0;
    int dy = 0;
    gdk_window_get_position(w, &dx, &dy);
    *x += dx;
    *y += dy;
  }
}

class GdkWindowTree : public WindowTree {
 public:
  WalkHandle Parent(WalkHandle window) const override {
    GdkWindow* w = AsWindow(window);
    return IsChild(w) ? AsHandle(gdk_window_get_parent(w)) : 0;
  }
  WalkHandle NextBelow(WalkHandle window) const override {
    GdkWindow* w = AsWindow(window);
    GdkWindow* parent = gdk_window_get_parent(w);
    if (!parent) return 0;
    // GDK lists a window's children from the top of the stacking order down.
    GList* siblings = gdk_window_peek_children(parent);
    GList* self = g_list_find(siblings, w);
    return self && self->next ? AsHandle(static_cast<GdkWindow*>(self->next->data)) : 0;
  }
  bool IsVisible(WalkHandle window) const override {
    return gdk_window_is_viewable(AsWindow(window));
  }
  ScreenRect RectOf(WalkHandle window) const override {
    GdkWindow* w = AsWindow(window);
    int x = 0;
    int y = 0;
    OffsetInTopLevel(w, &x, &y);
    return ScreenRect{x, y, x + gdk_window_get_width(w), y + gdk_window_get_height(w)};
  }
};

// While another window of ours holds the grab (a message box), the main window's controls
// take no mouse input, so none of them is under the pointer.
bool WindowTakesPointer(const LoadedWindow& w) {
  GtkWidget* grab = gtk_grab_get_current();
  if (grab && gtk_widget_get_toplevel(grab) != w.window) return false;
  GdkWindow* gw = gtk_widget_get_window(w.window);
  return gw && !(gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED) &&
         gdk_window_is_viewable(gw);
}

}  // namespace

WindowHandle WindowUnderCursor() {
  LoadedWindow* w = CurrentWindow();
  if (!w || !w->window || !WindowTakesPointer(*w)) return 0;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w->window));
  GdkDevice* pointer = gdk_seat_get_pointer(seat);
  // Another program's window at the pointer, or none of ours: nothing is found.
  int wx = 0;
  int wy = 0;
  GdkWindow* found = gdk_device_get_window_at_position(pointer, &wx, &wy);
  if (!found) return 0;
  int x = 0;
  int y = 0;
  OffsetInTopLevel(found, &x, &y);
  return WalkToSmallestWindow(GdkWindowTree(), AsHandle(found), x + wx, y + wy);
}

}  // namespace qox
