// Inside of the control framework, shared by the GTK side of the platform only. Handlers
// never include this.
#pragma once

#include <gtk/gtk.h>

#include <vector>

#include "platform/control_rules.h"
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
};

struct LoadedWindow {
  const WindowLayout* layout = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* canvas = nullptr;
  std::vector<ControlRecord> controls;  // in layout order
  bool eventsAllowed = false;
  bool loopRunning = false;
  bool dragging = false;
  // Every press of the program, wherever it lands, passes through here before its widget
  // sees it; a control's press handler reads whether it completes a double-click.
  PressMemory lastPress;
  bool pressIsDoubleClick = false;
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

// Moves the window with the pointer until the left button is released.
void RunWindowDragLoop(LoadedWindow& window);

void SetRgbSource(cairo_t* cr, Color color);

}  // namespace qox
