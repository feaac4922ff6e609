// The drawing tables: built once at start-up after the tile set is loaded.
// The palette's tables are cached in data/tables.dat, since building them
// searches the palette 81,920 times.
#include "flight/render/drawing_tables.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "flight/core/file_layer.h"
#include "flight/core/table_maths.h"
#include "flight/core/world.h"
#include "flight/render/block_routines.h"
#include "flight/render/video.h"
#include "platform/kits/crt.h"
#include "platform/kits/file_replace.h"

namespace flight {

DataPointer tile_block_data;
DataPointer tile_block_data_end;
DataPointer sky_texture;
DataPointer sky_texture_end;
uint8_t drawing_tables_block[kDrawingTablesBytes];
uint8_t* tile_textures[256];
uint8_t tables_rebuild = 0;

namespace {

constexpr int32_t M = 32 * 65536 - 1;  // the far edge of a 32-pixel tile

// Quadrant 0: the corners far left, far right, near right, near left of
// each of the eight tile orientations.
constexpr int32_t kCorners[8][8] = {
    {0, 0, M, 0, M, M, 0, M},  // as stored
    {M, 0, 0, 0, 0, M, M, M},  // u mirrored
    {0, M, M, M, M, 0, 0, 0},  // v mirrored
    {M, M, 0, M, 0, 0, M, 0},  // both mirrored
    {0, 0, 0, M, M, M, M, 0},  // u and v exchanged
    {0, M, 0, 0, M, 0, M, M},  // u mirrored, then exchanged
    {M, 0, M, M, 0, M, 0, 0},  // v mirrored, then exchanged
    {M, M, M, 0, 0, 0, 0, M},  // both mirrored, then exchanged
};

// Another quadrant sees the same corners a quarter turn further on.
constexpr auto kCornerUv = [] {
  std::array<std::array<int32_t, 8>, kCornerUvRows> t{};
  for (int o = 0; o < 8; ++o)
    for (int q = 0; q < 4; ++q)
      for (int k = 0; k < 4; ++k) {
        t[size_t(q + 4 * o)][size_t(2 * k)] = kCorners[o][2 * ((k + q) % 4)];
        t[size_t(q + 4 * o)][size_t(2 * k + 1)] = kCorners[o][2 * ((k + q) % 4) + 1];
      }
  return t;
}();

// The tile page with 64 KiB of zeros behind it.
std::vector<uint8_t> tile_page;

constexpr const char* kTablesFile = "data/tables.dat";

bool load_cached_tables() {
  pc::recover_file(kTablesFile);
  int32_t size = file_load_size(kTablesFile);
  // A cache is never written longer than the block: a longer one (or a packed
  // header claiming gigabytes) is not ours, and is built again.
  if (size <= 0 || size_t(size) > kDrawingTablesBytes) return false;
  std::vector<uint8_t> buffer(kDrawingTablesBytes);
  int32_t got = load_packed_file(kTablesFile, buffer.data(), uint32_t(buffer.size()));
  if (got <= 0) return false;
  // A short file fills the front of the block; the rest keeps what it held.
  std::memcpy(drawing_tables_block, buffer.data(), std::min<size_t>(size_t(got), kDrawingTablesBytes));
  return true;
}

// A run stopped while saving leaves no short cache for the next run to use.
void save_cached_tables() { pc::replace_file(kTablesFile, "wb", drawing_tables_block, kDrawingTablesBytes); }

}  // namespace

int32_t corner_uv_table[kCornerUvRows][8];

void set_tile_uv_extent(int tile_size) {
  const int32_t extent = tile_size * 65536 - 1;
  for (int r = 0; r < kCornerUvRows; ++r)
    for (int i = 0; i < 8; ++i) corner_uv_table[r][i] = kCornerUv[size_t(r)][size_t(i)] ? extent : 0;
}

void set_tile_page(const uint8_t* page, uint32_t length, int tile_size) {
  const uint32_t page_bytes = 256u * uint32_t(tile_size) * uint32_t(tile_size);
  tile_page.assign(page_bytes + 65536, 0);
  if (page) std::memcpy(tile_page.data(), page, std::min(length, page_bytes));
  const int per_row = 256 / tile_size;
  for (int n = 0; n < 256; ++n) {
    int i = n / per_row, j = n % per_row;
    tile_textures[n] = tile_page.data() + i * tile_size * 256 + j * tile_size;
  }
}

void tile_average_colours(const uint8_t* palette, uint8_t* table, int tile_size) {
  std::memset(table, 0, 768);
  const int area = tile_size * tile_size;
  for (int n = 0; n < 256; ++n) {
    int sum[3] = {0, 0, 0};
    for (int y = 0; y < tile_size; ++y)
      for (int x = 0; x < tile_size; ++x) {
        const uint8_t c = tile_textures[n][y * 256 + x];
        for (int k = 0; k < 3; ++k) sum[k] += palette[3 * c + k];
      }
    int r = sum[0] / area, g = sum[1] / area, b = sum[2] / area;
    int best = 0, best_distance = -1;
    for (int i = 0; i < 256; ++i) {
      int dr = r - palette[3 * i], dg = g - palette[3 * i + 1], db = b - palette[3 * i + 2];
      int d = dr * dr + dg * dg + db * db;
      if (best_distance < 0 || d < best_distance) best = i, best_distance = d;
    }
    table[n] = uint8_t(best);
  }
  std::memcpy(table + 256, table + 128, 128);
}

void build_cached_tables(const uint8_t* palette, int tile_size) {
  std::memset(drawing_tables_block, 0, kDrawingTablesBytes);
  tile_average_colours(palette, tile_colours, tile_size);
  const uint8_t* fog = palette + 3 * 255;
  const uint8_t* dark = palette;
  for (int level = 0; level < 32; ++level) {
    int16_t f = int16_t(256 - 8 * level);
    build_colour_remap(palette, shade_table + level * 256, fog[0], fog[1], fog[2], f, f, f);
  }
  for (int level = 32; level < 64; ++level) {
    int16_t f = int16_t(8 * (level - 32));
    build_colour_remap(palette, shade_table + level * 256, dark[0], dark[1], dark[2], f, f, f);
  }
  for (int b = 0; b < 256; ++b) {
    const uint8_t* through = palette + 3 * b;
    build_colour_remap(palette, blend_table + b * 256, through[0], through[1], through[2], 85, 85, 85);
  }
  for (int j = 0; j < 256; ++j) circle_profile[j] = uint8_t(isqrt(uint32_t(65536 - j * j)));
  circle_profile[0] = 255;  // 256 does not fit a byte
}

void (*cached_tables_builder)(const uint8_t* palette, int tile_size) = build_cached_tables;

void build_shade_tables() {
  const int s = world && world->tile_size == 16 ? 16 : 32;
  set_tile_uv_extent(s);
  uint8_t* page = tile_block_data->get();
  const uint32_t start = tile_block_data->addr(), end = tile_block_data_end->addr();
  const uint32_t length = page && end > start ? end - start : 0;
  set_tile_page(page, length, s);
  if (!tables_rebuild) {
    if (load_cached_tables()) return;
    tables_rebuild = 1;
  }
  const uint8_t* palette = game_palette->get();
  if (!palette) {
    // Nothing to build from: the tables stay black, and no cache is written
    // that a later run with its palette would trust.
    std::memset(drawing_tables_block, 0, kDrawingTablesBytes);
    return;
  }
  cached_tables_builder(palette, s);
  save_cached_tables();
}

const uint8_t* sky_picture() {
  uint8_t* sky = sky_texture->get();
  if (!sky || sky_texture_end->addr() < sky_texture->addr() + 65536) return nullptr;
  return sky;
}

}  // namespace flight
