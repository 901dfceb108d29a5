// The control framework on GTK: builds the window from its layout, keeps each control's
// properties, raises events and applies the window's keyboard rules.
#define G_LOG_DOMAIN "qox"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/files.h"
#include "platform/gtk/gtk_controls.h"
#include "platform/gtk/program_icon.h"
#include "platform/message_box.h"
#include "platform/system/control_rules.h"

namespace qox {

namespace {

LoadedWindow* g_window = nullptr;

[[noreturn]] void FatalMissingControl() {
  std::fputs("指定窗口或窗口组件不存在或尚未载入\n", stderr);
  EndProgram(-1);
}

GtkWidget* FocusTarget(ControlRecord& c) {
  return c.spec->kind == ControlKind::kPanel ? c.outer : (c.inner ? c.inner : c.outer);
}

std::vector<ControlState> States(const LoadedWindow& w) {
  std::vector<ControlState> states;
  states.reserve(w.controls.size());
  for (const ControlRecord& c : w.controls)
    states.push_back({c.outer != nullptr && gtk_widget_get_visible(c.outer), c.enabled});
  return states;
}

// The control a widget belongs to, or -1.
int ControlOfWidget(const LoadedWindow& w, GtkWidget* widget) {
  if (!widget) return -1;
  for (std::size_t i = 0; i < w.controls.size(); ++i) {
    GtkWidget* outer = w.controls[i].outer;
    if (outer && (widget == outer || gtk_widget_is_ancestor(widget, outer)))
      return static_cast<int>(i);
  }
  return -1;
}

// The control holding the keyboard focus, or -1.
int FocusedControl(const LoadedWindow& w) {
  return ControlOfWidget(w, gtk_window_get_focus(GTK_WINDOW(w.window)));
}

void NoteButtonPress(LoadedWindow& w, GdkEvent* event) {
  GtkWidget* target = gtk_get_event_widget(event);
  int control = ControlOfWidget(w, target);
  // A press that a grab elsewhere (a question box) keeps from the window reaches no control.
  GtkWidget* grab = gtk_grab_get_current();
  if (control >= 0 && grab && target != grab && !gtk_widget_is_ancestor(target, grab)) control = -1;
  gint time = 400;
  gint distance = 5;
  g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &time,
               "gtk-double-click-distance", &distance, nullptr);
  const GdkEventButton& press = event->button;
  w.pressIsDoubleClick =
      NotePress(w.lastPress, control, press.button == 1, press.time, press.x_root, press.y_root,
                {static_cast<std::uint32_t>(time), static_cast<double>(distance)});
}

// Sees every press of the program, page views' and question boxes' included, before the
// widget that gets it: a double-click is two presses with none elsewhere between them.
void OnAnyEvent(GdkEvent* event, gpointer) {
  if (event->type == GDK_BUTTON_PRESS && g_window) NoteButtonPress(*g_window, event);
  gtk_main_do_event(event);
}

void FocusFirstControl(LoadedWindow& w) {
  const auto order = TabOrder(*w.layout, States(w));
  if (!order.empty()) gtk_widget_grab_focus(FocusTarget(w.controls[order.front()]));
}

void MoveFocus(LoadedWindow& w, bool backwards) {
  const auto order = TabOrder(*w.layout, States(w));
  if (order.empty()) return;
  const int focused = FocusedControl(w);
  std::size_t next = backwards ? order.size() - 1 : 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (static_cast<int>(order[k]) != focused) continue;
    next = backwards ? (k + order.size() - 1) % order.size() : (k + 1) % order.size();
    break;
  }
  gtk_widget_grab_focus(FocusTarget(w.controls[order[next]]));
}

bool IsTabKey(guint keyval) {
  return keyval == GDK_KEY_Tab || keyval == GDK_KEY_KP_Tab || keyval == GDK_KEY_ISO_Left_Tab;
}

// The last Tab handed to a page. The engine gives a key the page did not use back to the
// window, a Tab with which the page passed the focus on included; that copy has moved the
// focus already.
struct PageTab {
  guint32 time = 0;
  guint16 keycode = 0;
  bool handedOn = false;
} g_pageTab;

