/*
 * Tests for init_memory, shrink_heap and grow_heap against a pool whose largest free node is set
 * to an exact size. Each case builds the pool, runs init_memory and reads the pc::Stop it throws
 * as the program's exit code, with -1 meaning it returned. The bands check how that free size
 * picks the texture heap size, the tile size, the tenth switch and the sound quality. The later
 * tests check that shrink_heap lends the end of the texture heap only when free space is short,
 * and that grow_heap takes it back or ends the program.
 */
#include <gtest/gtest.h>

#include "flight/core/memory_pool.h"
#include "flight/core/tests/pool_fixture.h"
#include "flight/core/tests/world_fixture.h"
#include "flight/frontend/sound_banks.h"
#include "flight/render/texture_cache.h"
#include "flight/render/video.h"
#include "flight/shell/memory_setup.h"
#include "flight/shell/tests/dos_fixture.h"
#include "platform/kits/crt.h"

namespace flight {

namespace main_test {
namespace {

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
    // With f = 8388612, f % 16 is 4, so odd is 12: the pool gets 8448624 bytes and 12 of them are
    // allocated before init_memory runs.
    uint32_t odd = f % 16 ? 16 - f % 16 : 0;  // the heap hands out whole paragraphs
    extended_memory(f + 60000 + odd);
    if (odd) {
      ASSERT_NE(heap_alloc(odd), nullptr);
    }
  }
  // Returns the exit code carried by a pc::Stop, or -1 when init_memory returns normally.
  int run_init_memory() {
    try {
      init_memory();
    } catch (const pc::Stop& s) {
      return s.code;
    }
    return -1;
  }
};

// Each band is tried at its lower edge and 4 bytes above it. Above 8388608 the heap is fixed at
// 4194304. From 8388608 down to 7340036 it leaves 3398576 free and allows switch 10. Down to
// 4194308 it leaves 2398576, and down to 2097156 it leaves 1398576. At 2097152 or less it leaves
// 430000, with tile size 16 and sound quality 3.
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
    // A fresh pool for each band, since a second init_memory keeps the heap it made first.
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
  // 614,400 free bytes is the line shrink_heap works against: at or below it the heap's end is
  // lent, and above it nothing is cut and heap_shrink_skipped is set.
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

}  // namespace flight
