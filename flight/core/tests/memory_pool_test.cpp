#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "flight/core/memory_pool.h"
#include "flight/core/tests/dos_fixture.h"
#include "flight/core/tests/world_fixture.h"
#include "flight/frontend/sound_banks.h"
#include "flight/render/texture_cache.h"
#include "flight/render/video.h"
#include "platform/kits/crt.h"

namespace main_test {
namespace {

uint32_t lin(void* p) { return p ? pc::linear_of(p) : 0; }

std::vector<const MemNode*> node_list() {
  std::vector<const MemNode*> v;
  for (const MemNode* n = &pool_nodes[0]; n && n->size; n = n->next) v.push_back(n);
  return v;
}

int used_slots() {
  int n = 0;
  for (const MemNode& m : pool_nodes) n += m.size != 0;
  return n;
}

int source_count() {
  int n = 0;
  while (n < kPoolSourceBlocks && pool_source_blocks[n].size) ++n;
  return n;
}

// Checks what must hold after every operation: the list covers each source
// block exactly, in order, and no two free neighbours of one block remain.
void expect_pool_consistent() {
  auto nodes = node_list();
  ASSERT_FALSE(nodes.empty());
  EXPECT_EQ(int(nodes.size()), used_slots());
  size_t k = 0;
  for (int s = 0; s < source_count(); ++s) {
    uint32_t at = pool_source_blocks[s].address, end = at + pool_source_blocks[s].size;
    while (k < nodes.size() && nodes[k]->source == s) {
      EXPECT_EQ(nodes[k]->address, at);
      bool free_pair = k > 0 && nodes[k - 1]->source == s && nodes[k]->tag == 0 && nodes[k - 1]->tag == 0;
      EXPECT_FALSE(free_pair) << "node " << k;
      at += nodes[k]->size;
      ++k;
    }
    EXPECT_EQ(at, end) << "source " << s;
  }
  EXPECT_EQ(k, nodes.size());
}

class PoolTest : public DosTest {
 protected:
  // No DOS memory left for the pool (but what it must not reach).
  void take_all_dos_memory() {
    for (;;) {
      uint16_t largest = 0;
      if (!pc::dos_alloc(0xFFFF, &largest) && largest == 0) break;
      if (!pc::dos_alloc(largest)) break;
    }
  }
  // The run-time heap as one free block of exactly `bytes` at the top of memory.
  void extended_memory(uint32_t bytes) { pc::heap_reset(pc::memory_size() - bytes, pc::memory_size()); }
  void reboot(int mb) {
    forget_pool_and_tables();
    pc::power_off();
    memory_mb = mb;
    boot();
  }
};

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

// --- init_memory, shrink_heap, grow_heap ---------------------------------------------

class InitMemoryTest : public PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    use_test_world();
    game_state->texture_heap = 0u;
    game_state->texture_heap_size = 0u;
    for (int i = 0; i < 11; ++i) world->switch_allowed[i] = 1;
    sound_quality = 0;
    take_all_dos_memory();
  }
  // The pool with its largest free node of exactly `f` bytes once the
  // 60,000-byte reserve is taken.
  void pool_with_largest_free(uint32_t f) {
    uint32_t odd = f % 16 ? 16 - f % 16 : 0;  // the heap hands out whole paragraphs
    extended_memory(f + 60000 + odd);
    if (odd) {
      ASSERT_NE(heap_alloc(odd), nullptr);
    }
  }
  int run_init_memory() {
    try {
      init_memory();
    } catch (const pc::Stop& s) {
      return s.code;
    }
    return -1;
  }
};

