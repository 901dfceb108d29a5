// WindowUnderCursor on X: the window under the pointer, then the sibling walk.
#include <X11/Xlib-xcb.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include "platform/gtk/gtk_controls.h"
#include "platform/system/window_walk.h"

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

// The top-level window our window lies in: itself, or the frame a window manager put it
// in. Found again after every reparenting.
xcb_window_t g_frame = XCB_NONE;

GdkFilterReturn ForgetFrame(GdkXEvent* xevent, GdkEvent*, gpointer) {
  if (static_cast<XEvent*>(xevent)->type == ReparentNotify) g_frame = XCB_NONE;
  return GDK_FILTER_CONTINUE;
}

// Errors come back with the reply, so none reaches GDK's handler, where it would be fatal.
template <typename Reply, typename Cookie,
          Reply* (*Get)(xcb_connection_t*, Cookie, xcb_generic_error_t**)>
Reply* Answer(xcb_connection_t* c, Cookie cookie) {
  xcb_generic_error_t* error = nullptr;
  Reply* reply = Get(c, cookie, &error);
  free(error);
  return reply;
}

xcb_window_t FrameOf(xcb_connection_t* c, xcb_window_t window) {
  for (;;) {
    auto* tree = Answer<xcb_query_tree_reply_t, xcb_query_tree_cookie_t, xcb_query_tree_reply>(
        c, xcb_query_tree(c, window));
    if (!tree) return XCB_NONE;
    const bool top = tree->parent == tree->root;
    const xcb_window_t parent = tree->parent;
    free(tree);
    if (top) return window;
    window = parent;
  }
}

// Rounds toward minus infinity: a pointer just left of or above the window stays outside.
int FloorDiv(int value, int divisor) {
  return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

// The deepest of our windows at a point in top-level coordinates, as GDK would route the
// pointer there: the highest viewable child containing it, and so on down.
GdkWindow* DeepestAt(const GdkWindowTree& tree, GdkWindow* window, int x, int y) {
  for (GList* l = gdk_window_peek_children(window); l; l = l->next) {
    GdkWindow* child = static_cast<GdkWindow*>(l->data);
    if (IsChild(child) && gdk_window_is_viewable(child) &&
        Contains(tree.RectOf(AsHandle(child)), x, y))
      return DeepestAt(tree, child, x, y);
  }
  return window;
}

WindowHandle FindWindowUnderCursor() {
  LoadedWindow* w = CurrentWindow();
  if (!w || !w->window || !WindowTakesPointer(*w)) return 0;
  GdkWindow* top = gtk_widget_get_window(w->window);
  if (!GDK_IS_X11_WINDOW(top)) return 0;
  xcb_connection_t* c = XGetXCBConnection(GDK_WINDOW_XDISPLAY(top));
  const xcb_window_t own = GDK_WINDOW_XID(top);
  static GdkWindow* watched = nullptr;
  if (watched != top) {
    gdk_window_add_filter(top, ForgetFrame, nullptr);
    watched = top;
    g_frame = XCB_NONE;
  }
  // Both questions in one round trip: which top-level window is at the pointer, and where
  // the pointer is in ours.
  const xcb_window_t root = GDK_WINDOW_XID(gdk_screen_get_root_window(gdk_window_get_screen(top)));
  const xcb_query_pointer_cookie_t atRoot = xcb_query_pointer(c, root);
  const xcb_query_pointer_cookie_t inOwn = xcb_query_pointer(c, own);
  using Pointer = xcb_query_pointer_reply_t;
  Pointer* r = Answer<Pointer, xcb_query_pointer_cookie_t, xcb_query_pointer_reply>(c, atRoot);
  Pointer* o = Answer<Pointer, xcb_query_pointer_cookie_t, xcb_query_pointer_reply>(c, inOwn);
  WindowHandle result = 0;
  if (r && o && o->same_screen && r->child != XCB_NONE) {
    if (g_frame == XCB_NONE) g_frame = FrameOf(c, own);
    // The server counts device pixels, GDK's rectangles logical ones (GDK_SCALE).
    const int scale = gdk_window_get_scale_factor(top);
    const int x = FloorDiv(o->win_x, scale);
    const int y = FloorDiv(o->win_y, scale);
    // When another program's window, or another of ours, is the one at the pointer, nothing
    // of this window is found; nor on the frame's own border.
    const GdkWindowTree tree;
    if (r->child == g_frame && Contains(tree.RectOf(AsHandle(top)), x, y))
      result = WalkToSmallestWindow(tree, AsHandle(DeepestAt(tree, top, x, y)), x, y);
  }
  free(r);
  free(o);
  return result;
}

}  // namespace

WindowHandle WindowUnderCursor() {
  // Callbacks dispatched in one main-loop pass (the two hover timers fire together) run at
  // one instant: they share one answer, and the X server is asked once.
  static gint64 askedAt = -1;
  static WindowHandle answer = 0;
  GSource* source = g_main_current_source();
  const gint64 now = source ? g_source_get_time(source) : -1;
  if (now < 0 || now != askedAt) answer = FindWindowUnderCursor();
  askedAt = now;
  return answer;
}

}  // namespace qox
