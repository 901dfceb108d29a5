#include "platform/shell.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <string>

namespace qox {

namespace {

// The scheme in lower case, and whether the address has one at all.
bool SchemeOf(std::string_view address, std::string& scheme) {
  scheme.clear();
  for (char ch : address) {
    if (ch == ':') return true;
    scheme += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  }
  return false;
}

}  // namespace

bool IsWebAddress(std::string_view address) {
  std::string scheme;
  if (!SchemeOf(address, scheme)) return false;
  const std::string_view rest = address.substr(scheme.size() + 1);
  return (scheme == "http" || scheme == "https") && rest.substr(0, 2) == "//" && rest.size() > 2;
}

bool IsPageViewAddress(std::string_view address) {
  if (IsWebAddress(address) || address == "about:blank" || address == "about:srcdoc") return true;
  std::string scheme;
  return SchemeOf(address, scheme) && (scheme == "data" || scheme == "blob");
}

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
