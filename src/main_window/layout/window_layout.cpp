/*
 * Describes the main window as data: its frame, its controls, their starting look and the handler
 * bound to each event. Small helpers fill in the fields that controls of one kind share, and
 * BuildLayout collects their results in one list. MainWindowLayout builds that list on its first
 * call and then hands out the same constant object. The starting colours come from the scheme
 * facts, so the labels, the pickers and the default scheme agree. Tabs and page views are numbered
 * from 1, while the tables behind them are indexed from 0.
 */
#include "main_window/layout/window_layout.h"

#include "build_settings.h"
#include "main_window/handlers.h"
#include "main_window/layout/color_scheme_facts.h"

namespace qox {

namespace {

// The scheme labels and the pickers are stored with the default scheme.
constexpr Color kWhite = kFontScheme.defaultColor;
constexpr Color kSkyBlue = kBackgroundScheme.defaultColor;
constexpr Color kBlack = ColorFromRgb(0, 0, 0);

constexpr Font kLabelFont = {.face = "黑体",
                             .height = -19,
                             .weight = 700,
                             .italic = false,
                             .underline = false,
                             .strikeOut = false};
constexpr Font kCaptionFont = {.face = "黑体",
                               .height = -24,
                               .weight = 700,
                               .italic = false,
                               .underline = false,
                               .strikeOut = false};

// The handler's type selects the overload, so call sites write Pressed(...) for both kinds and the
// binding stores the matching pointer type.
EventBinding Pressed(PressHandler handler) {
  return {.event = kEventPressed, .handler = handler};
}
EventBinding Pressed(GuardedPressHandler handler) {
  return {.event = kEventPressed, .handler = handler};
}
EventBinding On(int event, EventHandler handler) {
  return {.event = event, .handler = handler};
}

// The text colour is the font picker's stored colour, so label and picker agree before a scheme is
// applied. The background is a parameter because page tab 2 starts in another colour.
LabelSettings SchemeText(const char* caption, Color back, HAlign align) {
  return {.caption = caption,
          .font = kLabelFont,
          .textColor = kWhite,
          .backColor = back,
          .border = Border::kNone,
          .hAlign = align,
          .vAlign = VAlign::kCenter};
}
// The look of the "-" and "×" captions. Black is their resting text colour, which the hover ticks
// replace with dark red while the pointer is over them.
LabelSettings Caption(const char* caption) {
  return {.caption = caption,
          .font = kCaptionFont,
          .textColor = kBlack,
          .backColor = kButtonFaceColor,
          .border = Border::kSingle,
          .hAlign = HAlign::kCenter,
          .vAlign = VAlign::kCenter};
}

// Labels react to presses but are no tab stops, so the keyboard focus does not move to them with
// Tab. The cursor is a parameter, as some labels act as buttons and show a hand while others keep
// the default.
ControlSpec Label(ControlId id, const char* name, const char* role, Rect rect, Cursor cursor,
                  LabelSettings settings, EventBinding binding) {
  return {.id = id,
          .kind = ControlKind::kLabel,
          .layoutName = name,
          .role = role,
          .rect = rect,
          .visible = true,
          .disabled = false,
          .tabStop = false,
          .tabOrder = 0,
          .cursor = cursor,
          .settings = settings,
          .binding = binding};
}
// Unlike a label, a button is a tab stop and reports a click instead of a press, so its handler
// takes no pointer position.
ControlSpec Button(ControlId id, const char* name, const char* role, Rect rect, const char* caption,
                   EventHandler onClicked) {
  return {.id = id,
          .kind = ControlKind::kButton,
          .layoutName = name,
          .role = role,
          .rect = rect,
          .visible = true,
          .disabled = false,
          .tabStop = true,
          .tabOrder = 0,
          .cursor = Cursor::kHand,
          .settings = ButtonSettings{.caption = caption},
          .binding = On(kEventClicked, onClicked)};
}
// A timer is listed like the other controls, with an id and a rect, but is not visible. The
// interval of 0 means that the layout gives it no period of its own.
ControlSpec Timer(ControlId id, const char* name, const char* role, Rect rect,
                  EventHandler onTick) {
  return {.id = id,
          .kind = ControlKind::kTimer,
          .layoutName = name,
          .role = role,
          .rect = rect,
          .visible = false,
          .disabled = false,
          .tabStop = false,
          .tabOrder = 0,
          .cursor = Cursor::kDefault,
          .settings = TimerSettings{.interval = 0},
          .binding = On(kEventTick, onTick)};
}
// The colour given here is what PickerColor reads until the user or a handler sets another one. It
// should therefore stay equal to the default colour of the scheme file that the picker stands for.
ControlSpec Picker(ControlId id, const char* name, const char* role, Rect rect, Color color,
                   EventHandler onChosen) {
  return {.id = id,
          .kind = ControlKind::kColorPicker,
          .layoutName = name,
          .role = role,
          .rect = rect,
          .visible = true,
          .disabled = false,
          .tabStop = true,
          .tabOrder = 0,
          .cursor = Cursor::kDefault,
          .settings = ColorPickerSettings{.color = color, .allowNone = false},
          .binding = On(kEventColorChosen, onChosen)};
}

// The tabs adjoin without gaps: tab n starts at 95 * (n - 1) - 1, so tab 3 starts at 189. The last
// one ends at 949, just left of the minimize caption at 953. A new width has to be carried through
// the whole row.
constexpr Rect kTabRects[kPageCount] = {
    {-1, 0, 95, 46},  {94, 0, 95, 46},  {189, 0, 95, 46}, {284, 0, 95, 46}, {379, 0, 95, 46},
    {474, 0, 95, 46}, {569, 0, 95, 46}, {664, 0, 95, 46}, {759, 0, 95, 46}, {854, 0, 95, 46}};
constexpr const char* kTabNames[kPageCount] = {"标签1", "标签2", "标签3", "标签4", "标签5",
                                               "标签6", "标签7", "标签8", "标签9", "标签10"};
constexpr const char* kTabCaptions[kPageCount] = {"后台管理", "店铺装修", "海报模板", "主图模板",
                                                  "详情模板", "主图视频", "注册购买", "使用教程",
                                                  "加盟代理", "官方网站"};
// This table, the rects, the names and the captions are read with the same index, so an entry
// moved in one must be moved in the others. An entry left out would be a null pointer without any
// compiler error.
constexpr PressHandler kTabHandlers[kPageCount] = {
    OnPageTab1Pressed, OnPageTab2Pressed, OnPageTab3Pressed, OnPageTab4Pressed, OnPageTab5Pressed,
    OnPageTab6Pressed, OnPageTab7Pressed, OnPageTab8Pressed, OnPageTab9Pressed, OnPageTab10Pressed};
constexpr const char* kViewNames[kPageCount] = {
    "超文本浏览框1", "超文本浏览框2", "超文本浏览框3", "超文本浏览框4", "超文本浏览框5",
    "超文本浏览框6", "超文本浏览框7", "超文本浏览框8", "超文本浏览框9", "超文本浏览框10"};

// Takes n from 1 to kPageCount and does not check it. For n = 2 the index is 1, giving the rect
// that starts at 94 and OnPageTab2Pressed; that tab alone starts green, the others in the scheme's
// blue.
ControlSpec PageTab(int n) {
  const int i = n - 1;
  return Label(
      kPageTab[i], kTabNames[i], "PageTab", kTabRects[i], Cursor::kHand,
      SchemeText(kTabCaptions[i], n == 2 ? ColorFromRgb(0, 128, 0) : kSkyBlue, HAlign::kCenter),
      Pressed(kTabHandlers[i]));
}

// The views share one rect and all start visible, so they lie on top of each other until one is
// picked out by visibility. The rect starts 14 left of the window and ends at -14 + 1014 = 1000,
// its full width. It also reaches 2 under the header strip's lower edge at 46 and, ending at 721,
// 5 into the bottom bar that starts at 716.
ControlSpec PageView(int n) {
  return {
      .id = kPageView[n - 1],
      .kind = ControlKind::kPageView,
      .layoutName = kViewNames[n - 1],
      .role = "PageView",
      .rect = {-14, 44, 1014, 677},
      .visible = true,
      .disabled = false,
      .tabStop = true,
      .tabOrder = 0,
      .cursor = Cursor::kDefault,
      .settings =
          PageViewSettings{.fontSize = 2, .offline = true, .silent = false, .url = PageAddress(n)},
      .binding = {}};
}

// The order of the list is not the order on screen or of the page numbers, so a control should be
// found by its id and not by its position.
WindowLayout BuildLayout() {
  WindowLayout layout;
  layout.window = {.windowId = kMainWindowId,
                   .controlId = kMainWindow,
                   .caption = "Qox网店装修模板软件端",
                   .className = "Qox网店装修模板软件端",
                   .rect = {50, 50, 1000, 745},
                   .startCentered = true,
                   .minimizeBox = true,
                   .maximizeBox = false,
                   .backColor = kButtonFaceColor,
                   .enterMovesFocus = true,
                   .escCloses = false,
                   .created = On(kEventCreated, OnMainWindowCreated)};

  auto& c = layout.controls;
  c.push_back(Button(kSaveSchemeButton, "按钮4", "SaveSchemeButton", {666, 718, 60, 25}, "保存风格",
                     OnSaveSchemeClicked));
  c.push_back(
      Timer(kCloseHoverTimer, "时钟4", "CloseHoverTimer", {565, 712, 32, 32}, OnCloseHoverTick));
  c.push_back(Timer(kMinimizeHoverTimer, "时钟3", "MinimizeHoverTimer", {533, 712, 32, 32},
                    OnMinimizeHoverTick));
  c.push_back(Timer(kWebVersionCooldownTimer, "时钟2", "WebVersionCooldownTimer",
                    {501, 712, 32, 32}, OnWebVersionCooldownTick));
  c.push_back(Timer(kRefreshCooldownTimer, "时钟1", "RefreshCooldownTimer", {469, 712, 32, 32},
                    OnRefreshCooldownTick));
  c.push_back(Button(kRefreshButton, "按钮3", "RefreshButton", {423, 718, 38, 25}, "刷新",
                     OnRefreshClicked));
  c.push_back(Label(kOrClickHint, "标签16", "OrClickHint", {336, 716, 83, 30}, Cursor::kDefault,
                    SchemeText("或者点击", kSkyBlue, HAlign::kLeft),
                    Pressed(OnOrClickHintPressed)));
  c.push_back(Button(kWebVersionButton, "按钮2", "WebVersionButton", {281, 718, 45, 25}, "网页版",
                     OnWebVersionClicked));
  c.push_back(Button(kDefaultSchemeButton, "按钮1", "DefaultSchemeButton", {739, 718, 60, 25},
                     "默认风格", OnDefaultSchemeClicked));
  c.push_back(Picker(kBackgroundColorPicker, "颜色选择器2", "BackgroundColorPicker",
                     {948, 718, 45, 25}, kSkyBlue, OnBackgroundColorChanged));
  c.push_back(Label(kBackgroundCaption, "标签15", "BackgroundCaption", {904, 718, 40, 25},
                    Cursor::kDefault, SchemeText("背景", kSkyBlue, HAlign::kLeft),
                    Pressed(OnBackgroundCaptionPressed)));
  c.push_back(Label(kFontCaption, "标签14", "FontCaption", {806, 718, 40, 25}, Cursor::kDefault,
                    SchemeText("字体", kSkyBlue, HAlign::kLeft), Pressed(OnFontCaptionPressed)));
  c.push_back(Picker(kFontColorPicker, "颜色选择器1", "FontColorPicker", {851, 718, 45, 25}, kWhite,
                     OnFontColorChanged));
  // OnCloseCaptionPressed returns a bool, so this Pressed is the guarded overload; the minimize
  // caption below uses the plain one.
  c.push_back(Label(kCloseCaption, "标签13", "CloseCaption", {977, 13, 20, 20}, Cursor::kHand,
                    Caption("×"), Pressed(OnCloseCaptionPressed)));
  c.push_back(Label(kMinimizeCaption, "标签12", "MinimizeCaption", {953, 13, 20, 20}, Cursor::kHand,
                    Caption("-"), Pressed(OnMinimizeCaptionPressed)));
  // The bar spans the bottom row, from -2 to 999, and the row's buttons, hints and pickers lie
  // within its area. Its text reads on into the web version button at 281, then the "或者点击" hint at
  // 336 and the refresh button at 423, so moving or rewording one of them breaks the sentence.
  c.push_back(Label(kSlowHintBar, "标签11", "SlowHintBar", {-2, 716, 1001, 30}, Cursor::kDefault,
                    SchemeText(" 如果显示缓慢的话，点击进入", kSkyBlue, HAlign::kLeft),
                    Pressed(OnSlowHintBarPressed)));
  for (int n = kPageCount; n >= 1; --n) c.push_back(PageTab(n));
  // Built in place, as it is the one panel. It runs from -35 to 1072, past both sides of the
  // window, and ends at 46 like the tabs, so no gap shows around them.
  c.push_back({.id = kHeaderStrip,
               .kind = ControlKind::kPanel,
               .layoutName = "Logo对象1",
               .role = "HeaderStrip",
               .rect = {-35, -2, 1107, 48},
               .visible = true,
               .disabled = false,
               .tabStop = true,
               .tabOrder = 0,
               .cursor = Cursor::kDefault,
               .settings = PanelSettings{.backColor = kSkyBlue},
               .binding = Pressed(OnHeaderStripPressed)});
  c.push_back(PageView(1));
  // View 1 has already been added, so this loop stops at 2; running it down to 1 would list that
  // view and its id twice.
  for (int n = kPageCount; n >= 2; --n) c.push_back(PageView(n));
  return layout;
}

}  // namespace

// Page 3 gives the site address followed by "/rj/3.htm". The slash is added here, so kSiteAddress
// is expected without one at its end.
std::string PageAddress(int n) {
  return std::string(kSiteAddress) + "/rj/" + std::to_string(n) + ".htm";
}

const WindowLayout& MainWindowLayout() {
  // Built on the first call, and C++ guarantees that this happens once even with several threads.
  // The returned reference stays valid until the program exits.
  static const WindowLayout layout = BuildLayout();
  return layout;
}

}  // namespace qox
