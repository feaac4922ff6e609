// The compacting pool: strict room, compaction on free with handles kept
// valid, double frees, and both ways of creating it.
#include <gtest/gtest.h>

#include <array>

#include "flight/render/compact_pool.h"
#include "platform/boot.h"
#include "platform/machine/config.h"
#include "platform/machine/memory.h"

namespace flight {
namespace {

// Drives the compacting pool in a buffer holding the header, four items at sizeof(PoolItem) + 4
// bytes each, and 100 bytes of data room. Each test starts from a freshly booted machine and a
// zeroed buffer. Blocks are filled with a mark byte, so a move by compaction shows as a new
// address with unchanged contents.
constexpr uint32_t kTables = sizeof(CompactPool) + 4 * (sizeof(PoolItem) + 4);
pc::Static<std::array<uint8_t, kTables + 100>> buffer;

class CompactPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::boot(pc::Config{});
    buffer->fill(0);
    pool = pool_create(uint32_t(buffer->size()), 4, buffer->data());
    ASSERT_NE(pool, nullptr);
  }
  // Fills a block with its own mark so a move shows.
  PoolItem* take(uint32_t size, uint8_t mark) {
    PoolItem* item = pool_alloc(pool, size, mark);
    if (item) std::memset(pc::linear(item->data), mark, size);
    return item;
  }
  static bool holds(const PoolItem* item, uint8_t mark) {
    const uint8_t* p = pc::linear(item->data);
    for (uint32_t i = 0; i < item->size; ++i)
      if (p[i] != mark) return false;
    return true;
  }
  CompactPool* pool = nullptr;
};

TEST_F(CompactPoolTest, AllocationNeedsMoreThanTheSizeFree) {
  EXPECT_EQ(pool->form, kPoolFormBuffer);
  EXPECT_EQ(pool_free_bytes(pool), 100u);
  EXPECT_EQ(pool_alloc(pool, 100, 1), nullptr) << "exactly the free bytes";
  PoolItem* item = pool_alloc(pool, 99, 1);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(uint32_t(item->data), pool->data.addr());
  EXPECT_EQ(pool_free_bytes(pool), 1u);
  EXPECT_EQ(pool_create(kTables, 4, buffer->data()), nullptr) << "a buffer with no room for data";
}

TEST_F(CompactPoolTest, FreeingAMiddleBlockMovesTheLaterOnesDownAndKeepsTheirHandles) {
  PoolItem* a = take(10, 0xA);
  PoolItem* b = take(20, 0xB);
  PoolItem* c = take(30, 0xC);
  PoolItem* d = take(5, 0xD);
  ASSERT_TRUE(a && b && c && d);
  // The four blocks take 65 bytes and leave 35 free, yet a fifth allocation fails because all four
  // items are in use.
  EXPECT_EQ(pool_alloc(pool, 1, 9), nullptr) << "every item in use";
  const uint32_t base = pool->data.addr();
  pool_free(pool, b);
  // With b's 20 bytes gone, c slides from offset 30 to 10 and d from 60 to 40.
  EXPECT_EQ(uint32_t(c->data), base + 10);
  EXPECT_EQ(uint32_t(d->data), base + 40);
  EXPECT_TRUE(holds(a, 0xA) && holds(c, 0xC) && holds(d, 0xD));
  EXPECT_EQ(pool->used, 3);
  EXPECT_EQ(int(c->position), 1);
  EXPECT_EQ(int(d->position), 2);
  EXPECT_EQ(pool_free_bytes(pool), 100u - 45u);

  pool_free(pool, b);  // already free: nothing changes
  EXPECT_EQ(pool_free_bytes(pool), 55u);
  EXPECT_EQ(pool->used, 3);
  EXPECT_TRUE(holds(c, 0xC) && holds(d, 0xD));

  // The freed item is the lowest free one and its block goes to the end.
  PoolItem* e = take(7, 0xE);
  EXPECT_EQ(e, b);
  // e reuses b's handle and lands after a, c and d: 10 + 30 + 5 = 45.
  EXPECT_EQ(uint32_t(e->data), base + 45);
  pool_free(pool, a);
  EXPECT_EQ(uint32_t(c->data), base);
  // Freeing a moves everything down by 10: c to 0, d to 30, e to 35.
  EXPECT_EQ(uint32_t(e->data), base + 35);
  EXPECT_TRUE(holds(c, 0xC) && holds(d, 0xD) && holds(e, 0xE));
}

TEST_F(CompactPoolTest, DestroyingAPoolInACallersBufferOnlyForgetsIt) {
  CompactPool* p = pool;
  pool_destroy(&p);
  EXPECT_EQ(p, nullptr);
  // A second destroy, with the pointer already null, does nothing.
  pool_destroy(&p);
  EXPECT_EQ(pool_alloc(nullptr, 4, 0), nullptr);
  EXPECT_EQ(pool_free_bytes(nullptr), 0u);
}

}  // namespace
}  // namespace flight
