#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/devices/changed_blocks.h"

namespace pc {
namespace {

// Every way the processor has, over runs of blocks that end inside and past
// the wide ways' steps of 16 blocks and a group of 64, with blocks changed
// in one byte anywhere in them, wholly, or not at all: the bytes are the
// source's, and exactly the blocks whose bytes changed carry the new mark.
TEST(ChangedBlocks, EveryWayCopiesAndStampsExactlyTheBlocksThatChanged) {
  struct Case {
    const char* what;
    uint32_t count;
    // The byte of block b changed, or -1 for none; 64 for all its bytes.
    int (*changed)(uint32_t b);
  };
  const Case cases[] = {
      {"nothing", 130, [](uint32_t) { return -1; }},
      {"everything", 130, [](uint32_t) { return 64; }},
      {"one byte, each place", 192, [](uint32_t b) { return int(b % 64); }},
      {"every third block's last byte", 129, [](uint32_t b) { return b % 3 ? -1 : 63; }},
      {"one block of 1000", 1000, [](uint32_t b) { return b == 777 ? 17 : -1; }},
      {"the last block of a group", 64, [](uint32_t b) { return b == 63 ? 0 : -1; }},
      {"a first group's and a second's", 65, [](uint32_t b) { return b == 0 || b == 64 ? 40 : -1; }},
      {"a step's last block and the next's first", 40, [](uint32_t b) { return b == 15 || b == 16 ? 63 : -1; }},
      {"one block", 1, [](uint32_t) { return 9; }},
      {"seven, every other", 7, [](uint32_t b) { return b % 2 ? 5 : -1; }},
  };
  constexpr uint64_t kOld = 3, kMark = 0x123456789;
  for (BlockCopy way : {BlockCopy::kAvx512, BlockCopy::kAvx2, BlockCopy::kPlain}) {
    if (!block_copy_available(way)) continue;
    // The destination this far past the source's offset in a page: at the
    // same offset, a little past it, half a page.
    for (uint32_t ahead : {0u, 112u, 2048u}) {
      for (const Case& c : cases) {
        const std::string what =
            std::string(c.what) + ", way " + std::to_string(int(way)) + ", ahead " + std::to_string(ahead);
        const size_t n = size_t(c.count) * 64;
        std::vector<uint8_t> memory(2 * n + 3 * 4096);
        uint8_t* const src = memory.data();
        // One byte either side of the copy, which it must leave alone.
        uint8_t* const dst = src + n + 1 + (ahead + 4096 - (uintptr_t(src + n + 1) - uintptr_t(src)) % 4096) % 4096;
        ASSERT_EQ((uintptr_t(dst) - uintptr_t(src)) % 4096, ahead);
        for (size_t i = 0; i < n + 2; ++i) dst[i - 1] = uint8_t(i * 7 + i / 64);
        std::vector<uint64_t> stamps(c.count + 1, kOld);
        bool any = false;
        for (uint32_t b = 0; b < c.count; ++b) {
          for (uint32_t i = 0; i < 64; ++i) src[b * 64 + i] = dst[b * 64 + i];
          const int at = c.changed(b);
          if (at < 0) continue;
          any = true;
          for (uint32_t i = 0; i < 64; ++i)
            if (at == 64 || int(i) == at) src[b * 64 + i] ^= uint8_t(0x80 >> (i % 8));
        }
        const uint8_t before = dst[-1], after = dst[n];
        EXPECT_EQ(copy_changed_blocks(way, dst, src, c.count, stamps.data(), kMark), any) << what;
        EXPECT_TRUE(std::equal(src, src + n, dst)) << what;
        EXPECT_EQ(dst[-1], before) << what;
        EXPECT_EQ(dst[n], after) << what;
        for (uint32_t b = 0; b <= c.count; ++b)
          EXPECT_EQ(stamps[b], b < c.count && c.changed(b) >= 0 ? kMark : kOld) << what << ", block " << b;
      }
    }
  }
}

}  // namespace
}  // namespace pc
