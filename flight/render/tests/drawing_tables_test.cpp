// The drawing tables: the colour remap they are built from, the shade and
// blend tables of the sample palette, the tile pointers and quad corners,
// and the cache file data/tables.dat absent, present, short and empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "flight/core/tests/pc_world_fixture.h"
#include "flight/render/block_routines.h"
#include "flight/render/drawing_tables.h"
#include "flight/render/video.h"
#include "tools/formats/rnc_pack.h"
#include "tools/main/main_data.h"

namespace flight {
namespace {

TEST(SamplePalette, NoTwoColoursAlikeAndTheFogLast) {
  std::vector<uint8_t> p = sample_palette();
  std::set<std::array<uint8_t, 3>> seen;
  for (int i = 0; i < 256; ++i) {
    std::array<uint8_t, 3> c = {p[size_t(3 * i)], p[size_t(3 * i + 1)], p[size_t(3 * i + 2)]};
    EXPECT_TRUE(seen.insert(c).second) << "colour " << i << " repeats an earlier one";
    for (uint8_t v : c) EXPECT_LT(v, 64) << i;
  }
  // The sky meets the fog at the horizon, and fogged ground fades into it.
  std::vector<uint8_t> sky = sample_sky();
  for (int x = 0; x < 256; ++x) EXPECT_EQ(sky[size_t(255 * 256 + x)], 255) << x;
}

TEST(SampleTiles, WaterIsDrawnInTheSeeThroughTexelsOnly) {
  for (int size : {16, 32}) {
    std::vector<uint8_t> page = sample_tile_page(size);
    ASSERT_EQ(page.size(), size_t(256 * size * size));
    set_tile_page(page.data(), uint32_t(page.size()), size);
    // Tile 0 is open water: every texel one of 1..11, which a water quad
    // blends over its reflection; land tiles use none of 0..11.
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        uint8_t t = tile_textures[0][y * 256 + x];
        ASSERT_TRUE(t >= 1 && t <= 11) << size << ": " << x << "," << y;
        for (int tile : {2, 3, 5, 6}) ASSERT_GE(tile_textures[tile][y * 256 + x], 12) << tile;
      }
  }
}

TEST(ColourRemap, MovesTowardTheTargetAndTakesTheLowerOfEquals) {
  std::array<uint8_t, 768> p{};
  for (int i = 0; i < 256; ++i) p[size_t(3 * i)] = p[size_t(3 * i + 1)] = p[size_t(3 * i + 2)] = uint8_t(i % 64);
  std::array<uint8_t, 256> out{};
  // Entries i and i + 64 are alike: every colour maps to its first copy.
  build_colour_remap(p.data(), out.data(), 0, 0, 0, 0, 0, 0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(out[size_t(i)], i % 64) << i;
  // Factor 256: everything onto the target.
  build_colour_remap(p.data(), out.data(), 20, 20, 20, 256, 256, 256);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(out[size_t(i)], 20) << i;
  // A third of the way down from 10: -10 x 85 / 256 shifted toward minus
  // infinity is -4, so 6 and not 7.
  build_colour_remap(p.data(), out.data(), 0, 0, 0, 85, 85, 85);
  EXPECT_EQ(out[10], 6);
  EXPECT_EQ(out[9], 6);  // 9 - 3.0 = 6
  // Red and green count twice, blue once.
  std::array<uint8_t, 768> q{};
  q[3] = 3, q[4] = 0, q[5] = 0;  // entry 1: (3, 0, 0)
  q[8] = 4;                      // entry 2: (0, 0, 4)
  q[9] = 63, q[10] = 63, q[11] = 63;
  for (int i = 4; i < 256; ++i) q[size_t(3 * i)] = q[size_t(3 * i + 1)] = q[size_t(3 * i + 2)] = 63;
  build_colour_remap(q.data(), out.data(), 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(out[0], 0);
  // From (1, 0, 2): entry 1 (3, 0, 0) is 2 x 4 + 4 = 12 away, entry 2
  // (0, 0, 4) is 2 + 4 = 6 and entry 0 (0, 0, 0) is 2 + 4 = 6 too: the lower
  // index of equals.
  build_colour_remap(q.data(), out.data(), 1, 0, 2, 256, 256, 256);
  EXPECT_EQ(out[0], 0);
}

TEST(ShadeTables, OfTheSamplePalette) {
  std::vector<uint8_t> palette = sample_palette();
  std::vector<uint8_t> page = sample_tile_page(32);
  set_tile_page(page.data(), uint32_t(page.size()), 32);
  build_cached_tables(palette.data(), 32);
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(shade_table[32 * 256 + c], c) << "row 32 is the plain colour";
    EXPECT_EQ(shade_table[0 * 256 + c], 255) << "row 0 is all fog";
    EXPECT_EQ(blend_table[c * 256 + c], c) << "a colour seen through itself";
  }
  // Darker rows lead toward colour 0: the last row of a grey is darker than
  // the grey itself.
  EXPECT_NE(shade_table[63 * 256 + 250], 250);
  EXPECT_EQ(circle_profile[0], 255);
  EXPECT_EQ(circle_profile[255], 22);
  EXPECT_EQ(circle_profile[128], 221);
  for (int j = 256; j < 768; ++j) EXPECT_EQ(circle_profile[j], 0) << j;
  for (int j = 0; j < 128; ++j) EXPECT_EQ(tile_colours[256 + j], tile_colours[128 + j]) << j;
  for (int j = 384; j < 768; ++j) EXPECT_EQ(tile_colours[j], 0) << j;
  // Open water stands for water on the map, rock for rock.
  const uint8_t* water = palette.data() + 3 * tile_colours[0];
  EXPECT_GT(water[2], water[0]);
}

TEST(TilePointers, FollowTheTileSize) {
  std::vector<uint8_t> page(65536);
  set_tile_page(page.data(), uint32_t(page.size()), 16);
  const uint8_t* base = tile_textures[0];
  EXPECT_EQ(tile_textures[16] - base, 16 * 256);
  EXPECT_EQ(tile_textures[255] - base, 61680);
  std::vector<uint8_t> big(262144);
  set_tile_page(big.data(), uint32_t(big.size()), 32);
  base = tile_textures[0];
  EXPECT_EQ(tile_textures[8] - base, 32 * 256);
  EXPECT_EQ(tile_textures[255] - base, 31 * 32 * 256 + 7 * 32);
  // A short page is black beyond what it holds, and a texture row wrapped
  // from the last tile stays inside the copy.
  std::vector<uint8_t> part(1000, 9);
  set_tile_page(part.data(), uint32_t(part.size()), 32);
  EXPECT_EQ(tile_textures[0][999], 9);
  EXPECT_EQ(tile_textures[0][1000], 0);
  EXPECT_EQ(tile_textures[255][255 * 256 + 255], 0);
}

TEST(CornerUv, RowsTurnWithTheViewQuadrantAndTakeTheTileSize) {
  set_tile_uv_extent(32);
  const int32_t m = 32 * 65536 - 1;
  // Orientation 0 in quadrant 0: the tile as stored.
  const int32_t stored[8] = {0, 0, m, 0, m, m, 0, m};
  // Orientation 0 in quadrant 1: the same corners a quarter turn on.
  const int32_t turned[8] = {m, 0, m, m, 0, m, 0, 0};
  // Orientation 5 (u mirrored, then exchanged) in quadrant 0.
  const int32_t five[8] = {0, m, 0, 0, m, 0, m, m};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(corner_uv_table[0][i], stored[i]) << i;
    EXPECT_EQ(corner_uv_table[1][i], turned[i]) << i;
    EXPECT_EQ(corner_uv_table[20][i], five[i]) << i;
  }
  set_tile_uv_extent(16);
  for (int r = 0; r < 32; ++r)
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(corner_uv_table[r][i] == 0 || corner_uv_table[r][i] == 16 * 65536 - 1);
  EXPECT_EQ(corner_uv_table[1][0], 16 * 65536 - 1);
}

// --- the cache file -----------------------------------------------------------------------
inline pc::Static<std::array<uint8_t, 768>> palette_area;
inline pc::Static<std::array<uint8_t, 65536>> page_area;

class TablesCacheTest : public PcWorldTest {
 protected:
  void SetUp() override {
    PcWorldTest::SetUp();
    std::vector<uint8_t> p = sample_palette();
    std::copy(p.begin(), p.end(), palette_area->begin());
    *game_palette = palette_area->data();
    std::vector<uint8_t> page = sample_tile_page(16);
    std::copy(page.begin(), page.end(), page_area->begin());
    *tile_block_data = page_area->data();
    *tile_block_data_end = page_area->data() + page.size();
    world->tile_size = 16;
    tables_rebuild = 0;
    std::fill(drawing_tables_block, drawing_tables_block + kDrawingTablesBytes, 0);
  }
  void TearDown() override {
    *game_palette = nullptr;
    *tile_block_data = nullptr;
    *tile_block_data_end = nullptr;
    tables_rebuild = 0;
    PcWorldTest::TearDown();
  }
  // Under the names DOS gives the files it creates.
  std::vector<uint8_t> on_disk(const char* name = "DATA/TABLES.DAT") {
    std::ifstream in(drive_c / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  static std::vector<uint8_t> block() { return {drawing_tables_block, drawing_tables_block + kDrawingTablesBytes}; }
  static std::vector<uint8_t> marked(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i % 251 + 1);
    return v;
  }
};

TEST_F(TablesCacheTest, AbsentIsBuiltAndWrittenWhole) {
  std::filesystem::create_directories(drive_c / "DATA");
  build_shade_tables();
  EXPECT_EQ(tables_rebuild, 1);
  EXPECT_EQ(on_disk().size(), size_t(kDrawingTablesBytes));
  EXPECT_EQ(on_disk(), block());
  // Nothing left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(drive_c / "DATA"), {}), 1);
  EXPECT_EQ(shade_table[32 * 256 + 77], 77);
  // The tile pointers follow the switch: 16-pixel tiles.
  EXPECT_EQ(tile_textures[255] - tile_textures[0], 61680);
  // Once rebuilt, the run rebuilds again rather than read a file.
  put_file("DATA/TABLES.DAT", marked(kDrawingTablesBytes));
  build_shade_tables();
  EXPECT_EQ(shade_table[32 * 256 + 77], 77);
}

TEST_F(TablesCacheTest, PresentIsLoadedAsItIsPackedOrNot) {
  for (bool packed : {false, true}) {
    SCOPED_TRACE(packed);
    tables_rebuild = 0;
    std::vector<uint8_t> file = marked(kDrawingTablesBytes);
    put_file("DATA/TABLES.DAT", packed ? rnc_pack(file) : file);
    build_shade_tables();
    EXPECT_EQ(tables_rebuild, 0);
    EXPECT_EQ(block(), file);
  }
}

TEST_F(TablesCacheTest, AShortFileFillsTheFrontAndTheRestStaysZero) {
  put_file("DATA/TABLES.DAT", marked(1000));
  build_shade_tables();
  EXPECT_EQ(tables_rebuild, 0);
  std::vector<uint8_t> want = marked(1000);
  want.resize(kDrawingTablesBytes, 0);
  EXPECT_EQ(block(), want);
  EXPECT_EQ(on_disk().size(), 1000u);
}

TEST_F(TablesCacheTest, EmptyOrDamagedFilesAreBuiltAgain) {
  std::vector<uint8_t> damaged = rnc_pack(marked(kDrawingTablesBytes));
  damaged.resize(damaged.size() / 2);
  for (const std::vector<uint8_t>& file : {std::vector<uint8_t>(), damaged}) {
    tables_rebuild = 0;
    put_file("DATA/TABLES.DAT", file);
    build_shade_tables();
    EXPECT_EQ(tables_rebuild, 1);
    EXPECT_EQ(on_disk(), block());
    EXPECT_EQ(blend_table[40 * 256 + 40], 40);
  }
}

TEST_F(TablesCacheTest, AFileLongerThanTheBlockIsBuiltAgain) {
  std::vector<uint8_t> claims_more = rnc_pack(marked(64));
  claims_more[4] = 0x60;  // unpacked length stated as 1.5 GB
  for (const std::vector<uint8_t>& file : {marked(kDrawingTablesBytes + 1), claims_more}) {
    tables_rebuild = 0;
    put_file("DATA/TABLES.DAT", file);
    build_shade_tables();
    EXPECT_EQ(tables_rebuild, 1);
    EXPECT_EQ(on_disk(), block());
  }
}

TEST_F(TablesCacheTest, WithoutAPaletteNothingIsWritten) {
  std::filesystem::create_directories(drive_c / "DATA");
  *game_palette = nullptr;
  build_shade_tables();
  EXPECT_TRUE(std::filesystem::is_empty(drive_c / "DATA"));
  EXPECT_EQ(block(), std::vector<uint8_t>(kDrawingTablesBytes, 0));
}

}  // namespace
}  // namespace flight