bool IsPageTabCopy(const GdkEventKey* event) {
  return g_pageTab.handedOn && IsTabKey(event->keyval) && event->time == g_pageTab.time &&
         event->hardware_keycode == g_pageTab.keycode;
}

gboolean OnWindowKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto& w = *static_cast<LoadedWindow*>(data);
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  if (event->keyval == GDK_KEY_F4 && mods == GDK_MOD1_MASK) {
    // The system's close request; without a window manager nobody else answers Alt+F4.
    DestroyLoadedWindow(w.layout->window.windowId, w.layout->window.controlId, true);
    return TRUE;
  }
  const int focused = FocusedControl(w);
  // Inside a page the page gets its keys, Tab and Enter included, as in a browser.
  if (focused >= 0 && w.controls[focused].spec->kind == ControlKind::kPageView) {
    if (IsTabKey(event->keyval)) g_pageTab = {event->time, event->hardware_keycode, true};
    return FALSE;
  }
  if (IsPageTabCopy(event)) {
    g_pageTab.handedOn = false;
    return TRUE;
  }
  switch (event->keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
    case GDK_KEY_ISO_Left_Tab:
      MoveFocus(w, event->keyval == GDK_KEY_ISO_Left_Tab || (mods & GDK_SHIFT_MASK));
      return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      // No button is a default button, so Enter moves the focus like Tab.
      if (w.layout->window.enterMovesFocus) MoveFocus(w, mods & GDK_SHIFT_MASK);
      return TRUE;
    case GDK_KEY_Escape:
      if (w.layout->window.escCloses)
        DestroyLoadedWindow(w.layout->window.windowId, w.layout->window.controlId, true);
      return TRUE;
    case GDK_KEY_F1:
      return TRUE;
    default:
      return FALSE;
  }
}

// A page passes the focus on past its first or last element by asking the window for the
// next widget; the page view is one stop of the window's Tab order, whose next or previous
// stop takes it, not whichever widget GTK's own chain would pick.
gboolean OnWindowFocusMove(GtkWidget*, GtkDirectionType direction, gpointer data) {
  auto& w = *static_cast<LoadedWindow*>(data);
  if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD) return FALSE;
  const int focused = FocusedControl(w);
  if (focused < 0 || w.controls[focused].spec->kind != ControlKind::kPageView) return FALSE;
  MoveFocus(w, direction == GTK_DIR_TAB_BACKWARD);
  return TRUE;
}

gboolean OnWindowFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
  auto& w = *static_cast<LoadedWindow*>(data);
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(w.window));
  if (!focus || !gtk_widget_is_sensitive(focus) || !gtk_widget_is_visible(focus))
    FocusFirstControl(w);
  return FALSE;
}

void OnWindowDestroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<LoadedWindow*>(data);
  for (ControlRecord& c : w->controls) {
    StopTimer(c);
    c.outer = c.inner = nullptr;
  }
  w->window = nullptr;
  g_window = nullptr;
  if (w->loopRunning) gtk_main_quit();
}

GtkWidget* CreateControl(ControlRecord& c) {
  switch (c.spec->kind) {
    case ControlKind::kLabel:
      return CreateLabel(c);
    case ControlKind::kButton:
      return CreateButton(c);
    case ControlKind::kColorPicker:
      return CreateColorPicker(c);
    case ControlKind::kPanel:
      return CreatePanel(c);
    case ControlKind::kPageView:
      return CreatePageView(c);
    case ControlKind::kTimer:
      c.interval = 0;
      return nullptr;
  }
  return nullptr;
}

// The arrow is set as well as the hand: a window without a pointer of its own shows
// whatever its parent has, on a bare X server the root window's cross.
void SetPointerShape(GtkWidget* widget, gpointer data) {
  const Cursor cursor = static_cast<Cursor>(GPOINTER_TO_INT(data));
  GdkWindow* window = gtk_widget_get_window(widget);
  g_autoptr(GdkCursor) shape = gdk_cursor_new_from_name(
      gdk_window_get_display(window), cursor == Cursor::kHand ? "pointer" : "default");
  gdk_window_set_cursor(window, shape);
}

