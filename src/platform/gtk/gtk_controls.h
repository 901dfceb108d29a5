// Inside of the control framework, shared by the GTK side of the platform only. Handlers
// never include this.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <memory>

#include "platform/controls.h"
#include "platform/system/control_rules.h"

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

// The records of a window's controls, made once when the window is built. Every signal
// handler of a control holds its record's address, so the storage never grows or moves.
class ControlRecords {
 public:
  explicit ControlRecords(const std::vector<ControlSpec>& specs)
      : records_(std::make_unique<ControlRecord[]>(specs.size())), size_(specs.size()) {
    for (std::size_t i = 0; i < size_; ++i) records_[i].spec = &specs[i];
  }
  ControlRecords(const ControlRecords&) = delete;
  ControlRecords& operator=(const ControlRecords&) = delete;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  ControlRecord& operator[](std::size_t i) { return records_[i]; }
  const ControlRecord& operator[](std::size_t i) const { return records_[i]; }
  ControlRecord* data() { return records_.get(); }
  ControlRecord* begin() { return records_.get(); }
  ControlRecord* end() { return records_.get() + size_; }
  const ControlRecord* begin() const { return records_.get(); }
  const ControlRecord* end() const { return records_.get() + size_; }

 private:
  std::unique_ptr<ControlRecord[]> records_;
  std::size_t size_;
};

// Owned by LoadStartupWindow for as long as it runs: handlers and nested loops that are still
// unwinding when the window is destroyed may touch it, so it outlives the window's widgets.
struct LoadedWindow {
  explicit LoadedWindow(const WindowLayout& l) : layout(&l), controls(l.controls) {}

  const WindowLayout* layout;
  GtkWidget* window = nullptr;
  GtkWidget* canvas = nullptr;
  ControlRecords controls;  // in layout order
  bool eventsAllowed = false;
  bool loopRunning = false;
  bool dragging = false;
  // Every press of the program, wherever it lands, passes through here before its widget
  // sees it; a control's press handler reads whether it completes a double-click.
  PressMemory lastPress;
  bool pressIsDoubleClick = false;
};

// The one loaded window, not owned; nullptr before the build and after the window is
// destroyed.
LoadedWindow* CurrentWindow();
ControlRecord& ControlOf(WindowId window, ControlId control);  // fatal when missing

// Whether controls of the kind have the property. A pair that no kind has is a mistake in
// the caller: it is reported as critical and the property is neither set nor read.
bool CheckControlProperty(ControlKind kind, int property);

// Raising events to the layout's handlers; nothing is raised until events are allowed.
void RaiseEvent(ControlRecord& control);
bool RaisePressed(ControlRecord& control, int x, int y, int keys);

// One widget per kind of control.
GtkWidget* CreateLabel(ControlRecord& control);
void RepaintLabel(ControlRecord& control);
GtkWidget* CreatePanel(ControlRecord& control);
GtkWidget* CreateButton(ControlRecord& control);
// Labels, the panel and buttons raise their pressed event from a left-button press.
void ListenForPresses(GtkWidget* widget, ControlRecord& control);
GtkWidget* CreateColorPicker(ControlRecord& control);
void ShowPickerColor(ControlRecord& control);
// Null when the view cannot be made. The first view made is the one the others relate to.
GtkWidget* CreatePageView(ControlRecord& control);
void RunPageViewCommand(ControlRecord& control, int code);
// A timer has no widget: setting its interval starts, restarts or stops its ticks.
void SetTimerInterval(ControlRecord& control, int interval);
void StopTimer(ControlRecord& control);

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

// A dialog of ours takes the keyboard whenever it is mapped: without a window manager the
// keyboard follows the pointer unless a window asks for it, and openbox now and then leaves
// it to nobody when a dialog asked while it was still on its way back from a minimise.
void PresentWhenMapped(GtkWidget* dialog);

}  // namespace qox
