// What an untrusted page may do through its view: where it may navigate, and what it may hand
// to the system's browser.
#pragma once

#include <webkit2/webkit2.h>

namespace qox {

// Top-level navigation only to web addresses and about:blank; new windows go to the system's
// browser, one address per user action.
void GuardPageNavigation(WebKitWebView* view);

}  // namespace qox
