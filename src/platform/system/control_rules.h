// Rules of the control framework that need no display: the timer interval rule, the Tab
// order and the double-click rule. Kept apart from the GTK side so they are tested on their own.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The last press, while it may still become the first half of a double-click.
struct PressMemory {
  int control = -1;
  std::uint32_t time = 0;
  double x = 0;
  double y = 0;
  bool pending = false;
};

struct DoubleClickLimits {
  std::uint32_t time;  // milliseconds
  double distance;     // pixels, either way
};

// Notes a press at (x, y) at the given time on a control (-1: on no control), of the left
// button or another one. True when it is the second press of a double-click: a left press
// on the control of the pending press, soon and near enough. Any other press, wherever it
// lands, ends the pending one; the second press of a double-click leaves none pending.
bool NotePress(PressMemory& memory, int control, bool left, std::uint32_t time, double x, double y,
               DoubleClickLimits limits);

}  // namespace qox
