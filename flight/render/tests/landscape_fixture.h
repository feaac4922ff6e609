// A landscape to look at: the first sample level's map, the sample palette,
// tile page, sky and drawing tables, a frame and a stereo buffer in the PC's
// memory, and the view switches of a Pentium at full view size. Frames are
// pinned by their digest in a golden list (tests/support/golden.h).
#pragma once
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "flight/core/landscape.h"
#include "flight/core/tests/pc_world_fixture.h"
#include "flight/core/world.h"
#include "flight/render/drawing_tables.h"
#include "flight/render/landscape_view.h"
#include "flight/render/rasteriser.h"
#include "flight/render/tests/sample_scene.h"
#include "flight/render/video.h"
#include "platform/devices/screen.h"
#include "platform/machine/fnv_hash.h"
#include "tools/main/main_data.h"
#include "tools/main/main_levels.h"
#include "tests/support/golden.h"
#include "tools/png_preview.h"

namespace flight {

namespace landscape_test {

inline pc::Static<std::array<uint8_t, 307200>> frame_area;
inline pc::Static<std::array<uint8_t, 307200>> stereo_area;
inline pc::Static<std::array<uint8_t, 768>> palette_area;
inline pc::Static<std::array<uint8_t, 65536>> sky_area;
inline pc::Static<std::array<uint8_t, 262144>> page_area;

// Where the camera looks from: a map position, heading, height above the
// ground below it, horizon offset and roll.
struct Camera {
  uint16_t x, y;
  int32_t heading;
  int32_t above;
  int32_t horizon = 0;
  int32_t roll = 0;
  int32_t zoom = 128;
};

class LandscapeTest : public PcWorldTest {
 protected:
  void SetUp() override {
    PcWorldTest::SetUp();
    const SampleScene& s = sample_scene();
    s.restore_maps();
    std::copy(s.palette.begin(), s.palette.end(), palette_area->begin());
    *game_palette = palette_area->data();
    std::copy(s.tables.begin(), s.tables.end(), drawing_tables_block);
    tables_rebuild = 0;
    std::copy(s.sky.begin(), s.sky.end(), sky_area->begin());
    *sky_texture = sky_area->data();
    *sky_texture_end = sky_area->data() + sky_area->size();
    use_tiles(32);
    frame_area->fill(0);
    stereo_area->fill(0);
    *screen_buffer = frame_area->data();
    stereo_buffer = stereo_area->data();
    raster_target = RasterTarget{};
    eye_shift = 0;
    view_slope_x = view_slope_y = 0;
    world->reflections = 1;
    world->sky = 1;
    world->shadows = 1;
    world->view_size = 40;
    world->local_player = 0;
    world->players[0].turn_counter = 100;
    game_state->pentium = 1;
    use_resolution(false);
  }

  void TearDown() override {
    *screen_buffer = nullptr;
    *game_palette = nullptr;
    *sky_texture = nullptr;
    *sky_texture_end = nullptr;
    *tile_block_data = nullptr;
    *tile_block_data_end = nullptr;
    stereo_buffer = nullptr;
    PcWorldTest::TearDown();
  }

  static void use_tiles(int size) {
    const SampleScene& s = sample_scene();
    const std::vector<uint8_t>& page = size == 16 ? s.page16 : s.page32;
    std::copy(page.begin(), page.end(), page_area->begin());
    *tile_block_data = page_area->data();
    *tile_block_data_end = page_area->data() + page.size();
    world->tile_size = uint8_t(size);
    set_tile_uv_extent(size);
    set_tile_page(page_area->data(), uint32_t(page.size()), size);
  }

  static void use_resolution(bool hi) {
    screen_width = hi ? 640 : 320;
    screen_height = hi ? 480 : 200;
    screen_mode_flags = hi ? kScreenMode640 : kScreenMode320;
  }

  static uint32_t frame_bytes() { return uint32_t(screen_width * screen_height); }
  static uint8_t* frame() { return frame_area->data(); }

  // The game screen's view: the full window, the camera above the ground.
  static void draw(const Camera& c) {
    set_view_window(world->view_size);
    draw_view(frame(), c.x, c.y, c.heading, terrain_height_at(c.x, c.y) + c.above, c.horizon, c.roll, c.zoom);
  }

  static std::string frame_digest() {
    std::ostringstream out;
    out << std::hex << pc::fnv1a(frame(), frame_bytes());
    return out.str();
  }

  // Compares the frame's digest with the one listed under `name` in `file`
  // (a source path).
  static void expect_golden_frame(const std::string& name,
                                  const char* file = "flight/render/tests/golden/landscape_frames.txt") {
    testing_support::expect_golden_listed(file, name, frame_digest(),
                                          [](const std::filesystem::path& png) { write_png(png); });
  }

  // The same for the picture on the display (the stereo outputs).
  static void expect_golden_display(const std::string& name) {
    testing_support::expect_golden_listed("flight/render/tests/golden/landscape_frames.txt", name, pc::screen_hash(),
                                          [](const std::filesystem::path& png) {
                                            std::string error;
                                            EXPECT_TRUE(pc::dump_screen(png.string(), error)) << error;
                                          });
  }

  // The frame as a PNG for a person to look at.
  static void write_png(const std::filesystem::path& png) {
    std::string error;
    EXPECT_TRUE(write_indexed_png(png.string(), frame(), screen_width, screen_height, screen_width,
                                  palette_area->data(), error))
        << error;
  }
};

}  // namespace landscape_test

}  // namespace flight
