#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "flight/core/memory_pool.h"
#include "flight/core/tests/pool_fixture.h"
#include "platform/kits/crt.h"

namespace flight {

namespace main_test {
namespace {

uint32_t lin(void* p) { return p ? pc::linear_of(p) : 0; }

TEST_F(PoolTest, TakesDosThenExtendedMemoryAndGivesTheReserveBack) {
  ASSERT_NE(heap_alloc(4), nullptr);
  expect_pool_consistent();
  int dos = 0, extended = 0;
  for (int s = 0; s < source_count(); ++s) (pool_source_blocks[s].selector ? dos : extended)++;
  EXPECT_GT(dos, 0);
  EXPECT_GT(extended, 0);
  // Extended memory sorts first.
  EXPECT_EQ(pool_source_blocks[0].selector, 0u);
  EXPECT_NE(pool_source_blocks[source_count() - 1].selector, 0u);
  // The 64,000-byte reserve is free again for the system.
  EXPECT_GE(pc::dos_free_paragraphs() * 16u, 64000u);
  // Everything the run-time heap had is in the pool.
  EXPECT_EQ(pc::heap_total_free(), 0u);
}

// The pool asks for the largest block first, then each smaller size in turn.
// A refused size says how much one block could still have, and the sizes
// between are passed over: the blocks must be the ones a try of every size
// finds, on memory with free holes of many sizes in both kinds.
TEST_F(PoolTest, TakesTheBlocksATryOfEverySizeTakes) {
  std::vector<uint16_t> dos_keep;
  for (uint16_t paragraphs : {300, 40, 1300, 40, 70, 40, 5000, 40, 2, 40}) {
    uint16_t seg = pc::dos_alloc(paragraphs);
    ASSERT_NE(seg, 0);
    dos_keep.push_back(seg);
  }
  for (size_t i = 0; i < dos_keep.size(); i += 2) pc::dos_free(dos_keep[i]);
  std::vector<void*> ext_keep;
  for (uint32_t bytes : {70000u, 64u, 10000u, 64u, 300u, 64u, 5000u, 64u, 4096u, 64u, 48u, 64u}) ext_keep.push_back(crt::malloc(bytes));
  for (size_t i = 0; i < ext_keep.size(); i += 2) crt::free(ext_keep[i]);

  struct Got {
    uint32_t address, size;
    bool dos;
    bool operator==(const Got&) const = default;
    bool operator<(const Got& o) const { return address < o.address; }
  };
  // Every size tried, as the pool once did, then everything given back.
  std::vector<Got> every_size;
  std::vector<uint32_t> dos_taken;
  std::vector<void*> ext_taken;
  uint32_t reserve = low_block_alloc(64000);
  for (uint32_t size = 655360; size >= 1024; size -= 1024)
    while (uint32_t b = low_block_alloc(size)) {
      every_size.push_back({(b & 0xFFFF) * 16, size, true});
      dos_taken.push_back(b >> 16);
    }
  for (uint32_t size = 16777216; size >= 4096; size -= 4096)
    while (void* p = crt::malloc(size)) {
      uint32_t got = size;
      for (uint32_t add = 4096; add >= 16; add -= 16)
        if (crt::_expand(p, size + add)) {
          got = size + add;
          break;
        }
      every_size.push_back({pc::linear_of(p), got, false});
      ext_taken.push_back(p);
    }
  for (uint32_t size = 4096; size >= 16; size -= 16)
    while (void* p = crt::malloc(size)) {
      every_size.push_back({pc::linear_of(p), size, false});
      ext_taken.push_back(p);
    }
  for (uint32_t sel : dos_taken) low_block_free(sel);
  for (void* p : ext_taken) crt::free(p);
  low_block_free(reserve >> 16);
  ASSERT_GT(every_size.size(), 8u);

  pool_init();
  std::vector<Got> pool;
  for (int s = 0; s < source_count(); ++s)
    pool.push_back({pool_source_blocks[s].address, pool_source_blocks[s].size, pool_source_blocks[s].selector != 0});
  std::sort(every_size.begin(), every_size.end());
  std::sort(pool.begin(), pool.end());
  ASSERT_EQ(pool.size(), every_size.size());
  for (size_t i = 0; i < pool.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pool[i].address, every_size[i].address);
    EXPECT_EQ(pool[i].size, every_size[i].size);
    EXPECT_EQ(pool[i].dos, every_size[i].dos);
  }
  expect_pool_consistent();
}

TEST_F(PoolTest, SmallRequestTakesZeroFilledDosMemory) {
  pool_init();
  uint32_t largest_dos = 0;
  for (int s = 0; s < source_count(); ++s)
    if (pool_source_blocks[s].selector) largest_dos = std::max(largest_dos, pool_source_blocks[s].size);
  // Dirty the memory a block will come from.
  for (const MemNode* n : node_list())
    if (pool_source_blocks[n->source].selector) std::memset(pc::linear(n->address), 0xCC, 64);
  uint32_t before = heap_used_bytes;
  uint8_t* p = static_cast<uint8_t*>(heap_alloc(5));
  ASSERT_NE(p, nullptr);
  EXPECT_LT(lin(p), pc::kConventionalTop);
  EXPECT_EQ(heap_used_bytes - before, 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0) << i;
  uint8_t* low = static_cast<uint8_t*>(heap_alloc_low(1));
  ASSERT_NE(low, nullptr);
  EXPECT_LT(lin(low), pc::kConventionalTop);
  EXPECT_EQ(heap_used_bytes - before, 32u);
  expect_pool_consistent();
}

TEST_F(PoolTest, BestFitExactFitAndTiesAndMerging) {
  take_all_dos_memory();
  extended_memory(1 << 20);
  // Carve the one block into: [a 100][b 200][c 100][d 200][rest].
  void* a = heap_alloc(100);
  void* b = heap_alloc(200);
  void* c = heap_alloc(100);
  void* d = heap_alloc(200);
  void* e = heap_alloc(4);
  ASSERT_TRUE(a && b && c && d && e);
  EXPECT_EQ(source_count(), 1);
  heap_free(b);
  heap_free(d);
  expect_pool_consistent();

  // Of two free nodes of 200 bytes, the earlier wins; an exact fit takes no slot.
  int slots = used_slots();
  void* got = heap_alloc(200);
  EXPECT_EQ(got, b);
  EXPECT_EQ(used_slots(), slots);
  // A smaller request takes the best fit (d, 200) before the big rest, and splits it.
  got = heap_alloc(120);
  EXPECT_EQ(got, d);
  EXPECT_EQ(used_slots(), slots + 1);
  expect_pool_consistent();

  // Freeing neighbours inside one source block leaves one free node.
  heap_free(a);
  heap_free(b);
  heap_free(c);
  auto nodes = node_list();
  EXPECT_EQ(nodes[0]->tag, 0);
  EXPECT_EQ(nodes[0]->size, 400u);
  expect_pool_consistent();
  // A pointer no block begins at changes nothing; freeing a free block again only merges.
  uint32_t free_before = heap_free_bytes;
  heap_free(static_cast<uint8_t*>(d) + 4);
  heap_free(a);
  EXPECT_EQ(heap_free_bytes, free_before);
  expect_pool_consistent();
}

TEST_F(PoolTest, FreeNeighboursOfDifferentSourceBlocksStayApart) {
  // A heap block over 16 MiB is taken as two source blocks side by side.
  reboot(32);
  take_all_dos_memory();
  extended_memory(16777216 + 102400);
  pool_init();
  ASSERT_EQ(source_count(), 2);
  ASSERT_EQ(pool_source_blocks[1].address, pool_source_blocks[0].address + pool_source_blocks[0].size);
  std::vector<void*> taken;
  while (void* p = heap_alloc(65536)) taken.push_back(p);
  for (void* p : taken) heap_free(p);
  EXPECT_EQ(node_list().size(), 2u);  // one free node per source block, not merged across
  expect_pool_consistent();
}

TEST_F(PoolTest, WithAllNodeSlotsUsedASplitFailsAndNothingChanges) {
  take_all_dos_memory();
  extended_memory(1 << 20);
  std::vector<void*> blocks;
  while (used_slots() < kPoolNodes) blocks.push_back(heap_alloc(64));
  ASSERT_EQ(used_slots(), kPoolNodes);
  uint32_t used = heap_used_bytes, free_bytes = heap_free_bytes, largest = heap_largest_free;
  EXPECT_GT(largest, 64u);
  EXPECT_EQ(heap_alloc(64), nullptr);
  EXPECT_EQ(heap_used_bytes, used);
  EXPECT_EQ(heap_free_bytes, free_bytes);
  EXPECT_EQ(heap_largest_free, largest);
  // A hole between used blocks fits exactly and needs no slot.
  heap_free(blocks[10]);
  EXPECT_EQ(heap_alloc(64), blocks[10]);
  expect_pool_consistent();
}

TEST_F(PoolTest, MoreThan256FragmentsNeverOverrunTheSourceTable) {
  take_all_dos_memory();
  std::vector<void*> keep;
  std::vector<void*> holes;
  for (int i = 0; i < 800; ++i) (i % 2 ? keep : holes).push_back(crt::malloc(32));
  for (void* p : holes) crt::free(p);
  pool_init();
  EXPECT_EQ(source_count(), kPoolSourceBlocks);
  expect_pool_consistent();
  // Every node slot holds a source block: exact fits only.
  EXPECT_EQ(heap_alloc(16), nullptr);
  EXPECT_NE(heap_alloc(32), nullptr);
}

TEST_F(PoolTest, ResizeCutsTheEndAndGrowTakesItBack) {
  take_all_dos_memory();
  extended_memory(1 << 20);
  void* big = heap_alloc(500000);
  void* after = heap_alloc(1000);
  heap_free(after);
  ASSERT_TRUE(big);
  EXPECT_EQ(heap_resize(big, 100001), 1);
  EXPECT_EQ(node_list()[0]->size, 100004u);
  expect_pool_consistent();
  // Grow back into the free node behind it, then exactly to its end.
  EXPECT_EQ(heap_grow_block(big, 300000), 1);
  EXPECT_EQ(node_list()[0]->size, 300000u);
  uint32_t all = node_list()[0]->size + node_list()[1]->size;
  EXPECT_EQ(heap_grow_block(big, all), 1);
  EXPECT_EQ(node_list().size(), 1u);
  EXPECT_EQ(heap_grow_block(big, all + 4), 0);
  expect_pool_consistent();
}

}  // namespace
}  // namespace main_test

}  // namespace flight
