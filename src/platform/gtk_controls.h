// Inside of the control framework, shared by the GTK side of the platform only. Handlers
// never include this.
#pragma once

#include <gtk/gtk.h>

#include <vector>

#include "platform/controls.h"

namespace qox {

struct ControlRecord {
  const ControlSpec* spec = nullptr;
  GtkWidget* outer = nullptr;  // placed at the control's rectangle, with a window of its own
  GtkWidget* inner = nullptr;  // the button, picker button or web view inside, if any
  Color textColor = 0;         // labels
  Color backColor = 0;         // labels and the panel
  Color color = 0;             // colour pickers
  int interval = 0;            // timers
  guint timerSource = 0;
  bool enabled = true;
  // The last press that counted as a single press, to tell a double-click.
  guint32 lastPressTime = 0;
  double lastPressX = 0;
  double lastPressY = 0;
  bool lastPressValid = false;
};

struct LoadedWindow {
  const WindowLayout* layout = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* canvas = nullptr;
  std::vector<ControlRecord> controls;  // in layout order
  bool eventsAllowed = false;
  bool loopRunning = false;
  bool dragging = false;
};

// The one loaded window; nullptr before the build and after the window is destroyed.
LoadedWindow* CurrentWindow();
ControlRecord& ControlOf(WindowId window, ControlId control);  // fatal when missing

// Raising events to the layout's handlers; nothing is raised until events are allowed.
void RaiseEvent(ControlRecord& control);
bool RaisePressed(ControlRecord& control, int x, int y, int keys);

// One widget per kind of control.
GtkWidget* CreateLabel(ControlRecord& control);
void RepaintLabel(ControlRecord& control);
GtkWidget* CreatePanel(ControlRecord& control);
GtkWidget* CreateButton(ControlRecord& control);
GtkWidget* CreateColorPicker(ControlRecord& control);
void ShowPickerColor(ControlRecord& control);
// Null when the view cannot be made. The first view made is the one the others relate to.
GtkWidget* CreatePageView(ControlRecord& control);
void RunPageViewCommand(ControlRecord& control, int code);

// A container that places each child at its rectangle, exactly, and asks for a fixed size.
GtkWidget* CanvasNew(int width, int height);
void CanvasPut(GtkWidget* canvas, GtkWidget* child, const Rect& rect);
// Gives each shown child its rectangle now, also in a window not shown yet. GTK allocates no
// hidden widget, so a child hidden later keeps the size it had: a page view hidden at start
// still lays its page out at its own size.
void CanvasLayOut(GtkWidget* canvas);

// Moves the window with the pointer until the left button is released.
void RunWindowDragLoop(LoadedWindow& window);

void SetRgbSource(cairo_t* cr, Color color);

}  // namespace qox
