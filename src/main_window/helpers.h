// Steps shared by several handlers of MainWindow.
#pragma once

#include <string>

namespace qox {

struct SchemeFile;

// Sets the font picker's current colour, read anew for each, as the text colour of every
// scheme label.
void ApplyFontColor();
// Sets the background picker's current colour, read anew for each, as the background of
// every scheme label, then of the header strip.
void ApplyBackgroundColor();
// Where a scheme file lies: in the program's directory.
std::string SchemeFilePath(const SchemeFile& file);
// Shows page view n and hides the nine others, views 1 to 10 in turn.
void ShowPageView(int n);
// Lets the user move the window with the mouse; returns when the left button is released.
void DragMainWindow();

}  // namespace qox
