// The layout of MainWindow: the window's settings and its 37 controls, as data.
#pragma once

#include <array>

#include "platform/controls.h"

namespace qox {

inline constexpr WindowId kMainWindowId = 0x51A70001;
inline constexpr ControlId kMainWindow = 0x51A70001;  // the window's own properties

inline constexpr ControlId kSaveSchemeButton = 0x0101;         // 按钮4
inline constexpr ControlId kCloseHoverTimer = 0x0102;          // 时钟4
inline constexpr ControlId kMinimizeHoverTimer = 0x0103;       // 时钟3
inline constexpr ControlId kWebVersionCooldownTimer = 0x0104;  // 时钟2
inline constexpr ControlId kRefreshCooldownTimer = 0x0105;     // 时钟1
inline constexpr ControlId kRefreshButton = 0x0106;            // 按钮3
inline constexpr ControlId kOrClickHint = 0x0107;              // 标签16
inline constexpr ControlId kWebVersionButton = 0x0108;         // 按钮2
inline constexpr ControlId kDefaultSchemeButton = 0x0109;      // 按钮1
inline constexpr ControlId kBackgroundColorPicker = 0x010A;    // 颜色选择器2
inline constexpr ControlId kBackgroundCaption = 0x010B;        // 标签15
inline constexpr ControlId kFontCaption = 0x010C;              // 标签14
inline constexpr ControlId kFontColorPicker = 0x010D;          // 颜色选择器1
inline constexpr ControlId kCloseCaption = 0x010E;             // 标签13
inline constexpr ControlId kMinimizeCaption = 0x010F;          // 标签12
inline constexpr ControlId kSlowHintBar = 0x0110;              // 标签11
inline constexpr ControlId kHeaderStrip = 0x0111;              // Logo对象1

inline constexpr int kPageCount = 10;
// Tab N (标签N) and page view N (超文本浏览框N) at index N - 1.
inline constexpr std::array<ControlId, kPageCount> kPageTab = {
    0x0201, 0x0202, 0x0203, 0x0204, 0x0205, 0x0206, 0x0207, 0x0208, 0x0209, 0x020A};
inline constexpr std::array<ControlId, kPageCount> kPageView = {
    0x0301, 0x0302, 0x0303, 0x0304, 0x0305, 0x0306, 0x0307, 0x0308, 0x0309, 0x030A};

// The labels that carry the colour scheme, in the order the scheme is applied.
inline constexpr std::array<ControlId, 14> kSchemeLabels = {
    kPageTab[0],  kPageTab[1],  kPageTab[2],        kPageTab[3], kPageTab[4],
    kPageTab[5],  kPageTab[6],  kPageTab[7],        kPageTab[8], kPageTab[9],
    kSlowHintBar, kFontCaption, kBackgroundCaption, kOrClickHint};

// The address of page N under the site address.
std::string PageAddress(int n);

const WindowLayout& MainWindowLayout();

}  // namespace qox
