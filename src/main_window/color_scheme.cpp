// The colour scheme: applying the two picker colours to their carriers, and the pickers',
// save and default handlers.
#include <string>

#include "main_window/color_scheme.h"
#include "main_window/handlers.h"
#include "main_window/layout/color_scheme_facts.h"
#include "main_window/layout/window_layout.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace qox {

namespace {

// Reads the control itself, so the pickers are the one source for both applying and saving a
// scheme; no copy of the colours is kept here.
Color PickerColor(ControlId picker) {
  return GetControlProperty(kMainWindowId, picker, kPropPickerColor);
}

void SaveColorScheme() {
  // A failed write is not reported, and the second write is made whatever the first gave.
  WriteIniItem(SchemeFilePath(kFontScheme), kSchemeSection, kSchemeKey,
               ToText(PickerColor(kFontColorPicker)));
  WriteIniItem(SchemeFilePath(kBackgroundScheme), kSchemeSection, kSchemeKey,
               ToText(PickerColor(kBackgroundColorPicker)));
}

// Both callers compare the result with kAnswerYes, so any other answer counts as a refusal.
int AskQuestion(const char* question) {
  LoadWindow(kMainWindowId, kMainWindow, 0, true);
  return ShowMessageBox(question, kBoxYesNo | kBoxIconQuestion, "提示：");
}

}  // namespace

std::string SchemeFilePath(const SchemeFile& file) {
  return GetProgramDirectory() + "/" + file.name;
}

void ApplyFontColor() {
  for (ControlId label : kSchemeLabels)
    SetControlProperty(kMainWindowId, label, kPropLabelTextColor, PickerColor(kFontColorPicker));
}

void ApplyBackgroundColor() {
  for (ControlId label : kSchemeLabels)
    SetControlProperty(kMainWindowId, label, kPropLabelBackColor,
                       PickerColor(kBackgroundColorPicker));
  // The strip is a panel, with its own background property, so it cannot be part of the label
  // loop.
  SetControlProperty(kMainWindowId, kHeaderStrip, kPropPanelBackColor,
                     PickerColor(kBackgroundColorPicker));
}

void OnFontColorChanged() {
  ApplyFontColor();
}

void OnBackgroundColorChanged() {
  ApplyBackgroundColor();
}

// Stores what the pickers show at this moment. A refusal leaves both files untouched.
void OnSaveSchemeClicked() {
  if (AskQuestion("确定要保存当前配色风格吗？(保存后下次打软件是当前的配色风格)") != kAnswerYes)
    return;
  SaveColorScheme();
}

void OnDefaultSchemeClicked() {
  if (AskQuestion("确定要恢复默认配色风格吗？（恢复后将删除当前配色风格）") == kAnswerYes) {
    // The pickers are set before saving and applying, because both of those steps read their
    // colours from the pickers. Both scheme files are then rewritten with the defaults rather than
    // removed.
    SetControlProperty(kMainWindowId, kFontColorPicker, kPropPickerColor, kFontScheme.defaultColor);
    SetControlProperty(kMainWindowId, kBackgroundColorPicker, kPropPickerColor,
                       kBackgroundScheme.defaultColor);
    SaveColorScheme();
  }
  // Runs after either answer; on a refusal it sets the pickers' unchanged colours again.
  ApplyFontColor();
  ApplyBackgroundColor();
}

}  // namespace qox
