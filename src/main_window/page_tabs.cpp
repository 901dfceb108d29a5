// The ten page tabs: one procedure of the tab number behind ten handlers.
#include "main_window/page_tabs.h"
#include "main_window/handlers.h"
#include "main_window/layout/window_layout.h"
#include "main_window/window_chrome.h"
#include "platform/random.h"

namespace qox {

namespace {

// The number n is 1-based and unchecked: it must lie in 1 to kPageCount, since tab 10 uses entry 9
// of kPageTab.
void OnPageTabPressed(int n) {
  // Each component stays within 0 to 150 of a possible 255, so the pressed tab never gets a bright
  // colour.
  const int red = RandomInRange(0, 150);
  const int green = RandomInRange(0, 150);
  const int blue = RandomInRange(0, 150);
  const Color activeTabColor = ColorFromRgb(red, green, blue);
  SetControlProperty(kMainWindowId, kPageTab[n - 1], kPropLabelBackColor, activeTabColor);
  // The other tabs return to the picker's present colour, which wipes the random colour of the tab
  // pressed before.
  for (int other = 1; other <= kPageCount; ++other) {
    if (other == n) continue;
    SetControlProperty(kMainWindowId, kPageTab[other - 1], kPropLabelBackColor,
                       GetControlProperty(kMainWindowId, kBackgroundColorPicker, kPropPickerColor));
  }
  SetControlProperty(kMainWindowId, kSlowHintBar, kPropLabelBackColor,
                     GetControlProperty(kMainWindowId, kBackgroundColorPicker, kPropPickerColor));
  SetControlProperty(kMainWindowId, kHeaderStrip, kPropPanelBackColor,
                     GetControlProperty(kMainWindowId, kBackgroundColorPicker, kPropPickerColor));
  // The drag returns only once the left button is released, so the new colours show during the
  // press and the page changes after it.
  DragMainWindow();
  ShowPageView(n);
}

}  // namespace

// A number outside 1 to 10 matches no view and would leave all ten hidden.
void ShowPageView(int n) {
  for (int view = 1; view <= kPageCount; ++view)
    SetControlProperty(kMainWindowId, kPageView[view - 1], kPropVisible, view == n);
}

void OnPageTab1Pressed(int, int, int) {
  OnPageTabPressed(1);
}
void OnPageTab2Pressed(int, int, int) {
  OnPageTabPressed(2);
}
void OnPageTab3Pressed(int, int, int) {
  OnPageTabPressed(3);
}
void OnPageTab4Pressed(int, int, int) {
  OnPageTabPressed(4);
}
void OnPageTab5Pressed(int, int, int) {
  OnPageTabPressed(5);
}
void OnPageTab6Pressed(int, int, int) {
  OnPageTabPressed(6);
}
void OnPageTab7Pressed(int, int, int) {
  OnPageTabPressed(7);
}
void OnPageTab8Pressed(int, int, int) {
  OnPageTabPressed(8);
}
void OnPageTab9Pressed(int, int, int) {
  OnPageTabPressed(9);
}
void OnPageTab10Pressed(int, int, int) {
  OnPageTabPressed(10);
}

}  // namespace qox
