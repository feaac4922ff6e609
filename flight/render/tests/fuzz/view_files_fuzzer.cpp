// Fuzz target of the files the landscape view draws from: byte 0 picks the
// drawing tables' cache data/tables.dat (read through the tables builder), a
// 32- or a 16-pixel tile page, or the sky picture; the rest replaces it among
// the sample files. A frame of the first sample level is then drawn with
// reflections and sky: plain, as a stereogram or through the smoothing filter,
// as byte 0 picks.
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "flight/core/landscape.h"
#include "flight/core/tests/fuzz/kept_disk.h"
#include "flight/core/world.h"
#include "flight/render/drawing_tables.h"
#include "flight/render/landscape_view.h"
#include "flight/render/rasteriser.h"
#include "flight/render/tests/sample_scene.h"
#include "flight/render/video.h"
#include "platform/machine/memory.h"
#include "platform/tests/fuzz_target.h"

namespace flight::view_files_fuzz {
namespace {

pc::Static<std::array<uint8_t, 64000>> frame;
pc::Static<std::array<uint8_t, 64000>> spare;
pc::Static<std::array<uint8_t, 768>> palette;
pc::Static<std::array<uint8_t, 262144>> page;
pc::Static<std::array<uint8_t, 65536>> sky;
pc::Static<WorldState> world_record;
pc::Static<GameState> game_record;

enum Pick : uint8_t { kTables, kPage32, kPage16, kSky, kPicks };

pc::fuzz::DiskWorld& disk() {
  static pc::fuzz::DiskWorld d("main");
  return d;
}

const SampleScene& samples() {
  static const SampleScene& s = [] () -> const SampleScene& {
    disk().power_on();
    return sample_scene();
  }();
  return s;
}

// Bytes into a buffer of the PC; the length loaded is what fits.
template <size_t N>
uint32_t load(pc::Static<std::array<uint8_t, N>>& to, const uint8_t* data, size_t size) {
  to->fill(0);
  const size_t n = size < N ? size : N;
  if (n) std::memcpy(to->data(), data, n);
  return uint32_t(n);
}

// The frame an input draws: plain, as a stereogram or through the smoothing
// filter, each from its own place.
enum Frame : uint8_t { kPlain, kStereogram, kSmoothed, kFrames };

void draw_frame(Frame step) {
  const uint16_t x = 0xC880, y = 0xA580;
  world->stereo_mode = step == kStereogram ? 2 : 0;
  world->smoothing = step == kSmoothed ? 1 : 0;
  set_view_window(40);
  draw_view(frame->data(), x, y, 256 + 300 * step, terrain_height_at(x, y) + 300, 20 * step, 100 * step, 128);
}

// The drawing tables a damaged cache makes the game build again come from the
// palette and the tile page alone, which are the samples' whenever the cache
// is the input: built once for each tile size, they are put back after that.
void keep_built_tables(const uint8_t* palette, int tile_size) {
  static std::map<std::vector<uint8_t>, std::vector<uint8_t>> built;
  std::vector<uint8_t> key(palette, palette + 768);
  key.push_back(uint8_t(tile_size));
  key.insert(key.end(), tile_textures[0], tile_textures[0] + 256 * tile_size * tile_size);
  auto it = built.find(key);
  if (it == built.end()) {
    build_cached_tables(palette, tile_size);
    // Only the samples' few sets come here; anything else is built each time.
    if (built.size() < 4)
      built.emplace(std::move(key), std::vector<uint8_t>(drawing_tables_block, drawing_tables_block + kDrawingTablesBytes));
    return;
  }
  std::memcpy(drawing_tables_block, it->second.data(), kDrawingTablesBytes);
}

std::string one_input(const uint8_t* data, size_t size) {
  if (size == 0) return "";
  const Pick pick = Pick(data[0] % kPicks);
  const Frame step = Frame(data[0] / kPicks % kFrames);
  ++data, --size;
  const SampleScene& s = samples();
  disk().power_on();
  std::memset(static_cast<void*>(world_record.get()), 0, sizeof(WorldState));
  std::memset(static_cast<void*>(game_record.get()), 0, sizeof(GameState));
  world = world_record.get();
  game_state = game_record.get();
  s.restore_maps();
  std::copy(s.palette.begin(), s.palette.end(), palette->begin());
  *game_palette = palette->data();
  const int tile_size = pick == kPage16 ? 16 : 32;
  const std::vector<uint8_t>& sample_page = tile_size == 16 ? s.page16 : s.page32;
  const uint32_t page_bytes = pick == kPage32 || pick == kPage16
                                  ? load(page, data, size)
                                  : load(page, sample_page.data(), sample_page.size());
  *tile_block_data = page->data();
  *tile_block_data_end = page->data() + page_bytes;
  const uint32_t sky_bytes = pick == kSky ? load(sky, data, size) : load(sky, s.sky.data(), s.sky.size());
  *sky_texture = tile_size == 32 ? sky->data() : nullptr;
  *sky_texture_end = sky->data() + sky_bytes;
  world->tile_size = uint8_t(tile_size);
  world->reflections = world->sky = world->shadows = 1;
  world->view_size = 40;
  *screen_buffer = frame->data();
  stereo_buffer = spare->data();
  screen_width = 320;
  screen_height = 200;
  screen_mode_flags = kScreenMode320;
  raster_target = RasterTarget{};
  eye_shift = view_slope_x = view_slope_y = 0;
  tables_rebuild = 0;
  static fuzz::KeptDisk kept(disk());
  if (pick == kTables)
    kept.hold({{"data/tables.dat", data, size}});
  else
    kept.hold({{"data/tables.dat", s.tables.data(), s.tables.size(), true}});
  cached_tables_builder = keep_built_tables;
  std::string problem = pc::fuzz::run_loader([step] {
    build_shade_tables();
    draw_frame(step);
    for (DataPointer* p : {&screen_buffer, &game_palette, &tile_block_data, &tile_block_data_end, &sky_texture,
                           &sky_texture_end})
      **p = nullptr;
    stereo_buffer = nullptr;
    world = nullptr;
    game_state = nullptr;
  });
  cached_tables_builder = build_cached_tables;
  return problem;
}

std::vector<pc::fuzz::Bytes> seeds() {
  const SampleScene& s = samples();
  std::vector<pc::fuzz::Bytes> out;
  for (uint8_t step = 0; step < kFrames; ++step) {
    const uint8_t tag = uint8_t(step * kPicks);
    for (const auto& [pick, bytes] : {std::pair{kTables, &s.tables}, std::pair{kPage32, &s.page32},
                                      std::pair{kPage16, &s.page16}, std::pair{kSky, &s.sky}})
      out.push_back(pc::fuzz::tagged(uint8_t(tag + pick), *bytes));
  }
  return out;
}

}  // namespace
extern const pc::fuzz::Target kViewFilesTarget = {"main_view_files", one_input, seeds, 25};
}  // namespace flight::view_files_fuzz

PC_FUZZER_ENTRY(flight::view_files_fuzz::kViewFilesTarget)