void ApplyWindowBackground(GtkWidget* window, Color color) {
  const Rgb rgb = ScreenRgb(color);
  char css[96];
  std::snprintf(css, sizeof css, "window.qox-main { background-color: rgb(%d,%d,%d); }", rgb.red,
                rgb.green, rgb.blue);
  g_autoptr(GtkCssProvider) provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_style_context_add_class(gtk_widget_get_style_context(window), "qox-main");
}

int FailedBuild(LoadedWindow* w) {
  if (w->window) {
    g_signal_handlers_disconnect_by_data(w->window, w);
    gtk_widget_destroy(w->window);
  }
  g_window = nullptr;
  ShowMessageBox("运行时出错!\n\n错误信息：载入启动窗口失败\n", kBoxIconStop, "错误");
  return -1;
}

void PlaceCentred(GtkWindow* window, const Rect& rect) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle screen = {0, 0, rect.width, rect.height};
  if (monitor) gdk_monitor_get_geometry(monitor, &screen);
  // Integer division truncates toward zero, also on a screen smaller than the window.
  gtk_window_move(window, screen.x + (screen.width - rect.width) / 2,
                  screen.y + (screen.height - rect.height) / 2);
}

void OnWindowRealize(GtkWidget* widget, gpointer data) {
  const WindowSpec& ws = static_cast<LoadedWindow*>(data)->layout->window;
  // Never resized: move, close, and minimise and maximise where the layout has their boxes.
  int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
  if (ws.minimizeBox) functions |= GDK_FUNC_MINIMIZE;
  if (ws.maximizeBox) functions |= GDK_FUNC_MAXIMIZE;
  gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
}

// Showing a control maps its window, and GDK raises a window it maps above all its
// siblings; it goes back under the control that lies just above it in the layout.
void KeepStackingPlace(LoadedWindow& w, ControlRecord& c) {
  GdkWindow* own = gtk_widget_get_window(c.outer);
  if (!own || !gtk_widget_get_has_window(c.outer)) return;
  for (auto i = static_cast<std::size_t>(&c - w.controls.data()); i-- > 0;) {
    GtkWidget* above = w.controls[i].outer;
    if (!above || !gtk_widget_get_has_window(above) || !gtk_widget_get_window(above)) continue;
    gdk_window_restack(own, gtk_widget_get_window(above), FALSE);
    return;
  }
}

}  // namespace

bool CheckControlProperty(ControlKind kind, int property) {
  bool known = property == kPropVisible || property == kPropDisable;
  switch (kind) {
    case ControlKind::kLabel:
      known = known || property == kPropLabelTextColor || property == kPropLabelBackColor;
      break;
    case ControlKind::kColorPicker:
      known = known || property == kPropPickerColor;
      break;
    case ControlKind::kTimer:
      known = known || property == kPropTimerInterval;
      break;
    case ControlKind::kPanel:
      known = known || property == kPropPanelBackColor;
      break;
    case ControlKind::kButton:
    case ControlKind::kPageView:
      break;
  }
  if (!known)
    g_critical("controls of kind %d have no property %d", static_cast<int>(kind), property);
  return known;
}

LoadedWindow* CurrentWindow() {
  return g_window;
}

ControlRecord& ControlOf(WindowId window, ControlId control) {
  if (!g_window || g_window->layout->window.windowId != window) FatalMissingControl();
  for (ControlRecord& c : g_window->controls)
    if (c.spec->id == control) return c;
  FatalMissingControl();
}

void RaiseEvent(ControlRecord& c) {
  if (!g_window || !g_window->eventsAllowed) return;
  if (auto* handler = std::get_if<EventHandler>(&c.spec->binding.handler)) (*handler)();
}

bool RaisePressed(ControlRecord& c, int x, int y, int keys) {
  if (!g_window || !g_window->eventsAllowed || c.spec->binding.event != kEventPressed) return true;
  if (auto* handler = std::get_if<PressHandler>(&c.spec->binding.handler)) {
    (*handler)(x, y, keys);
    return true;
  }
  if (auto* guarded = std::get_if<GuardedPressHandler>(&c.spec->binding.handler))
    return (*guarded)(x, y, keys);
  return true;
}

