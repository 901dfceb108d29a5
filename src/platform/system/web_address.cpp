/*
 * Addresses are judged by their text alone: they are split at the first colon, the scheme is
 * compared without regard to case, and web addresses must also have something after "//". Nothing
 * is decoded or trimmed, so a leading blank becomes part of the scheme and fails the match.
 */
#include "platform/system/web_address.h"

#include "platform/text.h"

namespace qox {

namespace {

// The text before the first ':', and whether the address has one at all.
bool SchemeOf(std::string_view address, std::string_view& scheme) {
  const std::size_t colon = address.find(':');
  scheme = address.substr(0, colon);
  return colon != std::string_view::npos;
}

}  // namespace

bool IsHttpScheme(std::string_view scheme) {
  return EqualsIgnoringAsciiCase(scheme, "http") || EqualsIgnoringAsciiCase(scheme, "https");
}

bool IsWebAddress(std::string_view address) {
  std::string_view scheme;
  if (!SchemeOf(address, scheme)) return false;
  // The colon was found, so this start is at most the address's size; "http:" leaves an empty
  // rest.
  const std::string_view rest = address.substr(scheme.size() + 1);
  return IsHttpScheme(scheme) && rest.substr(0, 2) == "//" && rest.size() > 2;
}

bool IsPageViewAddress(std::string_view address) {
  if (IsWebAddress(address) || address == "about:blank" || address == "about:srcdoc") return true;
  std::string_view scheme;
  return SchemeOf(address, scheme) &&
         (EqualsIgnoringAsciiCase(scheme, "data") || EqualsIgnoringAsciiCase(scheme, "blob"));
}

}  // namespace qox
