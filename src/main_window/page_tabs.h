// The tab step that start-up shares with the tab handlers.
#pragma once

namespace qox {

// Shows page view n and hides the nine others, views 1 to 10 in turn.
void ShowPageView(int n);

}  // namespace qox
