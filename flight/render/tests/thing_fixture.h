// The landscape test's PC with a texture cache over a texture file of the
// test's own (or the sample data set's), the PC's pool for the cache's
// animation list, and the animation table put back after each test.
#pragma once
#include <cstring>
#include <vector>

#include "flight/core/animation_table.h"
#include "flight/core/memory_pool.h"
#include "flight/render/tests/landscape_fixture.h"
#include "flight/render/tests/texture_bytes.h"
#include "flight/render/texture_cache.h"
#include "flight/render/thing_sprites.h"

namespace flight {
namespace landscape_test {

inline pc::Static<std::array<uint8_t, 16384>> thing_index_area;

class ThingTest : public LandscapeTest {
 protected:
  using Bytes = std::vector<uint8_t>;
  struct Entry {
    Bytes bytes;
    uint16_t group;
  };

  void SetUp() override {
    LandscapeTest::SetUp();
    std::memset(pool_source_blocks, 0, sizeof pool_source_blocks);
    std::memset(pool_nodes, 0, sizeof pool_nodes);
    alloc_tag = 1;
    pool_init();
    saved_rows.assign(std::begin(animation_table), std::end(animation_table));
    tmap_resident_enabled = 0;
    tmap_clear_priorities();
    on_thing_drawn = nullptr;
    game_state->game_turn = 1234;
  }

  void TearDown() override {
    tmap_cache_shutdown();
    tmap_index->set_addr(0);
    tmap_index_end->set_addr(0);
    std::copy(saved_rows.begin(), saved_rows.end(), animation_table);
    on_thing_drawn = nullptr;
    std::memset(pool_source_blocks, 0, sizeof pool_source_blocks);
    std::memset(pool_nodes, 0, sizeof pool_nodes);
    LandscapeTest::TearDown();
  }

  static void le16(Bytes& b, uint32_t v) { texture_bytes::le16(b, v); }
  static void le32(Bytes& b, uint32_t v) { texture_bytes::le32(b, v); }

  // An entry of w x h pixels, the rows given top to bottom, each a colour.
  static Bytes image(int w, const std::vector<uint8_t>& row_colours, uint8_t kind = 1) {
    Bytes e = {0, kind};
    le16(e, uint32_t(w));
    le16(e, uint32_t(row_colours.size()));
    for (uint8_t c : row_colours) e.insert(e.end(), size_t(w), c);
    return e;
  }

  // The texture file and index the cache reads, and a texture heap of
  // `heap` bytes of data.
  void use_textures(const Bytes& dat, const Bytes& tab, uint32_t heap = 1u << 20) {
    put_file("data/tmaps.dat", dat);
    std::copy(tab.begin(), tab.end(), thing_index_area->begin());
    tmap_index->set_addr(thing_index_area.addr());
    tmap_index_end->set_addr(thing_index_area.addr() + uint32_t(tab.size()));
    const uint32_t tables = sizeof(CompactPool) + kTmapEntries * (sizeof(PoolItem) + 4);
    void* block = heap_alloc(tables + heap);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0, tables + heap);
    game_state->texture_heap = pc::linear_of(block);
    game_state->texture_heap_size = tables + heap;
    tmap_cache_init();
  }

  void use_entries(const std::vector<Entry>& entries, uint32_t heap = 1u << 20) {
    Bytes dat, tab;
    for (const Entry& e : entries) {
      le32(tab, uint32_t(e.bytes.size()));
      le32(tab, uint32_t(dat.size()));
      le16(tab, e.group);
      dat.insert(dat.end(), e.bytes.begin(), e.bytes.end());
    }
    le32(tab, 0);
    le32(tab, uint32_t(dat.size()));
    le16(tab, uint32_t(entries.size()));
    use_textures(dat, tab, heap);
  }

  // The view straight toward -y from (x, y) at height z, the projection
  // centre in the middle of the 320 x 200 frame, no roll.
  static void look_north(uint16_t x, uint16_t y, int32_t z, int32_t focal = 160) {
    raster_set_target(frame(), nullptr, 320, 320, 200);
    view_x = x;
    view_y = y;
    view_heading = 0;
    view_cos = 65536;
    view_sin = 0;
    view_z = z;
    view_focal = focal;
    view_horizon = 0;
    view_roll_sin = 0;
    view_roll_cos = 65536;
    view_centre_x = 160;
    view_centre_y = 100;
    view_shadows = 1;
    build_roll_tables(0);
  }

  // A thing of animation row `row` at p, alone in the chain the vertex names.
  Thing* thing_at_position(int row, Position p) {
    Thing* t = make(10, 0, 0, p);
    t->animation = uint16_t(row);
    return t;
  }
  static GridVertex vertex_of(const Thing* t, uint8_t no_shadow_tile = 0) {
    GridVertex v{};
    v.first_thing = thing_index(t);
    v.no_shadow_tile = no_shadow_tile;
    return v;
  }

  static uint8_t pixel(int x, int y) { return frame()[y * screen_width + x]; }

  std::vector<AnimationRow> saved_rows;
};

}  // namespace landscape_test
}  // namespace flight
