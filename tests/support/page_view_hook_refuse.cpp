// Test build only: the fifth page view cannot be created, as when the web engine is missing.
#include "platform/gtk/page_view_hook.h"

namespace qox {
bool PageViewMayBeCreated(int index) {
  return index != 4;
}
}  // namespace qox
