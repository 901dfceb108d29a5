// "-" and "×" in dark red while the pointer is on them, polled by their timers.
#include "main_window/handlers.h"
#include "main_window/layout/window_layout.h"

namespace qox {

namespace {

void OnCaptionHoverTick(ControlId caption) {
  const WindowHandle underPointer = WindowUnderCursor();
  const WindowHandle own = GetControlHandle(kMainWindowId, caption);
  SetControlProperty(kMainWindowId, caption, kPropLabelTextColor,
                     underPointer == own ? ColorFromRgb(150, 0, 4) : 0);
}

}  // namespace

void OnMinimizeHoverTick() {
  OnCaptionHoverTick(kMinimizeCaption);
}
void OnCloseHoverTick() {
  OnCaptionHoverTick(kCloseCaption);
}

}  // namespace qox
