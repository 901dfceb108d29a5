// Handing an address to the desktop's default program for it.
#pragma once

#include <string_view>

#include "platform/system/web_address.h"

namespace qox {

// Only http and https addresses are handed on; anything else is dropped. The outcome is
// not reported.
void OpenWebAddress(std::string_view address);

}  // namespace qox
