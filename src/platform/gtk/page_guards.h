// What an untrusted page may do through its view: where it may navigate, when it may hand an
// address to the system's browser, how its dialogs and downloads reach the user.
#pragma once

#include <webkit2/webkit2.h>

namespace qox {

// Top-level navigation only to web addresses and about:blank; new windows go to the system's
// browser, one address per user action.
void GuardPageNavigation(WebKitWebView* view);

// alert, confirm, prompt and the leave-page question as modal windows over the main window.
void ShowPageDialogsAsWindows(WebKitWebView* view);

// The same dialogs shown nowhere, for a view whose settings forbid them.
void SilencePageDialogs(WebKitWebView* view);

// Every download of the context asks the user where to save it, or is dropped.
void AskBeforeDownloads(WebKitWebContext* context);

}  // namespace qox
