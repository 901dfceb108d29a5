// Message boxes: no owner window, task-modal, waiting for the answer while timers tick.
#pragma once

namespace qox {

inline constexpr int kBoxOk = 0x00;
inline constexpr int kBoxYesNo = 0x04;
inline constexpr int kBoxIconStop = 0x10;
inline constexpr int kBoxIconQuestion = 0x20;

inline constexpr int kAnswerNone = 0;  // no box could be shown; also OK
inline constexpr int kAnswerYes = 5;
inline constexpr int kAnswerNo = 6;

// Without a title the box is titled "信息：".
int ShowMessageBox(const char* text, int style, const char* title = nullptr);

}  // namespace qox
