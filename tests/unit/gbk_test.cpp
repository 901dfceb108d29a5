/*
 * Checks the conversion between UTF-8 and GBK in both directions with fixed byte tables, random
 * input and a round trip over the GB2312 characters. Malformed input is replaced piece by piece
 * and conversion goes on after it: with '?' towards GBK and with U+FFFD towards UTF-8.
 */
#include "platform/system/gbk.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <random>
#include <string>

namespace qox {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

// Lets iconv decode the text; a malformed or cut-off sequence makes it fail. One input byte gives
// at most one four-byte UTF-32 unit, so the buffer cannot run out.
bool IsValidUtf8(const std::string& s) {
  iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char* in = const_cast<char*>(s.data());
  std::size_t in_left = s.size();
  std::string buffer(s.size() * 4 + 4, '\0');
  char* out = buffer.data();
  std::size_t out_left = buffer.size();
  const bool ok = iconv(cd, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  return ok && in_left == 0;
}

TEST(GbkTest, Utf8ToGbk) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"Color=1", "Color=1"},
      {"颜色", "\xD1\xD5\xC9\xAB"},
      {"ys1.ini 颜色\xEF\xBC\x91", "ys1.ini \xD1\xD5\xC9\xAB\xA3\xB1"},  // U+FF11 full-width 1
      {"a\xF0\x9F\x98\x80z", "a?z"},                                     // U+1F600 has no GBK form
      {"\xFF", "?"},
      {"a\xE9\xA2", "a??"},     // cut-off sequence: each byte
      {"\xC0\xAF", "??"},       // overlong
      {"\xED\xA0\x80", "???"},  // surrogate
      {"\x80x", "?x"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToGbk(c.in), c.out) << "input: " << testing::PrintToString(c.in);
  }
}

// A lead byte without a valid trail byte is replaced alone and the next byte is read afresh, so
// the '1' after "\xD1" survives.
TEST(GbkTest, GbkToUtf8) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"Color", "Color"},
      {"\xD1\xD5\xC9\xAB", "颜色"},
      {"\x81\x40", "\xE4\xB8\x82"},  // U+4E02: trail byte below 0x80
      {"\xFF"
       "a",
       kReplacement + "a"},
      {"a\xD1", "a" + kReplacement},  // lead byte at the end
      {"\xD1"
       "1\xC9\xAB",
       kReplacement + "1色"},  // lead byte before a non-trail byte
      {std::string("\xD1\0", 2), kReplacement + std::string("\0", 1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GbkToUtf8(c.in), c.out) << "input: " << testing::PrintToString(c.in);
  }
}

TEST(GbkTest, GarbageEndsAndGivesValidUtf8) {
  // The fixed seed gives the same bytes in each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::string garbage(1 << 20, '\0');
  for (char& c : garbage) c = static_cast<char>(rng());
  const std::string utf8 = GbkToUtf8(garbage);
  EXPECT_TRUE(IsValidUtf8(utf8));
  // Guards against a conversion that stops early: even two input bytes shrinking to one would
  // leave 524288 of the 1048576.
  EXPECT_GE(utf8.size(), garbage.size() / 2);
  EXPECT_FALSE(Utf8ToGbk(garbage).empty());
}

TEST(GbkTest, Gb2312HanziRoundTrip) {
  std::string gbk;
  for (int lead = 0xB0; lead <= 0xF7; ++lead) {
    for (int trail = 0xA1; trail <= 0xFE; ++trail) {
      // The row is the lead byte minus 0xA0, so 0xD7 is row 55. Leaving out its last 5 cells gives
      // 72 * 94 - 5 = 6763 characters.
      if (lead == 0xD7 && trail > 0xF9) continue;  // the unused end of row 55
      gbk += static_cast<char>(lead);
      gbk += static_cast<char>(trail);
    }
  }
  const std::string utf8 = GbkToUtf8(gbk);
  EXPECT_EQ(utf8.find(kReplacement), std::string::npos);
  EXPECT_EQ(Utf8ToGbk(utf8), gbk);
}

}  // namespace
}  // namespace qox
