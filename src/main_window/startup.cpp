// The start-up: the single-copy lock, the internet check, the restored colour scheme, the
// first page and the hover timers, before the window is first shown.
#include <string>

#include "build_settings.h"
#include "main_window/color_scheme.h"
#include "main_window/handlers.h"
#include "main_window/instance_lock.h"
#include "main_window/layout/color_scheme_facts.h"
#include "main_window/layout/window_layout.h"
#include "main_window/page_tabs.h"
#include "platform/files.h"
#include "platform/internet.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace qox {

namespace {

constexpr char kLockFile[] = "Qox";

[[noreturn]] void RefuseStart(const char* text, const char* title) {
  ShowMessageBox(text, kBoxOk, title);
  EndProgram(0);
}

void RefuseSecondCopy() {
  RefuseStart("该程序已经在运行，请不要重复运行。", nullptr);
}

Color ReadSchemeColor(const SchemeFile& file) {
  const std::string text = ReadIniItem(SchemeFilePath(file), kSchemeSection, kSchemeKey);
  return ToColorValue(ToNumber(text));
}

}  // namespace

bool TakeInstanceLock(const char* name) {
  if (FileExists(name)) return OpenDataFile(name, kShareExclusive) != 0;
  const unsigned char zero = 0;
  WriteBytesToFile(name, &zero, 1);
  ChangeFileAttributes(name, kFileAttributeHidden | kFileAttributeArchive);
  // Whether the file could be made does not matter: an unwritable directory runs without a
  // lock. But a copy that started at the same moment and holds the lock by now does.
  OpenFailure why = OpenFailure::kNone;
  return OpenDataFile(name, kShareExclusive, &why) != 0 || why != OpenFailure::kHeldByAnother;
}

void OnMainWindowCreated() {
  if (!TakeInstanceLock(kLockFile)) RefuseSecondCopy();
  if (!IsInternetConnected(kProbeAddress))
    RefuseStart("互联网连接正常才可以使用，请检测你的互联网连接是否正常。",
                "Qox网店装修模程序提示：");
  SetControlProperty(kMainWindowId, kFontColorPicker, kPropPickerColor,
                     ReadSchemeColor(kFontScheme));
  ApplyFontColor();
  SetControlProperty(kMainWindowId, kBackgroundColorPicker, kPropPickerColor,
                     ReadSchemeColor(kBackgroundScheme));
  ApplyBackgroundColor();
  ShowPageView(2);
  SetControlProperty(kMainWindowId, kMinimizeHoverTimer, kPropTimerInterval, 100);
  SetControlProperty(kMainWindowId, kCloseHoverTimer, kPropTimerInterval, 100);
}

}  // namespace qox
