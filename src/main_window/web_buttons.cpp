// "刷新" and "网页版", each disabled for a cooldown after use.
#include "build_settings.h"
#include "main_window/handlers.h"
#include "main_window/layout/window_layout.h"
#include "platform/shell.h"

namespace qox {

namespace {

constexpr int kCooldownMs = 10000;

// An interval of 0 is the stopped state, so one click gives one tick. It also makes the next
// click's 10000 a change of interval, which starts the timer afresh.
void EndCooldown(ControlId button, ControlId timer) {
  SetControlProperty(kMainWindowId, button, kPropDisable, false);
  SetControlProperty(kMainWindowId, timer, kPropTimerInterval, 0);
}

}  // namespace

void OnRefreshClicked() {
  // View 2, the page shown at start, first.
  RunBrowserCommand(kMainWindowId, kPageView[1], kBrowserRefresh);
  RunBrowserCommand(kMainWindowId, kPageView[0], kBrowserRefresh);
  for (int n = 3; n <= kPageCount; ++n)
    RunBrowserCommand(kMainWindowId, kPageView[n - 1], kBrowserRefresh);
  // The button stays disabled until the timer's first tick re-enables it through EndCooldown; a
  // disabled button without a started timer would never come back.
  SetControlProperty(kMainWindowId, kRefreshButton, kPropDisable, true);
  SetControlProperty(kMainWindowId, kRefreshCooldownTimer, kPropTimerInterval, kCooldownMs);
}

void OnWebVersionClicked() {
  OpenWebAddress(kSiteAddress);
  SetControlProperty(kMainWindowId, kWebVersionButton, kPropDisable, true);
  // This button has its own timer, so its cooldown and that of the refresh button run
  // independently.
  SetControlProperty(kMainWindowId, kWebVersionCooldownTimer, kPropTimerInterval, kCooldownMs);
}

void OnRefreshCooldownTick() {
  EndCooldown(kRefreshButton, kRefreshCooldownTimer);
}
void OnWebVersionCooldownTick() {
  EndCooldown(kWebVersionButton, kWebVersionCooldownTimer);
}

}  // namespace qox
