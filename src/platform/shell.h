// Handing an address to the desktop's default program for it.
#pragma once

#include <string_view>

namespace qox {

// Only http and https addresses are handed on; anything else is dropped. The outcome is
// not reported.
void OpenWebAddress(std::string_view address);

// Whether an address is one that may leave the program for the system's browser.
bool IsWebAddress(std::string_view address);

// Whether a page may send its view, or a frame in it, to an address: web addresses and
// about:blank, and the documents a page makes for its own frames (about:srcdoc, data:, blob:).
// The engine's navigation question does not say which frame asks; it keeps pages from sending
// the main frame to data: itself.
bool IsPageViewAddress(std::string_view address);

}  // namespace qox
