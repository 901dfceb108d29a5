#include "platform/shell.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace qox {
namespace {

struct AddressCase {
  const char* address;
  bool web;       // may go to the system's browser
  bool pageView;  // a page may navigate to it
};

TEST(ShellTest, WhichAddressesLeaveForTheBrowserAndWhichAPageMayShow) {
  const AddressCase cases[] = {
      {"http://127.0.0.1:8765/rj/1.htm", true, true},
      {"https://example.com", true, true},
      {"HTTP://EXAMPLE.COM/", true, true},
      {"hTtPs://example.com/a?b=c#d", true, true},
      {"http://user:password@example.com/", true, true},
      {"http://example.com/'\";$(touch x)`id`|&<> *", true, true},
      {"http:", false, false},
      {"http://", false, false},
      {"http:/example.com", false, false},
      {"http:example.com", false, false},
      {" http://example.com", false, false},
      {"httpx://example.com", false, false},
      {"file:///etc/passwd", false, false},
      {"javascript:alert(1)", false, false},
      {"javascript:http://example.com", false, false},
      {"mailto:someone@example.com", false, false},
      {"resource:///org/webkit/inspector/UserInterface/Main.html", false, false},
      {"qoxtest:hello", false, false},
      {"about:config", false, false},
      {"", false, false},
      {"example.com", false, false},
      {"about:blank", false, true},
      {"about:srcdoc", false, true},
      {"data:text/html,<p>x", false, true},
      {"DATA:text/plain,x", false, true},
      {"blob:http://example.com/0f4c", false, true},
  };
  for (const AddressCase& c : cases) {
    EXPECT_EQ(IsWebAddress(c.address), c.web) << c.address;
    EXPECT_EQ(IsPageViewAddress(c.address), c.pageView) << c.address;
  }
}

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

constexpr char kAddress[] = "http://example.com/a'b\"c;$(touch${IFS}x)`id`|d&e";
constexpr char kChildMode[] = "QOX_SHELL_TEST_HAND_OFF";

// The address reaches the handler as one argument, unchanged: nothing in it is read by a shell.
// GLib reads the user's folders once per process, and in a run of the whole binary an earlier
// test has done so already; the hand-off runs in a fresh copy of this binary with its own.
TEST(ShellTest, AnAddressWithShellCharactersReachesTheHandlerAsOneArgument) {
  if (std::getenv(kChildMode)) {
    OpenWebAddress(kAddress);
    return;
  }
  namespace fs = std::filesystem;
  const fs::path home = fs::temp_directory_path() / ("qox-shell-" + std::to_string(getpid()));
  fs::create_directories(home / "data" / "applications");
  fs::create_directories(home / "config");
  const fs::path script = home / "browser.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << (home / "got").string()
                        << ".tmp' && mv '" << (home / "got").string() << ".tmp' '"
                        << (home / "got").string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  std::ofstream(home / "data" / "applications" / "qox-test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/http;\n";
  std::ofstream(home / "config" / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/http=qox-test-browser.desktop\n";

  const std::string filter = std::string("--gtest_filter=") +
                             ::testing::UnitTest::GetInstance()->current_test_suite()->name() +
                             "." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  gchar* argv[] = {const_cast<gchar*>(self.c_str()), const_cast<gchar*>(filter.c_str()), nullptr};
  gchar** env = g_get_environ();
  env = g_environ_setenv(env, kChildMode, "1", TRUE);
  env = g_environ_setenv(env, "XDG_DATA_HOME", (home / "data").c_str(), TRUE);
  env = g_environ_setenv(env, "XDG_CONFIG_HOME", (home / "config").c_str(), TRUE);
  env = g_environ_setenv(env, "XDG_DATA_DIRS", (home / "none").c_str(), TRUE);
  gint status = -1;
  const bool ran = g_spawn_sync(nullptr, argv, env, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr,
                                nullptr, nullptr, &status, nullptr);
  g_strfreev(env);
  ASSERT_TRUE(ran && g_spawn_check_wait_status(status, nullptr));
  for (int i = 0; i < 100 && !fs::exists(home / "got"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(ReadWhole(home / "got"), std::string("1|") + kAddress);
  fs::remove_all(home);
}

}  // namespace
}  // namespace qox
