/*
 * Tests the fixed-point maths against floating-point and exhaustive references. It covers the
 * arctangent table for the first eighth of a turn, the starting guesses for square roots, angle_to
 * on a circle of 2048 steps, and isqrt checked over every perfect square and its predecessor plus
 * random samples.
 */
#include "flight/core/table_maths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace flight {

namespace {

TEST(ArctanTable, FirstOctant) {
  const long double pi = 3.141592653589793238462643383279502884L;
  for (int k = 1; k < 256; ++k) {
    // 1024/pi turns radians into units of 2048 per turn. For k=128, atan(0.5)=0.4636 times 325.95
    // gives 151.13, which floors to 151.
    ASSERT_EQ(arctan_table[k], (int)std::floor(std::atan((long double)k / 256) * 1024 / pi)) << k;
  }
  EXPECT_EQ(arctan_table[0], 0);
  EXPECT_EQ(arctan_table[256], 256);  // exactly an eighth of a turn
}

TEST(IsqrtGuessTable, NeverBelowTheRoot) {
  const uint16_t start[] = {1, 2, 2, 4, 5, 8, 11, 16, 22, 32};
  for (int b = 0; b < 10; ++b) EXPECT_EQ(isqrt_guess_table[b], start[b]);
  EXPECT_EQ(isqrt_guess_table[30], 46340);
  EXPECT_EQ(isqrt_guess_table[31], 65535);
  for (int b = 0; b < 31; ++b) {
    uint64_t top = (uint64_t(1) << (b + 1)) - 1;  // the largest number whose top bit is b
    // Checks (g+1)^2 >= top+1, so the guess plus one is never below the root. For b=3, top is 15
    // and g=4: 16+8+1=25 >= 16.
    EXPECT_GE(uint64_t(isqrt_guess_table[b]) * isqrt_guess_table[b] + 2 * isqrt_guess_table[b] + 1, top + 1) << b;
  }
}

TEST(AngleTo, Cases) {
  struct Case {
    int dx, dy, want;
  } cases[] = {
      {100, 0, 512},   {0, 100, 1024},  {-100, 0, 1536}, {0, -100, 0},     {100, 100, 768},
      {-1, -300, 0},   {0, 0, 0},       {-100, 100, 1280}, {-100, -100, 1792}, {100, -100, 256},
      {1, -300, 0},    {300, -1, 512},  {-300, 1, 1536},  {32767, -32768, 255},
      {-32768, -32768, 1792}, {-32768, 32767, 1281}, {100, -46340, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(angle_to(c.dx, c.dy), c.want) << c.dx << "," << c.dy;
}

TEST(AngleTo, StaysOnTheCircleAndTurnsOneWay) {
  // Walking a square around the origin, the angle never steps back.
  int last = -1, wraps = 0;
  auto step = [&](int x, int y) {
    int a = angle_to(x, y);
    ASSERT_LT(a, 2048);
    // A drop in the angle counts as a wrap; exactly one is allowed per lap.
    if (last >= 0 && a < last) ++wraps;
    last = a;
  };
  for (int x = -500; x < 500; ++x) step(x, -500);
  for (int y = -500; y < 500; ++y) step(500, y);
  for (int x = 500; x > -500; --x) step(x, 500);
  for (int y = 500; y > -500; --y) step(-500, y);
  EXPECT_EQ(wraps, 1);
}

TEST(Isqrt, ExactFloorEverywhere) {
  struct Case {
    uint32_t n, want;
  } cases[] = {{0, 0}, {1, 1}, {3, 1}, {4, 2}, {65535, 255}, {65536, 256}, {0xFFFFFFFFu, 65535},
               {0x80000000u, 46340}, {4294836224u, 65534}, {4294836225u, 65535}};
  for (const Case& c : cases) EXPECT_EQ(isqrt(c.n), c.want) << c.n;
  for (uint32_t r = 1; r < 65536; ++r) {
    // r*r still fits in 32 bits for every r below 65536.
    ASSERT_EQ(isqrt(r * r), r);
    ASSERT_EQ(isqrt(r * r - 1), r - 1);
  }
  std::mt19937 rng(7);
  for (int i = 0; i < 200000; ++i) {
    // The random shift spreads samples over every magnitude.
    uint32_t n = uint32_t(rng()) >> (rng() % 32);
    uint64_t r = isqrt(n);
    ASSERT_LE(r * r, n);
    // 64-bit arithmetic keeps (r+1)^2 from overflowing when r is 65535.
    ASSERT_GT((r + 1) * (r + 1), n);
  }
}

}  // namespace

}  // namespace flight
