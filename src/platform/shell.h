// Handing an address to the desktop's default program for it.
#pragma once

#include <string_view>

namespace qox {

// Only http and https addresses are handed on; anything else is dropped. The outcome is
// not reported.
void OpenWebAddress(std::string_view address);

// Whether an address is one that may leave the program for the system's browser.
bool IsWebAddress(std::string_view address);

}  // namespace qox
