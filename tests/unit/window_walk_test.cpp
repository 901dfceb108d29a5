#include "platform/system/window_walk.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace qox {
namespace {

// A hand-made window tree: each window names its parent, and each parent lists its
// children from the top of the stacking order down.
struct FakeWindow {
  WalkHandle parent;
  ScreenRect rect;
  bool visible = true;
};

class FakeTree : public WindowTree {
 public:
  void Add(WalkHandle id, FakeWindow w) {
    windows_[id] = w;
    children_[w.parent].push_back(id);
  }
  // Puts a window into another parent's stacking order without changing its own parent,
  // the way a list can briefly disagree with a window that was just moved elsewhere.
  void ListUnder(WalkHandle id, WalkHandle parent) { children_[parent].push_back(id); }

  WalkHandle Parent(WalkHandle w) const override { return windows_.at(w).parent; }
  WalkHandle NextBelow(WalkHandle w) const override {
    const auto& siblings = children_.at(windows_.at(w).parent);
    for (std::size_t i = 0; i + 1 < siblings.size(); ++i)
      if (siblings[i] == w) return siblings[i + 1];
    return 0;
  }
  bool IsVisible(WalkHandle w) const override { return windows_.at(w).visible; }
  ScreenRect RectOf(WalkHandle w) const override { return windows_.at(w).rect; }

 private:
  std::map<WalkHandle, FakeWindow> windows_;
  std::map<WalkHandle, std::vector<WalkHandle>> children_;
};

ScreenRect At(int left, int top, int width, int height) {
  return {left, top, left + width, top + height};
}

constexpr WalkHandle kTop = 1;  // a top-level window at (0, 0), 1000 x 745

// The main window's corner: the close caption above the header strip, as laid out.
FakeTree CaptionOverStrip() {
  FakeTree t;
  t.Add(kTop, {0, At(0, 0, 1000, 745)});
  t.Add(10, {kTop, At(977, 13, 20, 20)});    // caption, area 400
  t.Add(11, {kTop, At(-35, -2, 1107, 48)});  // header strip
  t.Add(12, {kTop, At(0, 44, 1000, 672)});   // page view
  return t;
}

TEST(WindowWalkTest, NothingFoundGivesNothing) {
  EXPECT_EQ(WalkToSmallestWindow(CaptionOverStrip(), 0, 980, 20), 0u);
}

TEST(WindowWalkTest, ALargerWindowBelowNeverReplacesTheCaption) {
  const FakeTree t = CaptionOverStrip();
  // Frame pixels included: left/top edges are inside, right/bottom edges are not.
  for (auto [x, y] : {std::pair{980, 20}, {977, 13}, {996, 32}})
    EXPECT_EQ(WalkToSmallestWindow(t, 10, x, y), 10u) << x << "," << y;
}

TEST(WindowWalkTest, ASmallerContainedSiblingBelowWins) {
  FakeTree t;
  t.Add(kTop, {0, At(0, 0, 1000, 745)});
  t.Add(11, {kTop, At(-35, -2, 1107, 48)});  // strip on top this time
  t.Add(10, {kTop, At(977, 13, 20, 20)});
  EXPECT_EQ(WalkToSmallestWindow(t, 11, 980, 20), 10u);
  // The right and bottom edges lie outside a rectangle.
  EXPECT_EQ(WalkToSmallestWindow(t, 11, 997, 20), 11u);
  EXPECT_EQ(WalkToSmallestWindow(t, 11, 980, 33), 11u);
}

TEST(WindowWalkTest, EqualAreasKeepTheHigherWindow) {
  FakeTree t;
  t.Add(kTop, {0, At(0, 0, 1000, 745)});
  t.Add(20, {kTop, At(100, 100, 40, 10)});
  t.Add(21, {kTop, At(100, 100, 10, 40)});  // same area, other shape
  t.Add(22, {kTop, At(100, 100, 20, 20)});  // same area again
  EXPECT_EQ(WalkToSmallestWindow(t, 20, 105, 105), 20u);
}

TEST(WindowWalkTest, TheWalkGoesOnToTheLastSiblingComparingWithTheBestSoFar) {
  FakeTree t;
  t.Add(kTop, {0, At(0, 0, 1000, 745)});
  t.Add(30, {kTop, At(0, 0, 100, 100)});  // found, 10000
  t.Add(31, {kTop, At(0, 0, 20, 20)});    // 400: best
  t.Add(32, {kTop, At(0, 0, 30, 30)});    // 900: smaller than the first, not than the best
  t.Add(33, {kTop, At(0, 0, 50, 50)});    // 2500
  t.Add(34, {kTop, At(5, 5, 10, 10)});    // 100, the last: best
  EXPECT_EQ(WalkToSmallestWindow(t, 30, 8, 8), 34u);
  EXPECT_EQ(WalkToSmallestWindow(t, 30, 18, 18), 31u);  // 34 does not contain it
}

TEST(WindowWalkTest, SiblingsThatFailOneTestNeverWin) {
  FakeTree t;
  t.Add(kTop, {0, At(0, 0, 1000, 745)});
  t.Add(40, {kTop, At(0, 44, 1000, 672)});        // the visible page view, found
  t.Add(41, {kTop, At(0, 44, 500, 300), false});  // hidden page views
  t.Add(42, {kTop, At(0, 44, 200, 200), false});  //
  t.Add(43, {kTop, At(600, 500, 10, 10)});        // elsewhere
  t.Add(50, {0, At(0, 0, 300, 300)});             // another top-level
  t.Add(51, {50, At(0, 44, 5, 5)});               // a child of it
  t.ListUnder(51, kTop);                          // listed among ours
  EXPECT_EQ(WalkToSmallestWindow(t, 40, 2, 46), 40u);
}

TEST(WindowWalkTest, AWindowWithoutParentEndsTheWalk) {
  FakeTree t;
  t.Add(60, {0, At(0, 0, 1000, 745)});
  t.Add(61, {0, At(10, 10, 20, 20)});  // a smaller top-level below it
  EXPECT_EQ(WalkToSmallestWindow(t, 60, 15, 15), 60u);
}

TEST(WindowWalkTest, WindowsAboveTheFoundOneAreNeverConsidered) {
  FakeTree t;
  t.Add(kTop, {0, At(0, 0, 1000, 745)});
  t.Add(70, {kTop, At(977, 13, 20, 20)});    // smaller, higher
  t.Add(71, {kTop, At(-35, -2, 1107, 48)});  // found
  EXPECT_EQ(WalkToSmallestWindow(t, 71, 980, 20), 71u);
}

TEST(WindowWalkTest, TheFoundWindowIsNotTestedAgain) {
  // Hidden and not containing the point, it still stands unless a smaller sibling wins.
  FakeTree t;
  t.Add(kTop, {0, At(0, 0, 1000, 745)});
  t.Add(80, {kTop, At(500, 500, 10, 10), false});
  t.Add(81, {kTop, At(0, 0, 100, 100)});  // contains the point but is larger
  EXPECT_EQ(WalkToSmallestWindow(t, 80, 50, 50), 80u);
  t.Add(82, {kTop, At(40, 40, 5, 5)});  // smaller and containing
  EXPECT_EQ(WalkToSmallestWindow(t, 80, 42, 42), 82u);
}

}  // namespace
}  // namespace qox
