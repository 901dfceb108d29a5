// Rules of the control framework that need no display: the timer interval rule and the
// Tab order. Kept apart from the GTK side so they are tested on their own.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/controls.h"

namespace qox {

// What setting a timer's interval does.
struct TimerChange {
  int interval;  // the interval stored afterwards
  bool stop;     // stop the running system timer
  bool start;    // start a new one with the stored interval
};
TimerChange ApplyTimerInterval(int current, int requested);

struct ControlState {
  bool visible;
  bool enabled;
};

// Indices into layout.controls of the controls the Tab key visits, in order: visible,
// enabled, tab stops of a kind that can take the focus, by tab order and then from the
// bottom of the stacking order up.
std::vector<std::size_t> TabOrder(const WindowLayout& layout,
                                  const std::vector<ControlState>& states);

bool CanTakeFocus(ControlKind kind);

}  // namespace qox
