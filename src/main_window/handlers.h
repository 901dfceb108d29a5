// The handlers bound in MainWindow's layout: one procedure per bound control event.
#pragma once

namespace qox {

void OnMainWindowCreated();

// The tab handlers go into the layout's kTabHandlers table, where the handler of tab n stands at
// index n - 1.
void OnPageTab1Pressed(int x, int y, int keys);
void OnPageTab2Pressed(int x, int y, int keys);
void OnPageTab3Pressed(int x, int y, int keys);
void OnPageTab4Pressed(int x, int y, int keys);
void OnPageTab5Pressed(int x, int y, int keys);
void OnPageTab6Pressed(int x, int y, int keys);
void OnPageTab7Pressed(int x, int y, int keys);
void OnPageTab8Pressed(int x, int y, int keys);
void OnPageTab9Pressed(int x, int y, int keys);
void OnPageTab10Pressed(int x, int y, int keys);

void OnFontColorChanged();
void OnBackgroundColorChanged();
void OnSaveSchemeClicked();
void OnDefaultSchemeClicked();

void OnHeaderStripPressed(int x, int y, int keys);
void OnFontCaptionPressed(int x, int y, int keys);
void OnSlowHintBarPressed(int x, int y, int keys);
void OnOrClickHintPressed(int x, int y, int keys);
void OnBackgroundCaptionPressed(int x, int y, int keys);
void OnMinimizeCaptionPressed(int x, int y, int keys);
// Returns a bool, unlike the other press handlers here, and so takes the GuardedPressHandler
// overload of Pressed in the layout. Changing the return type changes which overload is chosen.
bool OnCloseCaptionPressed(int x, int y, int keys);

// Both ticks compare the window under the pointer with their caption's own and set its text colour
// each time.
void OnMinimizeHoverTick();
void OnCloseHoverTick();

void OnRefreshClicked();
void OnWebVersionClicked();
void OnRefreshCooldownTick();
void OnWebVersionCooldownTick();

}  // namespace qox
