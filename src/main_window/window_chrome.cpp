// The window's own chrome: dragging by the strip and the bottom texts, "-" and "×".
#include "main_window/window_chrome.h"
#include "main_window/handlers.h"
#include "main_window/layout/window_layout.h"
#include "platform/message_box.h"

namespace qox {

void DragMainWindow() {
  // The caption-drag request goes to the window itself, not to the pressed control.
  SendControlMessage(kMainWindowId, kMainWindow, kMessageNcLButtonDown, kHitCaption, 0);
}

void OnHeaderStripPressed(int, int, int) {
  DragMainWindow();
}
void OnFontCaptionPressed(int, int, int) {
  DragMainWindow();
}
void OnSlowHintBarPressed(int, int, int) {
  DragMainWindow();
}
void OnOrClickHintPressed(int, int, int) {
  DragMainWindow();
}
void OnBackgroundCaptionPressed(int, int, int) {
  DragMainWindow();
}

void OnMinimizeCaptionPressed(int, int, int) {
  SetControlProperty(kMainWindowId, kMainWindow, kPropWindowState, kWindowStateMinimized);
}

bool OnCloseCaptionPressed(int, int, int) {
  LoadWindow(kMainWindowId, kMainWindow, 0, true);
  if (ShowMessageBox("确定要关闭软件吗？", kBoxYesNo | kBoxIconQuestion, "提示：") == kAnswerYes)
    DestroyLoadedWindow(kMainWindowId, kMainWindow, true);
  return false;
}

}  // namespace qox
