#include "platform/shell.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qox
