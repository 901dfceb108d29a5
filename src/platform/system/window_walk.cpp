/*
 * Picks the smallest visible sibling at a point, starting from a window already found and looking
 * only further down the stacking order.
 */
#include "platform/system/window_walk.h"

namespace qox {

namespace {
long long Area(const ScreenRect& r) {
  // Widened before multiplying, so a large rectangle's area does not overflow int.
  return static_cast<long long>(r.right - r.left) * (r.bottom - r.top);
}
}  // namespace

bool Contains(const ScreenRect& r, int x, int y) {
  return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}

WalkHandle WalkToSmallestWindow(const WindowTree& tree, WalkHandle found, int x, int y) {
  if (found == 0) return 0;
  const WalkHandle parent = tree.Parent(found);
  // A top-level window is the answer itself; its siblings are not searched.
  if (parent == 0) return found;
  WalkHandle best = found;
  ScreenRect bestRect = tree.RectOf(found);
  for (WalkHandle w = tree.NextBelow(found); w != 0; w = tree.NextBelow(w)) {
    const ScreenRect r = tree.RectOf(w);
    if (Contains(r, x, y) && tree.Parent(w) == parent && tree.IsVisible(w) &&
        Area(r) < Area(bestRect)) {
      best = w;
      bestRect = r;
    }
  }
  return best;
}

}  // namespace qox
