/*
 * Decides, from the arguments alone and without stored state, what a new timer interval changes
 * and which controls the Tab key visits in what order.
 */
#include "platform/control_rules.h"

#include <algorithm>

namespace qox {

TimerChange ApplyTimerInterval(int current, int requested) {
  const int interval = requested < 0 ? 0 : requested;
  // An unchanged interval leaves a running timer undisturbed. From 0 to 100 only starts; from 100
  // to -5 stores 0 and only stops.
  if (interval == current) return TimerChange{current, false, false};
  return TimerChange{interval, current > 0, interval > 0};
}

bool CanTakeFocus(ControlKind kind) {
  return kind != ControlKind::kLabel && kind != ControlKind::kTimer;
}

std::vector<std::size_t> TabOrder(const WindowLayout& layout,
                                  const std::vector<ControlState>& states) {
  std::vector<std::size_t> order;
  // Collecting backwards and sorting stably puts the lower-lying control first among equal
  // tabOrder values. Entry i of states must describe control i.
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

}  // namespace qox
