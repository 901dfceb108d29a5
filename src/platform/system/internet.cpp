#include "platform/internet.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <libsoup/soup.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/system/web_address.h"
#include "platform/text.h"

namespace qox {
namespace {

// Parsed as libsoup parses message addresses, so both agree on what the host is.
GUri* ParseHttpAddress(std::string_view address) {
  const std::string text(address);
  if (text.find('\0') != std::string::npos) return nullptr;
  GUri* uri = g_uri_parse(text.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
  if (uri == nullptr) return nullptr;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  const bool http = scheme != nullptr && IsHttpScheme(scheme);
  if (!http || host == nullptr || *host == '\0') {
    g_uri_unref(uri);
    return nullptr;
  }
  return uri;
}

// Cancels the request once the overall bound passes. soup_session_send blocks the calling
// thread and no main loop runs meanwhile, so a GSource could never fire; a thread can.
// Name resolution is not covered by the session's I/O timeout, which is why this exists.
class Watchdog {
 public:
  Watchdog(GCancellable* cancellable, std::chrono::seconds limit)
      : thread_([this, cancellable, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!wake_.wait_for(lock, limit, [this] { return done_; })) {
            g_cancellable_cancel(cancellable);
          }
        }) {}

  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;  // last, so it starts after the members it uses exist
};

}  // namespace

bool IsLoopbackHost(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (EqualsIgnoringAsciiCase(host, "localhost") || EqualsIgnoringAsciiCase(host, "localhost.")) {
    return true;
  }
  const std::string text(host);
  if (text.find('\0') != std::string::npos) return false;
  in_addr v4;
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6;
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

bool HasUsableInterface(const std::vector<InterfaceInfo>& interfaces, bool loopbackEnough) {
  for (const InterfaceInfo& info : interfaces) {
    const bool ip = info.family == AF_INET || info.family == AF_INET6;
    if (info.up && ip && (!info.loopback || loopbackEnough)) return true;
  }
  return false;
}

std::vector<InterfaceInfo> ListInterfaces() {
  std::vector<InterfaceInfo> result;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return result;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    InterfaceInfo info;
    info.name = entry->ifa_name != nullptr ? entry->ifa_name : "";
    info.up = (entry->ifa_flags & IFF_UP) != 0;
    info.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
    info.family = entry->ifa_addr != nullptr ? entry->ifa_addr->sa_family : AF_UNSPEC;
    result.push_back(std::move(info));
  }
  freeifaddrs(list);
  return result;
}

std::optional<std::string> HttpHostOf(std::string_view address) {
  GUri* uri = ParseHttpAddress(address);
  if (uri == nullptr) return std::nullopt;
  std::string host = g_uri_get_host(uri);
  g_uri_unref(uri);
  return host;
}

bool ProbeAnswers(const std::string& address, ProbeTimeouts timeouts) {
  GUri* uri = ParseHttpAddress(address);
  if (uri == nullptr) return false;
  SoupMessage* message = soup_message_new_from_uri(SOUP_METHOD_GET, uri);
  g_uri_unref(uri);
  if (message == nullptr) return false;

  // A redirect is already an answer; following it would read its body and ask another host.
  soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
  // What a forced reload past every cache puts on the wire.
  SoupMessageHeaders* headers = soup_message_get_request_headers(message);
  soup_message_headers_replace(headers, "Cache-Control", "no-cache");
  soup_message_headers_replace(headers, "Pragma", "no-cache");

  // The session's default proxy resolver is the system's. No cache or cookie jar is added.
  SoupSession* session =
      soup_session_new_with_options("user-agent", "test", "timeout", timeouts.stepSeconds, nullptr);
  // The decoder adds Accept-Encoding; the probe sends no extra headers.
  soup_session_remove_feature_by_type(session, SOUP_TYPE_CONTENT_DECODER);
  // A 401 or 407 is an answer like any other. Disabled on the message rather than removed from
  // the session: without an auth manager libsoup reads the whole 401 body before returning.
  soup_message_disable_feature(message, SOUP_TYPE_AUTH_MANAGER);

  GCancellable* cancellable = g_cancellable_new();
  GInputStream* stream = nullptr;
  {
    Watchdog watchdog(cancellable, std::chrono::seconds(timeouts.totalSeconds));
    stream = soup_session_send(session, message, cancellable, nullptr);
  }
  const bool answered = stream != nullptr;
  if (stream != nullptr) {
    // libsoup gives up an unread body on close without reading it, and drops the connection.
    g_input_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
  }
  soup_session_abort(session);
  g_object_unref(cancellable);
  g_object_unref(message);
  g_object_unref(session);
  return answered;
}

bool IsInternetConnected(const std::string& probeAddress) {
  const std::optional<std::string> host = HttpHostOf(probeAddress);
  if (!host) return false;
  if (!HasUsableInterface(ListInterfaces(), IsLoopbackHost(*host))) return false;
  return ProbeAnswers(probeAddress);
}

}  // namespace qox
