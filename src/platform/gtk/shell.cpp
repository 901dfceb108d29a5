#include "platform/shell.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <string>

namespace qox {

void OpenWebAddress(std::string_view address) {
  if (!IsWebAddress(address)) return;
  const std::string uri(address);
  // The display's launch context gives the browser a startup id, so that a window manager
  // shows it in front rather than behind us.
  GdkDisplay* display = gdk_display_get_default();
  GAppLaunchContext* context =
      display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : nullptr;
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), context, &error)) g_clear_error(&error);
  if (context) g_object_unref(context);
}

}  // namespace qox
