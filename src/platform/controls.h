// The window and control framework: a window is built from a layout (plain data), its
// controls are addressed by WindowId and ControlId, their properties are read and set by
// number, and their events are raised by number to the handlers the layout binds.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/color.h"

namespace qox {

using WindowId = std::uint32_t;
using ControlId = std::uint32_t;
using WindowHandle = std::uintptr_t;  // 0: no window

enum class ControlKind { kLabel, kButton, kColorPicker, kTimer, kPageView, kPanel };

enum class Cursor { kDefault, kHand };
enum class HAlign { kLeft, kCenter, kRight };
enum class VAlign { kTop, kCenter, kBottom };
enum class Border { kNone, kSingle };

struct Rect {
  int left;
  int top;
  int width;
  int height;
};

struct Font {
  const char* face;
  int height;  // negative: character height in pixels
  int weight;
  bool italic;
  bool underline;
  bool strikeOut;
};

// Event numbers.
inline constexpr int kEventCreated = 0;
inline constexpr int kEventClicked = 0;
inline constexpr int kEventColorChosen = 0;
inline constexpr int kEventTick = 0;
inline constexpr int kEventPressed = -1;
inline constexpr int kEventDoubleClicked = -3;

// Property numbers: 0..7 are common to every kind, the rest belong to the kind.
inline constexpr int kPropVisible = 5;
inline constexpr int kPropDisable = 6;
inline constexpr int kPropPickerColor = 8;
inline constexpr int kPropTimerInterval = 8;
inline constexpr int kPropPanelBackColor = 9;
inline constexpr int kPropLabelTextColor = 16;
inline constexpr int kPropLabelBackColor = 17;
inline constexpr int kPropWindowState = 18;

inline constexpr int kWindowStateMinimized = 2;

// Key state bits of a press.
inline constexpr int kKeyCtrl = 1;
inline constexpr int kKeyShift = 2;
inline constexpr int kKeyAlt = 4;

using EventHandler = void (*)();
using PressHandler = void (*)(int x, int y, int keys);
// A press handler that can keep the press from its control by returning false.
using GuardedPressHandler = bool (*)(int x, int y, int keys);

struct EventBinding {
  int event = 0;
  std::variant<std::monostate, EventHandler, PressHandler, GuardedPressHandler> handler;
  bool bound() const { return !std::holds_alternative<std::monostate>(handler); }
};

struct LabelSettings {
  const char* caption;
  Font font;
  Color textColor;
  Color backColor;
  Border border;
  HAlign hAlign;
  VAlign vAlign;
};
struct ButtonSettings {
  const char* caption;
};
struct ColorPickerSettings {
  Color color;
  bool allowNone;
};
struct TimerSettings {
  int interval;
};
// The panel only fills itself: nothing draws on it, so it keeps no pen, fill or drawing mode.
struct PanelSettings {
  Color backColor;
};
struct PageViewSettings {
  int fontSize;  // 0..4, clamped
  // Read by nothing: the engine has no offline mode to put a view in. It stays the view's
  // stated setting, which an engine with such a mode would take; the engine's cache serves
  // pages when it may either way.
  bool offline;
  bool silent;  // true: the page's alert, confirm, prompt and leave-page question show nothing
  std::string url;
};

using ControlSettings = std::variant<LabelSettings, ButtonSettings, ColorPickerSettings,
                                     TimerSettings, PanelSettings, PageViewSettings>;

struct ControlSpec {
  ControlId id;
  ControlKind kind;
  const char* layoutName;
  const char* role;
  Rect rect;
  bool visible;
  bool disabled;
  bool tabStop;
  int tabOrder;
  Cursor cursor;
  ControlSettings settings;
  EventBinding binding;
};

struct WindowSpec {
  WindowId windowId;
  ControlId controlId;
  const char* caption;
  const char* className;
  Rect rect;
  bool startCentered;
  bool minimizeBox;
  bool maximizeBox;
  Color backColor;
  bool enterMovesFocus;
  bool escCloses;
  EventBinding created;
};

// The controls are in stacking order: the first lies on top.
struct WindowLayout {
  WindowSpec window;
  std::vector<ControlSpec> controls;
};

// Builds the window from its layout, raises its created event, shows it and runs the
// message loop. Returns the program's exit code: 0 after the window is gone, -1 when the
// window could not be built (after the error box).
int LoadStartupWindow(const WindowLayout& layout);

void SetControlProperty(WindowId window, ControlId control, int property, std::int32_t value);
std::int32_t GetControlProperty(WindowId window, ControlId control, int property);

// The handle of a control's own system window, as WindowUnderCursor reports it.
WindowHandle GetControlHandle(WindowId window, ControlId control);

inline constexpr unsigned kMessageNcLButtonDown = 0xA1;
inline constexpr std::uintptr_t kHitCaption = 2;
std::intptr_t SendControlMessage(WindowId window, ControlId control, unsigned message,
                                 std::uintptr_t wParam, std::intptr_t lParam);

// On a window that is already open: restores it when minimised, otherwise activates it.
bool LoadWindow(WindowId window, ControlId control, WindowId parent, bool modal);
// Destroys the window with all its controls; the program ends once no window is left.
void DestroyLoadedWindow(WindowId window, ControlId control, bool atOnce);

// A page view's browser commands; any other code does nothing.
enum BrowserCommand : int {
  kBrowserForward = 0,
  kBrowserBack = 1,
  kBrowserHome = 2,
  kBrowserSearch = 3,
  kBrowserRefresh = 4,  // reloads what the view shows now
  kBrowserStop = 5,
  kBrowserSaveAs = 6,
  kBrowserPrint = 7,
  kBrowserPrintPreview = 8,
  kBrowserPageSetup = 9,
};
void RunBrowserCommand(WindowId window, ControlId control, int code);

// The window under the pointer, by the sibling walk of system/window_walk.h; 0 when none of ours.
WindowHandle WindowUnderCursor();

}  // namespace qox
