// Which addresses are web addresses: what may leave for the system's browser, what a page view
// may show, and which schemes the internet check may ask.
#pragma once

#include <string_view>

namespace qox {

// "http" or "https", in any case.
bool IsHttpScheme(std::string_view scheme);

// Whether an address is one that may leave the program for the system's browser.
bool IsWebAddress(std::string_view address);

// Whether a page may send its view, or a frame in it, to an address: web addresses and
// about:blank, and the documents a page makes for its own frames (about:srcdoc, data:, blob:).
// The engine's navigation question does not say which frame asks; it keeps pages from sending
// the main frame to data: itself.
bool IsPageViewAddress(std::string_view address);

}  // namespace qox
