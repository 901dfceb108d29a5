#include "platform/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace qox {
namespace {

struct Rgb3 {
  int red;
  int green;
  int blue;
};

// The marks of the first three tab presses of every run, three draws each.
constexpr Rgb3 kFirstMarks[] = {{41, 45, 143}, {75, 143, 20}, {2, 64, 84}};

TEST(RandomTest, FirstDrawsFromStateOneGiveTheKnownMarks) {
  std::uint32_t state = 1;
  for (const Rgb3& want : kFirstMarks) {
    const int red = NextRandomDraw(state) % 151;
    const int green = NextRandomDraw(state) % 151;
    const int blue = NextRandomDraw(state) % 151;
    EXPECT_EQ(red, want.red);
    EXPECT_EQ(green, want.green);
    EXPECT_EQ(blue, want.blue);
  }
  // The state is the whole 32-bit value, wrapped: the ninth step from 1 is known.
  EXPECT_EQ(state, 1766988168u);
}

TEST(RandomTest, DrawLeavesOutBitThirtyOne) {
  std::uint32_t state = 0x12345678u;
  EXPECT_EQ(NextRandomDraw(state), 13289);  // new state 0xB3E97B5B: bits 16..31 are 46057
  EXPECT_EQ(state, 0xB3E97B5Bu);
}

// Runs in a fresh process, so the program's generator is still at its start.
TEST(RandomTest, ProgramGeneratorStartsAtOneAndDrawsOncePerCall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        for (const Rgb3& want : kFirstMarks) {
          const int red = RandomInRange(0, 150);
          const int green = RandomInRange(0, 150);
          const int blue = RandomInRange(0, 150);
          if (red != want.red || green != want.green || blue != want.blue) std::exit(1);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RandomTest, RandomInRangeStaysWithinBothBoundsAndReachesThem) {
  bool sawMin = false;
  bool sawMax = false;
  for (int i = 0; i < 20000; ++i) {
    const int v = RandomInRange(0, 150);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 150);
    sawMin |= v == 0;
    sawMax |= v == 150;
  }
  EXPECT_TRUE(sawMin);
  EXPECT_TRUE(sawMax);
  for (int i = 0; i < 200; ++i) {
    const int v = RandomInRange(10, 12);
    ASSERT_GE(v, 10);
    ASSERT_LE(v, 12);
  }
  EXPECT_EQ(RandomInRange(7, 7), 7);
}

}  // namespace
}  // namespace qox
