/*
 * Lets every page view be created, whatever its index.
 */
#include "platform/gtk/page_view_hook.h"

namespace qox {
bool PageViewMayBeCreated(int) {
  return true;
}
}  // namespace qox
