// Which of our windows is under the pointer: the window the system found there, then a walk
// over the windows below it among its siblings, keeping the smallest visible one that
// contains the point. Written over a small tree interface so it runs without a display.
#pragma once

#include <cstdint>

namespace qox {

using WalkHandle = std::uintptr_t;  // 0: none

struct ScreenRect {
  int left;
  int top;
  int right;   // exclusive
  int bottom;  // exclusive
};

class WindowTree {
 public:
  virtual ~WindowTree() = default;
  virtual WalkHandle Parent(WalkHandle window) const = 0;     // 0: a top-level window
  virtual WalkHandle NextBelow(WalkHandle window) const = 0;  // next sibling lower down
  virtual bool IsVisible(WalkHandle window) const = 0;
  virtual ScreenRect RectOf(WalkHandle window) const = 0;  // any origin shared with the point
};

// Left and top edges inside, right and bottom outside.
bool Contains(const ScreenRect& r, int x, int y);

WalkHandle WalkToSmallestWindow(const WindowTree& tree, WalkHandle found, int x, int y);

}  // namespace qox
