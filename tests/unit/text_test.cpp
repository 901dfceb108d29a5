#include "platform/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace qox {
namespace {

struct SchemeValueCase {
  const char* text;
  std::uint32_t color;
};

// Value text of a scheme file -> the colour it gives.
TEST(TextTest, SchemeValueToColor) {
  const SchemeValueCase cases[] = {
      {"16777215", 0x00FFFFFF},
      {"\xA3\xB1\xA3\xB6\xA3\xB7\xA3\xB7\xA3\xB7\xA3\xB2\xA3\xB1\xA3\xB5",
       0x00FFFFFF},  // full width
      {"1677\xA3\xB7"
       "215",
       0x00FFFFFF},  // mixed widths
      {"  255", 255},
      {"\t\r\n255", 255},
      {"\xA1\xA1\xA1\xA1"
       "255",
       255},  // ideographic spaces
      {"\xA3\xAD"
       "1",
       0xFFFFFFFF},  // full-width minus
      {"+255", 255},
      {"255abc", 255},
      {"255 1", 255},
      {"16777215.9", 16777215},
      {"-16777215.9", 0xFF000001},
      {".5e1", 5},
      {"5.", 5},
      {"-1", 0xFFFFFFFF},
      {"-16777216", 0xFF000000},
      {"4294967295", 0xFFFFFFFF},
      {"4294967296", 0},
      {"4294967551", 255},
      {"1e3", 1000},
      {"1E+3", 1000},
      {"25e-1", 2},
      {"1e", 1},
      {"1e+", 1},
      {"1e-x", 1},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {".", 0},
      {"- 1", 0},
      {"0x10", 0},
      {"inf", 0},
      {"-infinity", 0},
      {"nan", 0},
      {"1e400", 0},
      {"-1e400", 0},
      {"1e-400", 0},
      {"9223372036854775807", 0},  // rounds to 2^63 as a double: out of range
      {"9223372036854774784", 0xFFFFFC00},
      {"-9223372036854775808", 0},
      {"\xB0\xA3\xB1", 0},  // trail byte A3 followed by B1 is no full-width '1'
      {"1\xB0\xA3\xB2", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>(ToColorValue(ToNumber(c.text))), c.color)
        << "text: \"" << c.text << "\"";
  }
}

TEST(TextTest, ToNumberKeepsFraction) {
  EXPECT_DOUBLE_EQ(ToNumber("16777215.9"), 16777215.9);
  EXPECT_DOUBLE_EQ(ToNumber("-2.5e-1xyz"), -0.25);
  EXPECT_TRUE(std::isinf(ToNumber("1e400")));
}

TEST(TextTest, ToColorValueEdges) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(ToColorValue(nan), 0);
  EXPECT_EQ(ToColorValue(inf), 0);
  EXPECT_EQ(ToColorValue(-inf), 0);
  EXPECT_EQ(ToColorValue(0x1p63), 0);
  EXPECT_EQ(ToColorValue(-0.9), 0);
  EXPECT_EQ(ToColorValue(-1.9), -1);
  EXPECT_EQ(ToColorValue(2147483648.0), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(ToColorValue(-2147483649.0), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(ToColorValue(-0x1p63 + 4096.0), 4096);  // just inside the range
}

TEST(TextTest, ToText) {
  EXPECT_EQ(ToText(0), "0");
  EXPECT_EQ(ToText(16777215), "16777215");
  EXPECT_EQ(ToText(16229956), "16229956");
  EXPECT_EQ(ToText(-1), "-1");
  EXPECT_EQ(ToText(static_cast<std::int32_t>(0xFF000000u)), "-16777216");
  EXPECT_EQ(ToText(std::numeric_limits<std::int32_t>::min()), "-2147483648");
  // What is written reads back as the same colour.
  for (std::int32_t v : {0, 1, -1, 16777215, static_cast<std::int32_t>(0x80000000u)}) {
    EXPECT_EQ(ToColorValue(ToNumber(ToText(v))), v);
  }
}

TEST(TextTest, FoldFullWidth) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"abc 123", "abc 123"},
      {"\xA3\xA1\xA3\xB0\xA3\xC1\xA3\xE1\xA3\xFE", "!0Aa~"},  // first, digit, letters, last
      {"\xA1\xA1", " "},
      {"\xA3\xA0\xA3\xFF", "\xA3\xA0\xA3\xFF"},          // just outside the range
      {"\xD1\xD5\xC9\xAB", "\xD1\xD5\xC9\xAB"},          // other double-byte characters stay
      {"\xA1\xA3\xB1\xA3\xB2", "\xA1\xA3\xB1\xA3\xB2"},  // A1A3 B1A3 B2: no A3B1 pair there
      {"\xA1\xA1\xA1", " \xA1"},                         // a lead byte at the end stays
      {"\x80\xA3\xB1",
       "\x80"
       "1"},  // 0x80 is a single byte
      {std::string("\xA3\xB1\0\xA3\xB2", 5), std::string("1\0"
                                                         "2",
                                                         3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FoldFullWidth(c.in), c.out) << "input: " << testing::PrintToString(c.in);
  }
}

// Scheme names, host names and profile key names: only A-Z fold, never the bytes next to them
// in the code table nor those of GBK or UTF-8 characters.
TEST(TextTest, EqualsIgnoringAsciiCase) {
  const struct {
    std::string a;
    std::string b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"HTTPS", "https", true},
      {"LocalHost.", "localhost.", true},
      {"AZ", "az", true},
      {"@[", "`{", false},
      {"\xC0\xC9", "\xE0\xE9", false},
      {"\xD1\xD5", "\xF1\xF5", false},
      {"http", "https", false},
      {std::string("a\0b", 3), std::string("A\0B", 3), true},
      {std::string("a\0b", 3), "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.equal)
        << testing::PrintToString(c.a) << " " << testing::PrintToString(c.b);
  }
}

}  // namespace
}  // namespace qox
