// The window's layout as data: what the build, the hit test and the Tab order rely on.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "build_settings.h"
#include "main_window/layout/window_layout.h"
#include "platform/gtk/gtk_controls.h"
#include "platform/system/control_rules.h"

namespace qox {
namespace {

// An absent id records a failure without ending the test, then yields the first control, so the
// caller's own checks still run and the message names the missing id.
const ControlSpec& Find(ControlId id) {
  for (const ControlSpec& c : MainWindowLayout().controls)
    if (c.id == id) return c;
  ADD_FAILURE() << "no control " << id;
  return MainWindowLayout().controls.front();
}

// Gives the place in the stacking order, where a lower index lies nearer the top. An absent id
// gives controls.size(), one past the last index, and reports nothing.
std::size_t IndexOf(ControlId id) {
  const auto& controls = MainWindowLayout().controls;
  for (std::size_t i = 0; i < controls.size(); ++i)
    if (controls[i].id == id) return i;
  return controls.size();
}

TEST(LayoutTest, ThirtySevenControlsInStackingOrder) {
  const WindowLayout& layout = MainWindowLayout();
  ASSERT_EQ(layout.controls.size(), 37u);
  std::string names;
  // Each name adds a trailing space, so the expected text ends in one as well. Comparing one
  // joined string checks the names and their order together.
  for (const ControlSpec& c : layout.controls) names += std::string(c.layoutName) + " ";
  EXPECT_EQ(names,
            "按钮4 时钟4 时钟3 时钟2 时钟1 按钮3 标签16 按钮2 按钮1 颜色选择器2 标签15 标签14 "
            "颜色选择器1 标签13 标签12 标签11 标签10 标签9 标签8 标签7 标签6 标签5 标签4 标签3 "
            "标签2 标签1 Logo对象1 超文本浏览框1 超文本浏览框10 超文本浏览框9 超文本浏览框8 "
            "超文本浏览框7 超文本浏览框6 超文本浏览框5 超文本浏览框4 超文本浏览框3 超文本浏览框2 ");
  // A set drops duplicates, so 37 entries left from 37 controls means that no two share an id. The
  // window's own id must lie outside that set.
  std::set<ControlId> ids;
  for (const ControlSpec& c : layout.controls) ids.insert(c.id);
  EXPECT_EQ(ids.size(), 37u);
  EXPECT_EQ(ids.count(layout.window.controlId), 0u);
  // Every control but the page views is bound to exactly one handler: 28 with the window's.
  int bound = layout.window.created.bound() ? 1 : 0;
  for (const ControlSpec& c : layout.controls) {
    EXPECT_EQ(c.binding.bound(), c.kind != ControlKind::kPageView) << c.layoutName;
    bound += c.binding.bound();
  }
  // The window's handler and 27 controls make 28, which leaves ten of the 37 controls unbound: the
  // page views.
  EXPECT_EQ(bound, 28);
}

// The caption, size, centring, Enter and Escape show in the GUI tests (test_window,
// test_keyboard); what no test can watch there is the class name and the window's boxes.
TEST(LayoutTest, WindowClassIsItsCaptionAndItOnlyMinimizes) {
  const WindowSpec& w = MainWindowLayout().window;
  // Compares the characters, not the two pointers, so separate copies of the same text pass.
  EXPECT_STREQ(w.className, w.caption);
  EXPECT_TRUE(w.minimizeBox);
  EXPECT_FALSE(w.maximizeBox);
}

TEST(LayoutTest, TabGeometryAndPages) {
  for (int n = 1; n <= kPageCount; ++n) {
    const ControlSpec& tab = Find(kPageTab[n - 1]);
    // Tabs are 95 pixels wide and touch without a gap. Tab 1 covers x -1 to 93 and tab 2 starts at
    // 2 * 95 - 96 = 94. The first tab begins one pixel left of the window's edge.
    EXPECT_EQ(tab.rect.left, 95 * n - 96) << n;
    EXPECT_EQ(tab.rect.left + tab.rect.width - 1, 95 * n - 2) << n;
    EXPECT_EQ(tab.rect.top, 0);
    EXPECT_EQ(tab.rect.height, 46);
    EXPECT_EQ(tab.cursor, Cursor::kHand);
    const ControlSpec& view = Find(kPageView[n - 1]);
    // Throws if the control stored here carries another kind's settings, so a wrong entry fails
    // the test instead of being read as a page view.
    const auto& page = std::get<PageViewSettings>(view.settings);
    EXPECT_EQ(page.url, std::string(kSiteAddress) + "/rj/" + std::to_string(n) + ".htm");
    EXPECT_EQ(page.fontSize, 2);
    EXPECT_TRUE(page.offline);
    EXPECT_FALSE(page.silent);
    // Views span x -14..999, y 44..720 and lie under everything else.
    EXPECT_EQ(view.rect.left, -14);
    // The last column is left + width - 1, so a span of -14 to 999 means a width of 1014.
    EXPECT_EQ(view.rect.left + view.rect.width - 1, 999);
    EXPECT_EQ(view.rect.top + view.rect.height - 1, 720);
    // A higher index is further down the stack, so each view must come after the strip, which
    // itself comes after the tabs.
    EXPECT_GT(IndexOf(kPageView[n - 1]), IndexOf(kHeaderStrip));
  }
  // The strip lies under the tabs and the captions and shows right of tab 10.
  const ControlSpec& strip = Find(kHeaderStrip);
  // Tab 10 ends at 95 * 10 - 2 = 948, so the strip reaches 123 pixels further right.
  EXPECT_EQ(strip.rect.left + strip.rect.width - 1, 1071);
  EXPECT_GT(IndexOf(kHeaderStrip), IndexOf(kPageTab[0]));
  EXPECT_LT(IndexOf(kCloseCaption), IndexOf(kPageTab[9]));
}

TEST(LayoutTest, SchemeLabelsCarryTheDefaultScheme) {
  for (ControlId id : kSchemeLabels) {
    const ControlSpec& label = Find(id);
    // Stops the test before the settings are taken as a label's, which would throw for any other
    // kind.
    ASSERT_EQ(label.kind, ControlKind::kLabel);
    const auto& s = std::get<LabelSettings>(label.settings);
    EXPECT_EQ(s.textColor, ColorFromRgb(255, 255, 255)) << label.layoutName;
    // Tab 2 alone is stored green; start-up overwrites it before anything shows.
    EXPECT_EQ(s.backColor, id == kPageTab[1] ? ColorFromRgb(0, 128, 0) : ColorFromRgb(68, 166, 247))
        << label.layoutName;
  }
  // The two captions stand apart from the scheme: they have a border, black text and the button
  // face colour, so they must not be expected to match the labels above.
  for (ControlId id : {kMinimizeCaption, kCloseCaption}) {
    const auto& s = std::get<LabelSettings>(Find(id).settings);
    EXPECT_EQ(s.border, Border::kSingle);
    EXPECT_EQ(s.textColor, 0);
    EXPECT_EQ(s.backColor, kButtonFaceColor);
  }
}

TEST(LayoutTest, TabOrderFollowsTheStackingFromTheBottom) {
  const WindowLayout& layout = MainWindowLayout();
  // One state for each control, matched to the layout by index, so both lists must keep the same
  // length and order. All start visible and enabled, and the test then switches off single
  // entries.
  std::vector<ControlState> states(layout.controls.size(), ControlState{true, true});
  // After start-up only view 2 is visible.
  for (int n = 1; n <= kPageCount; ++n) states[IndexOf(kPageView[n - 1])].visible = n == 2;
  // Turns indices into role names to make a failure readable. All page views share one role, so
  // the text alone can't tell which view is in the order.
  auto names = [&](const std::vector<std::size_t>& order) {
    std::string s;
    for (std::size_t i : order) s += std::string(layout.controls[i].role) + " ";
    return s;
  };
  EXPECT_EQ(names(TabOrder(layout, states)),
            "PageView HeaderStrip FontColorPicker BackgroundColorPicker DefaultSchemeButton "
            "WebVersionButton RefreshButton SaveSchemeButton ");
  // Pins the first stop to view 2, which the shared role name above leaves open.
  EXPECT_EQ(TabOrder(layout, states).front(), IndexOf(kPageView[1]));
  // A button disabled for its cooldown drops out.
  states[IndexOf(kRefreshButton)].enabled = false;
  EXPECT_EQ(names(TabOrder(layout, states)),
            "PageView HeaderStrip FontColorPicker BackgroundColorPicker DefaultSchemeButton "
            "WebVersionButton SaveSchemeButton ");
}

TEST(ControlRulesTest, TimerInterval) {
  struct Case {
    // An interval of 0 stands for a stopped timer, so 0 to 100 only starts, 100 to 0 only stops,
    // and 100 to 200 does both.
    int current, requested;
    TimerChange expected;
  } cases[] = {
      {0, 100, {100, false, true}},     // start
      {100, 100, {100, false, false}},  // the same interval: neither restart nor stop
      {100, 200, {200, true, true}},    // another: restart with the new period
      {100, 0, {0, true, false}},       // stop
      {100, -5, {0, true, false}},      // negative counts as 0
      {0, -5, {0, false, false}},       // already stopped
      {0, 0, {0, false, false}},
  };
  for (const Case& c : cases) {
    const TimerChange got = ApplyTimerInterval(c.current, c.requested);
    EXPECT_EQ(got.interval, c.expected.interval) << c.current << "->" << c.requested;
    EXPECT_EQ(got.stop, c.expected.stop) << c.current << "->" << c.requested;
    EXPECT_EQ(got.start, c.expected.start) << c.current << "->" << c.requested;
  }
}

TEST(ControlRulesTest, DoubleClickNeedsTwoPressesOnOneControlWithNoneElsewhere) {
  // Up to 400 in time and 5 in distance still count, while 401 and 6 don't. Distance is taken on
  // each axis by itself: from (10, 10) to (15, 5) is about 7 in a straight line, yet it passes.
  constexpr DoubleClickLimits kLimits{400, 5};
  struct Press {
    int control;  // -1: on no control
    bool left;
    // Unsigned, so the time between presses survives the counter's wrap: from 0xFFFFFF00 to 0x50
    // is 0x150, or 336, which is within the limit of 400.
    std::uint32_t time;
    double x, y;
    bool second;  // completes a double-click
  };
  struct Case {
    const char* what;
    std::vector<Press> presses;
  } cases[] = {
      {"a double-click", {{1, true, 1000, 10, 10, false}, {1, true, 1300, 12, 8, true}}},
      {"a third press starts afresh",
       {{1, true, 0, 10, 10, false},
        {1, true, 100, 10, 10, true},
        {1, true, 200, 10, 10, false},
        {1, true, 300, 10, 10, true}}},
      {"another control between",
       {{1, true, 0, 10, 10, false}, {2, true, 100, 10, 10, false}, {1, true, 200, 10, 10, false}}},
      {"no control between",
       {{1, true, 0, 10, 10, false},
        {-1, true, 100, 10, 10, false},
        {1, true, 200, 10, 10, false}}},
      {"another button between",
       {{1, true, 0, 10, 10, false},
        {1, false, 100, 10, 10, false},
        {1, true, 200, 10, 10, false}}},
      {"too late", {{1, true, 0, 10, 10, false}, {1, true, 401, 10, 10, false}}},
      {"just in time", {{1, true, 0, 10, 10, false}, {1, true, 400, 15, 5, true}}},
      {"too far", {{1, true, 0, 10, 10, false}, {1, true, 100, 16, 10, false}}},
      {"across the clock's wrap",
       {{1, true, 0xFFFFFF00u, 10, 10, false}, {1, true, 0x50, 10, 10, true}}},
      {"no control twice", {{-1, true, 0, 10, 10, false}, {-1, true, 100, 10, 10, false}}},
  };
  for (const Case& c : cases) {
    // Each case starts with an empty memory, so the last press of one can't pair with the first
    // press of the next.
    PressMemory memory;
    for (std::size_t i = 0; i < c.presses.size(); ++i) {
      const Press& p = c.presses[i];
      // Every press has to be passed on in order, also those expected to give false, because a
      // press elsewhere or with another button is what breaks up a pair.
      EXPECT_EQ(NotePress(memory, p.control, p.left, p.time, p.x, p.y, kLimits), p.second)
          << c.what << ", press " << i + 1;
    }
  }
}

// Property numbers belong to a kind: 8 is the picker's colour and the timer's interval, and
// a pair that no kind has is reported, not ignored.
TEST(ControlRulesTest, PropertyOfAKindItDoesNotHaveIsCritical) {
  struct Case {
    ControlKind kind;
    int property;
    bool known;
  } cases[] = {
      {ControlKind::kLabel, kPropLabelTextColor, true},
      {ControlKind::kLabel, kPropLabelBackColor, true},
      {ControlKind::kColorPicker, kPropPickerColor, true},
      {ControlKind::kTimer, kPropTimerInterval, true},
      {ControlKind::kPanel, kPropPanelBackColor, true},
      {ControlKind::kButton, kPropDisable, true},
      {ControlKind::kPageView, kPropVisible, true},
      {ControlKind::kLabel, kPropPickerColor, false},
      {ControlKind::kPanel, kPropLabelBackColor, false},
      {ControlKind::kLabel, kPropPanelBackColor, false},
      {ControlKind::kButton, kPropPickerColor, false},
      {ControlKind::kPageView, kPropTimerInterval, false},
      {ControlKind::kTimer, kPropWindowState, false},
      {ControlKind::kLabel, -1, false},
  };
  std::vector<std::string> criticals;
  // The lambda captures nothing, as GLib takes a plain function pointer, so the list travels
  // through the data argument. The fatal flag in the mask lets the handler match criticals that
  // carry that flag too.
  const guint handler = g_log_set_handler(
      "qox", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL),
      [](const gchar*, GLogLevelFlags, const gchar* message, gpointer data) {
        static_cast<std::vector<std::string>*>(data)->push_back(message);
      },
      &criticals);
  for (const Case& c : cases) {
    // Emptied for each case, so the count below belongs to one call: none for a known pair,
    // exactly one for an unknown pair.
    criticals.clear();
    EXPECT_EQ(CheckControlProperty(c.kind, c.property), c.known)
        << static_cast<int>(c.kind) << "/" << c.property;
    EXPECT_EQ(criticals.size(), c.known ? 0u : 1u) << static_cast<int>(c.kind) << "/" << c.property;
  }
  // The handler holds a pointer to the local list, so it has to go before the list does.
  g_log_remove_handler("qox", handler);
}

}  // namespace
}  // namespace qox
