/*
 * Checks how the program decides whether the internet is reachable: sorting hosts and interfaces,
 * taking the host from an address, and sending one HTTP request whose answer is the verdict. The
 * request tests talk to TestServer, a small server on a loopback port with its own thread, which
 * replies, hangs up or stays silent as told. Its counters and recorded requests show what the
 * client did. They are shared between the two threads, so they are atomic or guarded by a mutex.
 */
#include "platform/internet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qox {
namespace {

using Clock = std::chrono::steady_clock;

// A listening socket on 127.0.0.1 with an ephemeral port, closed on destruction.
int ListenOnLoopback(int* port) {
  // On success the caller owns the descriptor and has to close it. On failure the result is -1,
  // nothing stays open and *port is not written.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is left at 0, which asks the system for a free one; getsockname() then tells which it
  // chose, so it has to come after bind().
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(fd, 8) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

// Waits until fd is readable, `stop` is set or the deadline passes; true when readable.
bool WaitReadable(int fd, const std::atomic<bool>& stop, Clock::time_point deadline) {
  // Waits in slices of at most 50 ms so that a stop is noticed soon. A closed connection also
  // counts as readable; the recv() that follows then returns 0.
  while (!stop && Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) return true;
  }
  return false;
}

// A one-thread HTTP-ish server that treats each connection as the test says and records
// what it was sent.
class TestServer {
 public:
  enum class Act {
    kReply,              // send `reply` after the request, then wait for the client to close
    kCloseAtOnce,        // close right after accepting, before reading anything
    kCloseAfterRequest,  // read the request, close without a byte in answer
    kNeverAnswer,        // read the request, then stay silent until the client gives up
  };

  // The thread starts only after the port is known and the other members are initialised, and not
  // at all if listening failed. Tests therefore check ok() first.
  explicit TestServer(Act act, std::string reply = "") : act_(act), reply_(std::move(reply)) {
    listener_ = ListenOnLoopback(&port_);
    if (listener_ >= 0) thread_ = std::thread([this] { Serve(); });
  }

  // The thread is joined before the listener is closed; otherwise it could poll a descriptor
  // number that is closed or already used for something else.
  ~TestServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
  }

