// The start-up internet check: the system must have a usable network interface, and one GET of
// the probe address must get any HTTP answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qox {

// One address of one network interface, as getifaddrs lists it.
struct InterfaceInfo {
  std::string name;
  bool up = false;
  bool loopback = false;
  int family = 0;  // AF_INET, AF_INET6, or another family (AF_PACKET, none) that does not count
};

// 127.0.0.0/8, ::1, an IPv4-mapped 127.x address, "localhost" (any case, optional final dot);
// IPv6 literals may keep their brackets.
bool IsLoopbackHost(std::string_view host);

// True when an interface that is up carries an IPv4 or IPv6 address and is not loopback, or when
// loopbackEnough and it is loopback.
bool HasUsableInterface(const std::vector<InterfaceInfo>& interfaces, bool loopbackEnough);

// The interfaces of this machine right now; empty if they cannot be listed.
std::vector<InterfaceInfo> ListInterfaces();

// The host of an http or https address (without IPv6 brackets), or nothing for any other
// scheme, a malformed address or an empty host.
std::optional<std::string> HttpHostOf(std::string_view address);

struct ProbeTimeouts {
  unsigned stepSeconds = 10;   // each connect, write and read
  unsigned totalSeconds = 20;  // the whole request, name resolution included
};

// One GET of the address with the user agent "test", the system's proxy settings and no cache.
// True for any HTTP answer, whatever its status; the body is not read. Redirects are not
// followed: a redirect is an answer too. Blocks the calling thread for at most about
// totalSeconds.
bool ProbeAnswers(const std::string& address, ProbeTimeouts timeouts = {});

// A usable interface (loopback is enough when the probe's host is loopback), then ProbeAnswers.
// No request is made when the first part fails.
bool IsInternetConnected(const std::string& probeAddress);

}  // namespace qox
