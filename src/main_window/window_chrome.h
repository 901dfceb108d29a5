// The drag step that the tabs share with the window's own chrome.
#pragma once

namespace qox {

// Lets the user move the window with the mouse; returns when the left button is released.
void DragMainWindow();

}  // namespace qox