  bool ok() const { return listener_ >= 0; }
  std::string Address(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Connections accepted so far, including one that is still being handled.
  int connections() const { return connections_; }
  // Waits (at most 10 s) until `count` connections have been dealt with and closed.
  void WaitUntilHandled(int count) const {
    // Running out of time is not reported here; the caller's next checks have to show it. The
    // handled count rises after the connection is closed, so client_closed_after_reply() is
    // settled by then.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (handled_ < count && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // True when the client closed its side within `wait` after the reply was sent.
  bool client_closed_after_reply() const { return client_closed_after_reply_; }
  // Returns a copy made under the lock, since the server thread may add to the list at any moment.
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void Serve() {
    while (!stop_) {
      // The one-second limit merely starts another turn of the loop. Connections are served one
      // after the other, and a further one waits in the listen queue meanwhile.
      if (!WaitReadable(listener_, stop_, Clock::now() + std::chrono::seconds(1))) continue;
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // Counted before Handle replies or closes, so a client that already has its outcome finds
      // itself in the count.
      ++connections_;
      Handle(fd);
      close(fd);
      ++handled_;
    }
  }

  void Handle(int fd) {
    // Returns before anything is recorded, so requests() stays empty in this mode.
    if (act_ == Act::kCloseAtOnce) return;
    std::string request;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    char buffer[1024];
    // A request can arrive in several pieces, so reading goes on until the blank line that ends
    // the headers. A body is not waited for.
    while (request.find("\r\n\r\n") == std::string::npos && WaitReadable(fd, stop_, deadline)) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    {
      // Recorded before the reply is sent, so a test that has its answer also finds the request in
      // the list.
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    if (act_ == Act::kCloseAfterRequest) return;
    // Without MSG_NOSIGNAL, a client that has already hung up could end the whole test process
    // with SIGPIPE.
    if (act_ == Act::kReply) send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
    // Drain until the client closes; for a reply, note whether it did so without waiting.
    const auto wait = act_ == Act::kReply ? std::chrono::seconds(5) : std::chrono::seconds(60);
    const auto until = Clock::now() + wait;
    while (WaitReadable(fd, stop_, until)) {
      // Zero or an error means that the client closed or reset the connection. If the time runs
      // out first, the flag stays false, which is how a client that waits for the rest of a body
      // is told apart.
      if (recv(fd, buffer, sizeof buffer, 0) <= 0) {
        client_closed_after_reply_ = act_ == Act::kReply;
        return;
      }
    }
  }

  const Act act_;
  const std::string reply_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> handled_{0};
  std::atomic<bool> client_closed_after_reply_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// Header names (lower case) to values of a raw request; the request line under "".
std::map<std::string, std::string> ParseRequest(const std::string& raw) {
  // Stops at the blank line or at a line without its CRLF. "Cache-Control: no-cache" is stored as
  // "no-cache" under "cache-control", and a repeated header keeps its last value.
  std::map<std::string, std::string> result;
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    const std::size_t end = raw.find("\r\n", start);
    if (end == std::string::npos || end == start) break;
    const std::string line = raw.substr(start, end - start);
    start = end + 2;
    if (first) {
      result[""] = line;
      first = false;
      continue;
    }
    const std::size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    // tolower() is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    // A value of spaces alone becomes empty: the search then gives npos, and erase removes the
    // whole text.
    value.erase(0, value.find_first_not_of(' '));
    result[name] = value;
  }
  return result;
}

TEST(LoopbackHostTest, ClassifiesAddressesAndNames) {
  const struct {
    const char* host;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.255.0.9", true},
      {"::1", true},
      {"[::1]", true},
      {"::ffff:127.0.0.1", true},
      {"localhost", true},
      {"LocalHost", true},
      {"localhost.", true},
      {"128.0.0.1", false},
      {"126.255.255.255", false},
      {"10.0.0.1", false},
      {"::2", false},
      {"::", false},
      {"::ffff:10.0.0.1", false},
      {"localhost.example", false},
      {"mylocalhost", false},
      {"", false},
      {"127.0.0.1.example", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLoopbackHost(c.host), c.loopback) << c.host;
  // The view is 11 bytes long: the address, a NUL and an x. Code that handed it on as a C string
  // would see only the address and accept it.
  EXPECT_FALSE(IsLoopbackHost(std::string_view("127.0.0.1\0x", 11)));
}

// The fields after the name are up, loopback and address family. The flag of HasUsableInterface
// lets loopback count: with lo up and eth0 down the result is false without it and true with it.
// An interface with just a link-level address does not count either way.
TEST(UsableInterfaceTest, NeedsAnUpInterfaceWithAnIpAddress) {
  const InterfaceInfo lo4{"lo", true, true, AF_INET};
  const InterfaceInfo lo6{"lo", true, true, AF_INET6};
  const InterfaceInfo eth4{"eth0", true, false, AF_INET};
  const InterfaceInfo eth6{"eth0", true, false, AF_INET6};
  const InterfaceInfo eth_down{"eth0", false, false, AF_INET};
  const InterfaceInfo eth_link_only{"eth0", true, false, AF_PACKET};
  const InterfaceInfo lo_down{"lo", false, true, AF_INET};

  const struct {
    const char* what;
    std::vector<InterfaceInfo> interfaces;
    bool usable;
    bool usable_with_loopback;
  } cases[] = {
      {"none", {}, false, false},
      {"loopback only", {lo4, lo6}, false, true},
      {"loopback down", {lo_down}, false, false},
      {"ethernet v4", {lo4, eth4}, true, true},
      {"ethernet v6 only", {eth6}, true, true},
      {"ethernet down", {lo4, eth_down}, false, true},
      {"ethernet without an ip address", {eth_link_only}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasUsableInterface(c.interfaces, false), c.usable) << c.what;
    EXPECT_EQ(HasUsableInterface(c.interfaces, true), c.usable_with_loopback) << c.what;
  }
}

TEST(UsableInterfaceTest, ThisMachineListsAnUpLoopback) {
  // The probe servers below rely on it.
  EXPECT_TRUE(HasUsableInterface(ListInterfaces(), true));
}

// The scheme is matched in any case, while the host keeps its spelling and loses its port and IPv6
// brackets. An address refused here must also make the full check false.
TEST(HttpHostTest, AcceptsOnlyHttpAndHttpsWithAHost) {
  EXPECT_EQ(HttpHostOf("http://127.0.0.1:8765"), "127.0.0.1");
  EXPECT_EQ(HttpHostOf("HTTPS://Example.com/x?y"), "Example.com");
  EXPECT_EQ(HttpHostOf("http://[::1]:80/"), "::1");
  for (const char* address : {"ftp://127.0.0.1/", "file:///etc/passwd", "127.0.0.1:8765", "",
                              "http://", "http:///x", "not an address"}) {
    EXPECT_EQ(HttpHostOf(address), std::nullopt) << address;
    EXPECT_FALSE(IsInternetConnected(address)) << address;
  }
}

TEST(InternetProbeTest, SendsOnePlainUncachedGetOfTheProbePath) {
  TestServer server(TestServer::Act::kReply, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  ASSERT_TRUE(server.ok());
  ASSERT_TRUE(IsInternetConnected(server.Address("/probe/check.html?n=1")));

  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Not const, because operator[] is used below. It may add empty entries for missing names, but
  // those names are all in the expected list and so do not disturb the loop.
  std::map<std::string, std::string> request = ParseRequest(requests[0]);
  EXPECT_EQ(request[""], "GET /probe/check.html?n=1 HTTP/1.1");
  EXPECT_EQ(request["user-agent"], "test");
  EXPECT_EQ(request["cache-control"], "no-cache");
  EXPECT_EQ(request["pragma"], "no-cache");
  for (const auto& [name, value] : request) {
    const bool expected = name.empty() || name == "host" || name == "user-agent" ||
                          name == "cache-control" || name == "pragma" || name == "connection";
    EXPECT_TRUE(expected) << "unexpected header " << name << ": " << value;
  }
}

// The status does not matter, as an error or a demand for a login also shows that a server
// answered. Each reply gets its own server, so the counts start from zero.
TEST(InternetProbeTest, AnyHttpAnswerCounts) {
  for (const char* reply : {
           "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
           "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n",
           "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n",
           // Bodies that end only when the connection does.
           "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n\r\n",
           "HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n",
           "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nfirst bytes",
           // Not followed: the answer is the redirect itself.
           "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 0\r\n\r\n",
       }) {
    TestServer server(TestServer::Act::kReply, reply);
    ASSERT_TRUE(server.ok());
    EXPECT_TRUE(IsInternetConnected(server.Address())) << reply;
    // The client can return before the server thread has seen its close, so the flag is read only
    // after this wait.
    server.WaitUntilHandled(1);
    EXPECT_EQ(server.connections(), 1) << reply;
    // The body is not read: the connection is dropped at once, before the server gives up.
    EXPECT_TRUE(server.client_closed_after_reply()) << reply;
  }
}

TEST(InternetProbeTest, NoHttpAnswerIsFalse) {
  // libsoup rejects a first line that is not an HTTP status line as a parsing error; it does
  // not fall back to reading the bytes as a headerless answer.
  const struct {
    const char* what;
    TestServer::Act act;
    const char* reply;
  } cases[] = {
      {"closes at once", TestServer::Act::kCloseAtOnce, ""},
      {"closes after the request", TestServer::Act::kCloseAfterRequest, ""},
      {"garbage", TestServer::Act::kReply, "garbage that is not http\r\n\r\n"},
      {"garbage status line", TestServer::Act::kReply, "HTTP/1.1 abc\r\n\r\n"},
  };
  for (const auto& c : cases) {
    TestServer server(c.act, c.reply);
    ASSERT_TRUE(server.ok());
    EXPECT_FALSE(IsInternetConnected(server.Address())) << c.what;
    // The server is new for each row, so a count of 1 means that the failure was not followed by
    // another connection.
    EXPECT_EQ(server.connections(), 1) << c.what << ": no second attempt";
  }
}

// Listening and closing again yields a port number that was just free, so connecting to it is
// refused. Names under .invalid are reserved and do not resolve.
TEST(InternetProbeTest, RefusedConnectionAndUnknownNameAreFalse) {
  int port = 0;
  const int fd = ListenOnLoopback(&port);
  ASSERT_GE(fd, 0);
  close(fd);  // nothing listens there any more
  EXPECT_FALSE(IsInternetConnected("http://127.0.0.1:" + std::to_string(port) + "/"));
  EXPECT_FALSE(ProbeAnswers("http://nonexistent.invalid/"));
}

TEST(InternetProbeTest, OverallBoundCancelsARequestThatGetsNoAnswer) {
  TestServer server(TestServer::Act::kNeverAnswer);
  ASSERT_TRUE(server.ok());
  const auto start = Clock::now();
  // With 30 seconds for a step and 1 in total, only the overall limit can end this within the 10
  // seconds allowed. The server itself would stay silent for up to 60.
  EXPECT_FALSE(ProbeAnswers(server.Address(), {.stepSeconds = 30, .totalSeconds = 1}));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

// Uses the built-in limits, which makes it slow. The server holds the connection for up to 60
// seconds, so an end before 25 has to come from the client.
TEST(InternetProbeSlowTest, ServerThatNeverAnswersEndsInFalseWithinTheTimeouts) {
  TestServer server(TestServer::Act::kNeverAnswer);
  ASSERT_TRUE(server.ok());
  const auto start = Clock::now();
  EXPECT_FALSE(IsInternetConnected(server.Address()));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(25));
  EXPECT_EQ(server.connections(), 1);
}

}  // namespace
}  // namespace qox