int LoadStartupWindow(const WindowLayout& layout) {
  // Until the created event, nothing is raised (eventsAllowed stays false).
  const auto owned = std::make_unique<LoadedWindow>(layout);
  LoadedWindow* w = owned.get();
  g_window = w;

  const WindowSpec& ws = layout.window;
  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(w->window);
  gtk_window_set_title(window, ws.caption);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_default_size(window, ws.rect.width, ws.rect.height);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NORMAL);
  if (g_autoptr(GdkPixbuf) icon = ProgramIcon(); icon) gtk_window_set_icon(window, icon);
  ApplyWindowBackground(w->window, ws.backColor);
  if (ws.startCentered) PlaceCentred(window, ws.rect);
  g_signal_connect(w->window, "realize", G_CALLBACK(OnWindowRealize), w);
  g_signal_connect(w->window, "realize", G_CALLBACK(SetPointerShape),
                   GINT_TO_POINTER(static_cast<int>(Cursor::kDefault)));
  gtk_widget_add_events(w->window, GDK_POINTER_MOTION_MASK | GDK_BUTTON_RELEASE_MASK);

  w->canvas = CanvasNew(ws.rect.width, ws.rect.height);
  gtk_container_add(GTK_CONTAINER(w->window), w->canvas);
  gtk_widget_show(w->canvas);

  // Created from the bottom of the stacking order up, each new window on top of the last:
  // the page views first (2 .. 10, then 1), the buttons last.
  for (std::size_t i = layout.controls.size(); i-- > 0;) {
    ControlRecord& c = w->controls[i];
    if (c.spec->kind == ControlKind::kTimer) {
      CreateControl(c);
      continue;
    }
    c.outer = CreateControl(c);
    if (!c.outer) return FailedBuild(w);
    CanvasPut(w->canvas, c.outer, c.spec->rect);
    if (c.spec->disabled) {
      c.enabled = false;
      gtk_widget_set_sensitive(c.outer, FALSE);
    }
    // A page view's engine sets the pointer its page asks for.
    if (c.spec->kind != ControlKind::kPageView)
      g_signal_connect(c.outer, "realize", G_CALLBACK(SetPointerShape),
                       GINT_TO_POINTER(static_cast<int>(c.spec->cursor)));
  }

  // Realizing in creation order stacks each control's window above those made before it.
  gtk_widget_realize(w->window);
  for (std::size_t i = layout.controls.size(); i-- > 0;) {
    ControlRecord& c = w->controls[i];
    if (!c.outer) continue;
    gtk_widget_realize(c.outer);
    if (GdkWindow* gw = gtk_widget_get_window(c.outer)) gdk_window_raise(gw);
  }
  for (std::size_t i = layout.controls.size(); i-- > 0;) {
    ControlRecord& c = w->controls[i];
    if (c.outer && c.spec->visible) gtk_widget_show(c.outer);
    if (c.inner && c.inner != c.outer) gtk_widget_show(c.inner);
  }
  CanvasLayOut(w->canvas);

  g_signal_connect(w->window, "key-press-event", G_CALLBACK(OnWindowKeyPress), w);
  g_signal_connect(w->window, "focus-in-event", G_CALLBACK(OnWindowFocusIn), w);
  g_signal_connect(w->window, "focus", G_CALLBACK(OnWindowFocusMove), w);
  g_signal_connect(w->window, "destroy", G_CALLBACK(OnWindowDestroy), w);
  gdk_event_handler_set(OnAnyEvent, nullptr, nullptr);

  w->eventsAllowed = true;
  if (auto* created = std::get_if<EventHandler>(&ws.created.handler)) (*created)();
  if (!g_window) return 0;

  gtk_widget_show(w->window);
  gtk_window_present(window);
  FocusFirstControl(*w);
  w->loopRunning = true;
  gtk_main();
  return 0;
}

