// The word-at-a-time copies give exactly the bytes of the byte-by-byte ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/machine/word_copy.h"

namespace pc {
namespace {

// Every length up to a few words and every start, over sources where 0,
// 0x80 and 0x01 (the bytes a carry or a sign bit would get wrong) sit
// among others: the transparent copy keeps what lies under each zero.
TEST(WordCopy, ANonZeroCopyWritesTheSourcesColoursAndKeepsWhatIsUnderItsZeros) {
  std::mt19937 random(7);
  const uint8_t picks[] = {0, 0, 0, 0x80, 0x01, 0x7F, 0xFF, 0x10};
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> from(40), under(40);
    for (auto& b : from) b = picks[random() % 8];
    for (auto& b : under) b = uint8_t(random());
    for (uint32_t start = 0; start < 8; ++start)
      for (uint32_t n = 0; start + n <= from.size(); ++n) {
        std::vector<uint8_t> want = under, got = under;
        for (uint32_t i = 0; i < n; ++i)
          if (from[start + i]) want[start + i] = from[start + i];
        copy_nonzero_bytes(got.data() + start, from.data() + start, n);
        ASSERT_EQ(got, want) << "start " << start << ", " << n << " bytes, round " << round;
      }
  }
}

}  // namespace
}  // namespace pc