TEST_F(InitMemoryTest, BandsByTheLargestFreeNode) {
  struct Band {
    uint32_t f;
    uint32_t heap;
    int tile;
    int resolution_allowed;
    int quality;
  };
  const Band bands[] = {
      {8388612, 4194304, 32, 1, 0},
      {8388608, 4990032, 32, 1, 0},
      {7340036, 7340036 - 3398576, 32, 1, 0},
      {7340032, 7340032 - 2398576, 32, 0, 0},
      {4194308, 4194308 - 2398576, 32, 0, 0},
      {4194304, 4194304 - 1398576, 32, 0, 0},
      {2097156, 2097156 - 1398576, 32, 0, 0},
      {2097152, 2097152 - 430000, 16, 0, 3},
      {1500000, 1500000 - 430000, 16, 0, 3},
  };
  for (const Band& b : bands) {
    SCOPED_TRACE(b.f);
    TearDown();
    SetUp();
    pool_with_largest_free(b.f);
    EXPECT_EQ(run_init_memory(), -1) << console();
    EXPECT_EQ(uint32_t(game_state->texture_heap_size), b.heap);
    EXPECT_NE(uint32_t(game_state->texture_heap), 0u);
    EXPECT_EQ(world->tile_size, b.tile);
    EXPECT_EQ(world->switch_allowed[10], b.resolution_allowed);
    EXPECT_EQ(sound_quality, b.quality);
    EXPECT_EQ(tmap_resident_enabled, 1);
    // The reserve is given back; the tile set has no files here.
    EXPECT_EQ(heap_used_bytes, b.heap + (b.f % 16 ? 16 - b.f % 16 : 0));
  }
}

TEST_F(InitMemoryTest, TooLittleMemoryEndsTheProgram) {
  pool_with_largest_free(1048576);
  EXPECT_EQ(run_init_memory(), 1);
  EXPECT_NE(console().find("ERROR : NOT ENOUGH MEMORY.\n"), std::string::npos);
}

TEST_F(InitMemoryTest, RunsOnce) {
  pool_with_largest_free(8388612);
  EXPECT_EQ(run_init_memory(), -1);
  uint32_t heap = game_state->texture_heap;
  EXPECT_EQ(run_init_memory(), -1);
  EXPECT_EQ(uint32_t(game_state->texture_heap), heap);
}

TEST_F(InitMemoryTest, ShrinkLendsTheEndOfTheTextureHeapAndGrowTakesItBack) {
  pool_with_largest_free(1500000);
  ASSERT_EQ(run_init_memory(), -1);
  uint32_t full = game_state->texture_heap_size;
  ASSERT_LE(heap_largest_free, 614400u);
  shrink_heap();
  EXPECT_EQ(heap_shrink_skipped, 0);
  EXPECT_GT(heap_largest_free, 614400u);
  EXPECT_EQ(uint32_t(game_state->texture_heap_size), full);
  // The front end's buffers come and go in the lent bytes.
  void* lent = heap_alloc(600000);
  ASSERT_NE(lent, nullptr);
  heap_free(lent);
  grow_heap();
  const MemNode* heap_node = nullptr;
  for (const MemNode* n : node_list())
    if (n->address == uint32_t(game_state->texture_heap)) heap_node = n;
  ASSERT_NE(heap_node, nullptr);
  EXPECT_EQ(heap_node->size, full);
  expect_pool_consistent();
}

TEST_F(InitMemoryTest, ShrinkWithEnoughFreeCutsNothingAndGrowDoesNothing) {
  pool_with_largest_free(8388612);
  ASSERT_EQ(run_init_memory(), -1);
  ASSERT_GT(heap_largest_free, 614400u);
  uint32_t used = heap_used_bytes;
  shrink_heap();
  EXPECT_EQ(heap_shrink_skipped, 1);
  EXPECT_EQ(heap_used_bytes, used);
  grow_heap();
  EXPECT_EQ(heap_used_bytes, used);
}

TEST_F(InitMemoryTest, AFailedGrowEndsTheProgram) {
  pool_with_largest_free(1500000);
  ASSERT_EQ(run_init_memory(), -1);
  shrink_heap();
  ASSERT_NE(heap_alloc(100000), nullptr);  // fits only in the lent bytes, right behind the heap
  int code = -1;
  try {
    grow_heap();
  } catch (const pc::Stop& s) {
    code = s.code;
  }
  EXPECT_EQ(code, 1);
  EXPECT_NE(console().find("ERROR : UNABLE TO GROW MEMORY.\n"), std::string::npos);
}

}  // namespace
}  // namespace main_test