void SetControlProperty(WindowId window, ControlId control, int property, std::int32_t value) {
  if (g_window && control == g_window->layout->window.controlId &&
      window == g_window->layout->window.windowId) {
    if (property != kPropWindowState)
      g_critical("the window has no property %d", property);
    else if (value == kWindowStateMinimized)
      gtk_window_iconify(GTK_WINDOW(g_window->window));
    return;
  }
  ControlRecord& c = ControlOf(window, control);
  const ControlKind kind = c.spec->kind;
  if (!CheckControlProperty(kind, property)) return;
  if (property == kPropVisible) {
    if (!c.outer) return;
    gtk_widget_set_visible(c.outer, value != 0);
    if (value != 0) KeepStackingPlace(*g_window, c);
    return;
  }
  if (property == kPropDisable) {
    c.enabled = value == 0;
    if (c.outer) gtk_widget_set_sensitive(c.outer, c.enabled);
    return;
  }
  if (kind == ControlKind::kLabel && property == kPropLabelTextColor) {
    // The same colour again paints the same pixels: the repaint is skipped, which keeps
    // the hover polling's twenty sets a second from costing a frame each.
    if (value == c.textColor) return;
    c.textColor = value;
    RepaintLabel(c);
  } else if (kind == ControlKind::kLabel && property == kPropLabelBackColor) {
    if (value == c.backColor) return;
    c.backColor = value;
    RepaintLabel(c);
  } else if (kind == ControlKind::kColorPicker && property == kPropPickerColor) {
    c.color = value;
    ShowPickerColor(c);
  } else if (kind == ControlKind::kTimer && property == kPropTimerInterval) {
    SetTimerInterval(c, value);
  } else if (kind == ControlKind::kPanel && property == kPropPanelBackColor) {
    if (value == c.backColor) return;
    c.backColor = value;
    if (c.outer) gtk_widget_queue_draw(c.outer);
  }
}

std::int32_t GetControlProperty(WindowId window, ControlId control, int property) {
  ControlRecord& c = ControlOf(window, control);
  const ControlKind kind = c.spec->kind;
  if (!CheckControlProperty(kind, property)) return 0;
  if (property == kPropVisible) return c.outer && gtk_widget_get_visible(c.outer);
  if (property == kPropDisable) return !c.enabled;
  if (kind == ControlKind::kLabel && property == kPropLabelTextColor) return c.textColor;
  if (kind == ControlKind::kLabel && property == kPropLabelBackColor) return c.backColor;
  if (kind == ControlKind::kColorPicker && property == kPropPickerColor) return c.color;
  if (kind == ControlKind::kTimer && property == kPropTimerInterval) return c.interval;
  if (kind == ControlKind::kPanel && property == kPropPanelBackColor) return c.backColor;
  return 0;
}

WindowHandle GetControlHandle(WindowId window, ControlId control) {
  ControlRecord& c = ControlOf(window, control);
  if (!c.outer) return 0;
  return reinterpret_cast<WindowHandle>(gtk_widget_get_window(c.outer));
}

std::intptr_t SendControlMessage(WindowId window, ControlId control, unsigned message,
                                 std::uintptr_t wParam, std::intptr_t) {
  if (!g_window || window != g_window->layout->window.windowId) return 0;
  // The caption-drag request moves the window itself, whichever control asks for it.
  if (control == g_window->layout->window.controlId && message == kMessageNcLButtonDown &&
      wParam == kHitCaption)
    RunWindowDragLoop(*g_window);
  return 0;
}

bool LoadWindow(WindowId window, ControlId, WindowId, bool) {
  if (!g_window || window != g_window->layout->window.windowId) return false;
  GtkWindow* w = GTK_WINDOW(g_window->window);
  GdkWindow* gw = gtk_widget_get_window(g_window->window);
  if (gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED))
    gtk_window_deiconify(w);
  else
    gtk_window_present(w);
  return true;
}

void DestroyLoadedWindow(WindowId window, ControlId, bool) {
  if (!g_window || window != g_window->layout->window.windowId) return;
  // Destroying runs OnWindowDestroy, which stops the timers and ends the message loop.
  gtk_widget_destroy(g_window->window);
}

void RunBrowserCommand(WindowId window, ControlId control, int code) {
  ControlRecord& c = ControlOf(window, control);
  if (c.spec->kind == ControlKind::kPageView) RunPageViewCommand(c, code);
}

void SetRgbSource(cairo_t* cr, Color color) {
  const Rgb rgb = ScreenRgb(color);
  cairo_set_source_rgb(cr, rgb.red / 255.0, rgb.green / 255.0, rgb.blue / 255.0);
}

}  // namespace qox
