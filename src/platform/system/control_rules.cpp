/*
 * Pure calculations over their arguments, except that NotePress rewrites the PressMemory its
 * caller keeps from one press to the next.
 */
#include "platform/system/control_rules.h"

#include <algorithm>
#include <cmath>

namespace qox {

TimerChange ApplyTimerInterval(int current, int requested) {
  const int interval = requested < 0 ? 0 : requested;
  if (interval == current) return TimerChange{current, false, false};
  // From a running 100, a request of 250 gives {250, true, true} and -5 gives {0, true, false}.
  return TimerChange{interval, current > 0, interval > 0};
}

bool CanTakeFocus(ControlKind kind) {
  return kind != ControlKind::kLabel && kind != ControlKind::kTimer;
}

std::vector<std::size_t> TabOrder(const WindowLayout& layout,
                                  const std::vector<ControlState>& states) {
  std::vector<std::size_t> order;
  // Counting down puts higher indices first, and the stable sort keeps them so among equal
  // tabOrder values; states must be as long as layout.controls.
  for (std::size_t i = layout.controls.size(); i-- > 0;) {
    const ControlSpec& spec = layout.controls[i];
    if (spec.tabStop && CanTakeFocus(spec.kind) && states[i].visible && states[i].enabled)
      order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return layout.controls[a].tabOrder < layout.controls[b].tabOrder;
  });
  return order;
}

bool NotePress(PressMemory& memory, int control, bool left, std::uint32_t time, double x, double y,
               DoubleClickLimits limits) {
  // Unsigned subtraction survives a wrap of the clock: 5 - 0xFFFFFFFB is 10.
  const bool second = left && control >= 0 && memory.pending && memory.control == control &&
                      time - memory.time <= limits.time &&
                      std::fabs(x - memory.x) <= limits.distance &&
                      std::fabs(y - memory.y) <= limits.distance;
  // A third quick press therefore counts as a new first one.
  memory = PressMemory{control, time, x, y, left && control >= 0 && !second};
  return second;
}

}  // namespace qox
