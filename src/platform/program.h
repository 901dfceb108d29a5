// The program's start and end around the window: the program directory, the display, the
// window build and the exit code.
#pragma once

#include "platform/controls.h"

namespace qox {

// Runs the program with the window of this layout; returns the process exit code.
int RunProgram(const WindowLayout& (*layout)());

}  // namespace qox
