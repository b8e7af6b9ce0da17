// Packed pairs and 32-bit flag words.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>

#include "host/helpers.h"

using host::ConfigError;
using host::int64;

namespace {

// The 32-bit limits are held as 64-bit numbers, so kI32Max + 1 below is an ordinary value and not
// an overflow.
constexpr int64 kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr int64 kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr int64 kI64Min = std::numeric_limits<int64>::min();
constexpr int64 kI64Max = std::numeric_limits<int64>::max();

TEST(Pos, PacksTheFirstNumberAboveTheSecond) {
  EXPECT_EQ(host::MAKE_POS(7, 1), 30064771073);  // 7 * 4294967296 + 1
  EXPECT_EQ(host::MAKE_POS(0, 0), 0);
  EXPECT_EQ(host::MAKE_POS(0, -1), 4294967295);  // the low half is y's 32 bits
  EXPECT_EQ(host::MAKE_POS(-1, -1), -1);
  EXPECT_EQ(host::MAKE_POS(-1, 0), -4294967296);
  EXPECT_EQ(host::READ_POS(30064771073), std::make_pair(int64(7), int64(1)));
}

// A negative second number must not disturb the first: (8, -3) packs to 8 * 4294967296 +
// 4294967293, and reading it back must give 8, not 9, with the low half signed again.
TEST(Pos, EveryPairComesBackAndEveryNumberReadsAsAPair) {
  const std::pair<int64, int64> pairs[] = {{1, 1},
                                           {11, 5},
                                           {-3, 8},
                                           {8, -3},
                                           {-1, -1},
                                           {kI32Min, kI32Min},
                                           {kI32Max, kI32Max},
                                           {kI32Min, kI32Max},
                                           {kI32Max, kI32Min},
                                           {0, kI32Min}};
  for (auto [x, y] : pairs) EXPECT_EQ(host::READ_POS(host::MAKE_POS(x, y)), std::make_pair(x, y)) << x << "," << y;
  // Any number unpacks to a pair in range that packs back to it.
  for (int64 v : {kI64Min, kI64Max, int64(-1), int64(1) << 31, (int64(1) << 32) - 1, int64(123456789012345)}) {
    // The other direction: 2^31 reads as (0, kI32Min), because its low half has only the sign bit
    // set, and packs back to 2^31.
    auto [x, y] = host::READ_POS(v);
    EXPECT_EQ(host::MAKE_POS(x, y), v) << v;
  }
  // The high half of 2^63 - 1 is 2^31 - 1; its low half is all ones, which reads as -1.
  EXPECT_EQ(host::READ_POS(kI64Max), std::make_pair(kI32Max, int64(-1)));
  EXPECT_EQ(host::READ_POS(-1), std::make_pair(int64(-1), int64(-1)));
  EXPECT_EQ(host::READ_POS(kI64Min), std::make_pair(kI32Min, int64(0)));
}

TEST(Pos, HalvesOutOfRangeAreRefused) {
  // One past either end of the 32-bit range throws instead of being cut down to 32 bits.
  EXPECT_THROW(host::MAKE_POS(kI32Max + 1, 0), ConfigError);
  EXPECT_THROW(host::MAKE_POS(0, kI32Min - 1), ConfigError);
  EXPECT_THROW(host::MAKE_POS(kI64Min, kI64Max), ConfigError);
}

// Positions count from 1, so BIT_1(n) is 2^(n-1) and BIT_0(n) is its complement, both as signed
// 32-bit words.
TEST(Bits, MaskTables) {
  EXPECT_EQ(host::BIT_1(1), 1);
  EXPECT_EQ(host::BIT_1(2), 2);
  EXPECT_EQ(host::BIT_1(30), 536870912);
  EXPECT_EQ(host::BIT_1(31), 1073741824);
  EXPECT_EQ(host::BIT_1(32), kI32Min);  // the sign bit
  EXPECT_EQ(host::BIT_0(1), -2);
  EXPECT_EQ(host::BIT_0(30), -536870913);
  EXPECT_EQ(host::BIT_0(32), kI32Max);
  // 0 and 33 are the nearest positions outside 1 to 32.
  for (int64 p : {int64(0), int64(-1), int64(33), kI64Min, kI64Max}) {
    EXPECT_THROW(host::BIT_1(p), ConfigError) << p;
    EXPECT_THROW(host::BIT_0(p), ConfigError) << p;
  }
}

TEST(Bits, AndOrTakeTheLow32BitsOfAnyNumber) {
  struct Case {
    // The underscores are needed: and and or are operator words in C++.
    int64 a, b, and_, or_;
  };
  const Case cases[] = {
      {12, 10, 8, 14},
      {-1, 5, 5, -1},
      {-2, 1, 0, -1},
      {int64(1) << 32, 1, 0, 1},  // bit 33 is not part of the word
      {(int64(1) << 32) + 3, 6, 2, 7},
      {int64(1) << 31, 0, 0, kI32Min},  // 2^31 is the sign bit
      {4294967295, 1, 1, -1},           // 2^32 - 1 is all 32 bits
      {kI64Min, -1, 0, -1},
      {kI64Max, kI64Max, -1, -1},
      {kI32Min, kI32Max, 0, -1},
  };
  // Both operands are cut to 32 bits and the result is read as signed: 2^32 + 3 becomes 3, so with
  // 6 it gives 2 and 7.
  for (const Case& c : cases) {
    EXPECT_EQ(host::bit_and(c.a, c.b), c.and_) << c.a << " & " << c.b;
    EXPECT_EQ(host::bit_or(c.a, c.b), c.or_) << c.a << " | " << c.b;
  }
}

}  // namespace
