#include "platform/shell.h"

#include <gio/gio.h>

#include <string>

namespace qox {

bool IsWebAddress(std::string_view address) {
  std::string scheme;
  for (char ch : address) {
    if (ch == ':') break;
    scheme += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  }
  if (scheme.size() == address.size()) return false;
  const std::string_view rest = address.substr(scheme.size() + 1);
  return (scheme == "http" || scheme == "https") && rest.substr(0, 2) == "//" && rest.size() > 2;
}

void OpenWebAddress(std::string_view address) {
  if (!IsWebAddress(address)) return;
  const std::string uri(address);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) g_clear_error(&error);
}

}  // namespace qox
