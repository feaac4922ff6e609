// The texture cache over a texture file of our own: reading plain and packed
// entries, refusals, eviction order, preload and restore order, the animated
// entry's frames and the start-up sizes.
#include <array>
#include <vector>

#include "flight/core/animation_table.h"
#include "flight/core/tests/dos_fixture.h"
#include "flight/core/world.h"
#include "flight/render/flic_memory.h"
#include "flight/render/tests/texture_bytes.h"
#include "flight/render/texture_cache.h"
#include "tools/formats/rnc_pack.h"

namespace flight {
namespace main_test {
namespace {

using Bytes = std::vector<uint8_t>;

using texture_bytes::le16;
using texture_bytes::le32;

// An image of w x h pixels all `colour`.
Bytes image(int w, int h, uint8_t colour, uint8_t kind = 1, uint8_t flags = 0) {
  // An entry is a flags byte, a kind byte, width and height as little-endian 16-bit values, then w
  // * h pixels, 6 + w * h bytes in all: 8 x 8 gives 70.
  Bytes e = {flags, kind};
  le16(e, uint32_t(w));
  le16(e, uint32_t(h));
  e.insert(e.end(), size_t(w * h), colour);
  return e;
}

// A frame of one word-run chunk writing the four pixels of line 0.
Bytes delta_frame(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  Bytes chunk;
  le16(chunk, 1);  // lines
  le16(chunk, 1);  // packets
  // One packet that skips no columns and copies two words, the four pixels a, b, c, d.
  chunk.insert(chunk.end(), {0, 2, a, b, c, d});
  return texture_bytes::word_delta_frame(chunk);
}

// A 4 x 1 entry of colour 1 and three delta frames to colours 11, 12, 13.
Bytes animated_entry() {
  Bytes e = image(4, 1, 1, 3, kTmapAnimated);
  // A frame count of 3, then four skipped bytes, then the three frames back to back.
  le16(e, 3);
  e.insert(e.end(), 4, 0xEE);  // not read
  for (uint8_t c : {11, 12, 13}) {
    Bytes f = delta_frame(c, c, c, c);
    e.insert(e.end(), f.begin(), f.end());
  }
  return e;
}

struct Entry {
  Bytes bytes;
  uint16_t group;
  bool packed = false;
};

pc::Static<std::array<uint8_t, 4096>> index_buffer;
pc::Static<GameState> game_record;
pc::Static<WorldState> world_record;

class TextureCacheTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    // Sets up a fresh pool and zeroed game and world records. The animation table is saved because
    // tests overwrite rows, and residency and priorities are cleared so no earlier state carries
    // over.
    pool_init();
    std::memset(static_cast<void*>(game_record.get()), 0, sizeof(GameState));
    std::memset(static_cast<void*>(world_record.get()), 0, sizeof(WorldState));
    game_state = game_record.get();
    world = world_record.get();
    saved_table.assign(std::begin(animation_table), std::end(animation_table));
    tmap_resident_enabled = 0;
    tmap_clear_priorities();
  }
  void TearDown() override {
    tmap_cache_shutdown();
    tmap_index->set_addr(0);
    tmap_index_end->set_addr(0);
    std::copy(saved_table.begin(), saved_table.end(), animation_table);
    DosTest::TearDown();
  }
  // Writes data/tmaps.dat and loads its index; the texture heap holds `heap` bytes of data.
  void files(const std::vector<Entry>& entries, uint32_t heap = 4096) {
    // Each index record is 10 bytes: unpacked size, offset of the stored bytes, and group. A
    // closing record of size 0 holds the end of the data and the entry count, so each entry's
    // stored bytes end where the next offset begins.
    Bytes dat, tab;
    for (const Entry& e : entries) {
      Bytes stored = e.packed ? rnc_pack(e.bytes) : e.bytes;
      le32(tab, uint32_t(e.bytes.size()));
      le32(tab, uint32_t(dat.size()));
      le16(tab, e.group);
      dat.insert(dat.end(), stored.begin(), stored.end());
    }
    le32(tab, 0);
    le32(tab, uint32_t(dat.size()));
    le16(tab, uint32_t(entries.size()));
    write_host("data/tmaps.dat", dat);
    std::copy(tab.begin(), tab.end(), index_buffer->begin());
    tmap_index->set_addr(index_buffer.addr());
    tmap_index_end->set_addr(index_buffer.addr() + uint32_t(tab.size()));
    // The pool header and the per-entry tables share the block, so they are added on top to leave
    // `heap` bytes for data.
    const uint32_t tables = sizeof(CompactPool) + kTmapEntries * (sizeof(PoolItem) + 4);
    game_state->texture_heap_size = tables + heap;
    game_state->texture_heap = pc::linear_of(heap_alloc(tables + heap));
  }
  static bool is_loaded(int n) { return tmap_handles[n] != nullptr; }
  static std::string loaded_set(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += is_loaded(i) ? 'L' : '.';
    return s;
  }
  static uint8_t pixel(int n, int i) { return pc::linear(tmap_handles[n]->data)[6 + i]; }
  std::vector<AnimationRow> saved_table;
};

TEST_F(TextureCacheTest, EntriesReadPlainOrPackedAndRefuseWhatDoesNotFit) {
  Bytes big = image(200, 200, 7);
  files({{image(8, 8, 5), 0}, {image(40, 40, 6), 1, true}, {big, 2}});
  tmap_open_file();
  std::vector<uint8_t> buffer(70000);
  EXPECT_EQ(tmap_read_entry(0, buffer.data(), 100), 70);
  EXPECT_EQ(buffer[6], 5);
  EXPECT_EQ(tmap_read_entry(1, buffer.data(), 2000), 1606) << "unpacked in place";
  EXPECT_EQ(buffer[1605], 6);
  // 69 is one byte short of the 70-byte entry.
  EXPECT_EQ(tmap_read_entry(0, buffer.data(), 69), -1) << "a stored length larger than its block";
  EXPECT_EQ(tmap_read_entry(2, buffer.data(), 70000), 40006);
  tmap_close_file();
  EXPECT_EQ(tmap_read_entry(0, buffer.data(), 100), -1) << "no file";

  // An entry over 65,522 bytes never gets a block.
  Bytes huge = image(256, 256, 9);
  files({{huge, 0}}, 70000);
  tmap_cache_init();
  tmap_load_group(0);
  EXPECT_FALSE(is_loaded(0));
}

TEST_F(TextureCacheTest, EvictionTakesTheLeastRecentlyUsedAndOfEqualsTheLowerGroup) {
  // Group 0 is entry 0, group 1 is entries 1 and 2, and group 3 is entry 3, each entry 22 bytes.
  // tmap_last_use and tmap_resident are indexed by group.
  files({{image(4, 4, 1), 0}, {image(4, 4, 2), 1}, {image(4, 4, 3), 1}, {image(4, 4, 4), 3}});
  tmap_cache_init();
  struct Case {
    uint32_t use0, use1, use3;
    uint8_t resident0, resident1, resident3;
    uint32_t wanted;
    const char* left;
  } cases[] = {
      {5, 5, 5, 0, 0, 0, 1, ".LLL"},      // equal: the lower group first
      {9, 2, 5, 0, 0, 0, 1, "L..L"},      // the older group, both its entries
      {9, 2, 5, 0, 0, 0, 70, "L..."},     // enough for two groups
      {1, 2, 3, 255, 0, 255, 1, "L..L"},  // resident groups kept
      {1, 2, 3, 255, 255, 255, 1, ".LLL"},  // all resident: resident groups go too
  };
  // In the third case, group 1 frees only 44 of the 70 bytes, so group 3 (last use 5) goes next
  // and group 0 (last use 9) stays. In the last case, with every group resident, the oldest (group
  // 0) goes.
  for (const Case& c : cases) {
    for (int g : {0, 1, 3}) tmap_load_group(uint16_t(g));
    ASSERT_EQ(loaded_set(4), "LLLL");
    tmap_last_use[0] = c.use0, tmap_last_use[1] = c.use1, tmap_last_use[3] = c.use3;
    tmap_resident[0] = c.resident0, tmap_resident[1] = c.resident1, tmap_resident[3] = c.resident3;
    const uint32_t freed = tmap_make_room(c.wanted);
    EXPECT_EQ(loaded_set(4), c.left) << c.left;
    EXPECT_GE(freed, c.wanted);
    // Forced eviction empties the cache for the next case whatever the residency.
    for (int g : {0, 1, 3}) tmap_evict_group_forced(uint16_t(g));
  }
}

TEST_F(TextureCacheTest, PreloadLoadsHigherPrioritiesFirstAndSkipsWhatDoesNotFit) {
  // Heap of 4,000 bytes: groups of 1,616, 2,516 and 1,016 bytes.
  files({{image(40, 40, 1), 0}, {image(50, 50, 2), 1}, {image(10, 100, 3), 2}}, 4000);
  tmap_priority[0] = 240;
  tmap_priority[1] = 255;
  tmap_priority[2] = 100;
  // Group 1 (priority 255) takes 2,516 of the 4,000 bytes, leaving 1,484. That is too little for
  // group 0's 1,616, but group 2's 1,016 fits.
  tmap_preload();
  EXPECT_EQ(loaded_set(3), ".LL") << "255 first; 240 does not fit beside it, with over 1,024 bytes free";
  // Restore into a fresh cache: saved-resident groups before loaded ones.
  tmap_cache_shutdown();
  // Value 2 marks group 1 as saved resident, and 1 marks groups 0 and 2 as loaded. Group 1 loads
  // first, then group 0 again does not fit and group 2 does.
  world->texture_set[0] = 1;
  world->texture_set[1] = 2;
  world->texture_set[2] = 1;
  tmap_restore_loaded_set();
  EXPECT_EQ(loaded_set(3), ".LL") << "group 1 (saved resident) first, then what fits beside it";
  // Saving writes 1 for each loaded group and 0 for the rest, so group 1's 2 is not kept.
  tmap_save_loaded_set();
  EXPECT_EQ(world->texture_set[0], 0);
  EXPECT_EQ(world->texture_set[1], 1);
  EXPECT_EQ(world->texture_set[2], 1);
}

TEST_F(TextureCacheTest, AnAnimatedEntryAdvancesOnlyInFramesWhereItWasDrawn) {
  files({{image(4, 4, 1), 0}, {animated_entry(), 1}});
  tmap_cache_init();
  tmap_load_group(1);
  ASSERT_TRUE(is_loaded(1));
  const uint8_t want[] = {11, 12, 13, 11, 12};
  for (uint8_t colour : want) {
    // tmap_frame_step applies the next delta only to entries marked drawn and clears the mark.
    // After the frame of colour 13 it wraps back to 11.
    tmap_entry(1)->flags = uint8_t(tmap_entry(1)->flags | kTmapDrawn);
    tmap_frame_step();
    EXPECT_EQ(pixel(1, 0), colour);
    EXPECT_EQ(pixel(1, 3), colour);
    EXPECT_FALSE(tmap_entry(1)->flags & kTmapDrawn);
    tmap_frame_step();  // not drawn: keeps its frame
    EXPECT_EQ(pixel(1, 0), colour);
  }
  // Eviction frees its slot; a reload starts from the first frame again.
  tmap_evict_group(1);
  EXPECT_EQ(anim_list_find(tmap_anim_list, 1), nullptr);
}

TEST_F(TextureCacheTest, StartUpSizesComeFromTheFirstSpriteOrA255SquareWithoutAFile) {
  files({{image(64, 32, 1, 7), 0}});
  animation_table[0].first_sprite = 0;
  animation_table[0].world_width = 0;
  animation_table[0].world_height = 150;
  animation_table[1].first_sprite = 0;
  animation_table[1].world_width = 100;
  animation_table[1].world_height = 0;
  animation_table[2] = AnimationRow{};
  tmap_init_animation_sizes();
  // A width of 0 comes from the height and the 64 x 32 entry: 150 * 64 / 32 = 300. A height of 0
  // comes from the width: 100 * 32 / 64 = 50. The entry's kind 7 is copied, and the file is closed
  // again.
  EXPECT_EQ(animation_table[0].world_width, 300);
  EXPECT_EQ(animation_table[0].kind, 7);
  EXPECT_EQ(animation_table[1].world_height, 50);
  EXPECT_EQ(tmap_file, -1);

  fs::remove(host_path("data/tmaps.dat"));
  animation_table[0].world_width = 0;
  animation_table[0].world_height = 150;
  tmap_init_animation_sizes();
  // Without the file the sprite counts as a 255 x 255 square of kind 1, so the width copies the
  // height of 150.
  EXPECT_EQ(animation_table[0].world_width, 150);
  EXPECT_EQ(animation_table[0].kind, 1);
}

TEST_F(TextureCacheTest, ModelsMarkTheGroupsOfTheirAnimations) {
  files({{image(4, 4, 1), 0}, {image(4, 4, 2), 0}});
  animation_table[86].first_sprite = 1;
  animation_table[86].preload_priority = 77;
  // Row 86's first sprite, entry 1, is in group 0, and the priority lands on entry 0, the group's
  // first.
  tmap_mark_model(5, 1);
  EXPECT_EQ(tmap_priority[0], 77) << "the group's first entry";
  tmap_clear_priorities();
  tmap_mark_model(5, 17);  // an empty list
  tmap_mark_model(99, 0);  // no row
  for (uint8_t p : tmap_priority) ASSERT_EQ(p, 0);
}

}  // namespace
}  // namespace main_test
}  // namespace flight
