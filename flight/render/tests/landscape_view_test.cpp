// The landscape view: the grid's quadrants, projection, culling, fog and
// reflections on a flat test map; the view entry's slope easing, speed blur,
// smoothing filter and stereo paths; and the frames of a fixed scene matrix
// over the first sample level, pinned by digest after a look at each.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "flight/core/table_maths.h"
#include "flight/render/tests/landscape_fixture.h"
#include "platform/devices/screen.h"

namespace flight {
namespace landscape_test {
namespace {

// On the shore of the sample level's sea, a green headland to the north-west.
constexpr uint16_t kBayX = 0xC880, kBayY = 0xA580;

// A flat green plain at height 10, one brightness everywhere.
void flat_map() {
  std::fill(height_map, height_map + kMapCells, uint8_t(10));
  std::fill(terrain_type_map, terrain_type_map + kMapCells, uint8_t(5));
  std::fill(cell_shade_map, cell_shade_map + kMapCells, uint8_t(36));
  std::fill(cell_flag_map, cell_flag_map + kMapCells, uint8_t(kKindLand));
}

const GridVertex& vertex_at(int row, int column) { return view_grid[row * kGridColumns + column]; }

using LandscapeView = LandscapeTest;

TEST_F(LandscapeView, QuadrantAndResidualOfTheHeading) {
  struct Case {
    int heading, quadrant, residual;
  } cases[] = {{0, 0, 0}, {255, 0, 255}, {256, 1, -256}, {767, 1, 255}, {1000, 2, -24}, {1792, 0, -256}, {2047, 0, -1}};
  set_view_window(40);
  for (const Case& c : cases) {
    render_landscape(kBayX, kBayY, c.heading, 2000, 0, 0, 128);
    EXPECT_EQ(view_quadrant, c.quadrant) << c.heading;
    EXPECT_EQ(view_residual, c.residual) << c.heading;
  }
}

TEST_F(LandscapeView, ProjectionCullingAndFogOfTheGrid) {
  flat_map();
  world->reflections = 0;
  set_view_window(40);
  // On a cell corner, looking toward -y: column j lies 256 (j - 19) to the
  // side, row i 256 (i - 1) ahead.
  const uint16_t x = 0x8000, y = 0x8000;
  const int32_t z = 10 * 32 + 400;
  render_landscape(x, y, 0, z, 0, 0, 128);
  const int32_t f = view_focal;
  EXPECT_EQ(f, int32_t(isqrt(320 * 320 + 200 * 200) * 128 >> 8));
  // Column 19 is the first of the right half.
  EXPECT_FALSE(vertex_at(5, 18).flags & kGridRightHalf);
  EXPECT_TRUE(vertex_at(5, 19).flags & kGridRightHalf);
  // Row 0 lies 256 behind: culled, with its split parity (cell 0x80 + 0x81).
  EXPECT_EQ(vertex_at(0, 19).flags, kGridCulled | kGridParity | kGridRightHalf);
  // Row 1 at depth 0 projects as if 128 ahead.
  const GridVertex& near = vertex_at(1, 21);
  EXPECT_EQ(near.depth, 0);
  EXPECT_EQ(near.screen_x, view_centre_x + f * 512 / 128);
  EXPECT_EQ(near.screen_y, view_centre_y - f * (-400) / 128);
  // Fog: 3840 ahead keeps the whole level (36.5), 4864 ahead has none; a
  // corner beyond 5120 is culled.
  EXPECT_EQ(vertex_at(16, 19).shade, (36 * 256 + 128) * 256);
  EXPECT_EQ(vertex_at(20, 19).shade, 0);
  EXPECT_LT(vertex_at(18, 19).shade, (36 * 256 + 128) * 256);
  EXPECT_TRUE(vertex_at(20, 30).flags & kGridCulled);
  // The tile and the thing of a corner come from the cells ahead of it.
  cell_thing_map[map_index(0x80 + 2, 0x80 - 4)] = 321;
  render_landscape(x, y, 0, z, 0, 0, 128);
  EXPECT_EQ(vertex_at(4, 21).first_thing, 321);
}

TEST_F(LandscapeView, ReflectionsNeedTheCameraBelowHeight4096) {
  const Camera c{kBayX, kBayY, 1000, 0};
  set_view_window(40);
  // Looking down at the sea, so that the water fills much of the frame.
  auto frame_at = [&](uint8_t reflections, int32_t z) {
    world->reflections = reflections;
    render_landscape(c.x, c.y, c.heading, z, 100, 0, 128);
    return std::vector<uint8_t>(frame(), frame() + frame_bytes());
  };
  EXPECT_EQ(frame_at(1, 4096), frame_at(0, 4096));
  EXPECT_NE(frame_at(1, 4095), frame_at(0, 4095));
  // Water quads are flagged only when reflections are drawn.
  frame_at(1, 4095);
  int water = 0;
  for (const GridVertex& g : view_grid) water += (g.flags & kGridWater) != 0;
  EXPECT_GT(water, 0);
  frame_at(0, 4095);
  for (const GridVertex& g : view_grid) ASSERT_FALSE(g.flags & kGridWater);
}

TEST_F(LandscapeView, TheSlopeOffsetEasesByAnEighthAFrame) {
  flat_map();
  const Camera c{0x8000, 0x8000, 0, 400};
  view_slope_x = 80;
  view_slope_y = -40;
  draw(c);
  EXPECT_EQ(view_slope_x, 70);
  EXPECT_EQ(view_slope_y, -35);
  draw(c);
  EXPECT_EQ(view_slope_x, 61);  // -70 >> 3 is -9
  EXPECT_EQ(view_slope_y, -31);  // -35 + 35 / 8 rounded down
  // A steep step under the camera: held to 100.
  for (int y = 0x7E; y <= 0x82; ++y) height_map[map_index(0x7F, y)] = 200;
  view_slope_x = view_slope_y = 0;
  draw(c);
  EXPECT_EQ(view_slope_x, 100 >> 3);
}

TEST_F(LandscapeView, FastFlightBlursAtLevelOneForOneFrame) {
  const Camera c{kBayX, kBayY, 256, 300};
  thing_at(5)->speed = 81;
  thing_at(5)->thing_class = 3;  // the player's wizard, bound to its record
  thing_at(5)->model = 0;
  thing_at(5)->control = &world->players[0].wizard_control;
  world->players[0].wizard = 5;
  world->speed_blur = 0;
  // The plain frame.
  thing_at(5)->speed = 80;
  frame_area->fill(200);
  draw(c);
  std::vector<uint8_t> plain(frame(), frame() + frame_bytes());
  EXPECT_EQ(std::count(plain.begin(), plain.end(), 200), 0);
  // Faster: two thirds of the new frame over the old one.
  thing_at(5)->speed = -81;
  frame_area->fill(200);
  view_slope_x = view_slope_y = 0;
  draw(c);
  EXPECT_EQ(world->speed_blur, 0);
  for (uint32_t i = 0; i < frame_bytes(); ++i) ASSERT_EQ(frame()[i], blend_table[200 * 256 + plain[i]]) << i;
  // Not on a processor below the Pentium, nor in a smaller view.
  game_state->pentium = 0;
  frame_area->fill(200);
  view_slope_x = view_slope_y = 0;
  draw(c);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), frame()));
  // The switch at level 2: two thirds of the old frame.
  world->speed_blur = 2;
  frame_area->fill(200);
  view_slope_x = view_slope_y = 0;
  draw(c);
  EXPECT_EQ(world->speed_blur, 2);
  for (uint32_t i = 0; i < frame_bytes(); ++i) ASSERT_EQ(frame()[i], blend_table[plain[i] * 256 + 200]) << i;
}

TEST_F(LandscapeView, TheSmoothingFilterLeavesTheLastLineAndColumn) {
  const Camera c{kBayX, kBayY, 256, 300};
  draw(c);
  std::vector<uint8_t> plain(frame(), frame() + frame_bytes());
  world->smoothing = 1;
  view_slope_x = view_slope_y = 0;
  draw(c);
  auto b = [](uint8_t bg, uint8_t fg) { return blend_table[bg * 256 + fg]; };
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const size_t i = size_t(y * 320 + x);
      if (y == 199 || x == 319) {
        ASSERT_EQ(frame()[i], plain[i]) << x << "," << y;
      } else {
        ASSERT_EQ(frame()[i], b(b(plain[i + 321], plain[i + 1]), b(plain[i + 320], plain[i]))) << x << "," << y;
      }
    }
}

// The filter as a plain loop over the pixels: each from its 2 x 2 block, in
// reading order, in place.
void smooth_by_pixel(uint8_t* buffer, int pitch, int width, int height) {
  auto b = [](uint8_t bg, uint8_t fg) { return blend_table[bg * 256 + fg]; };
  for (int y = 0; y + 1 < height; ++y)
    for (int x = 0; x + 1 < width; ++x) {
      uint8_t* p = buffer + y * pitch + x;
      p[0] = b(b(p[pitch + 1], p[1]), b(p[pitch], p[0]));
    }
}

// Pictures the fast paths must not tell apart from the plain loop: noise,
// one colour, blocks of colour as magnified texels make (runs across group
// boundaries, whole lines alike), and blocks with a sprinkle of noise; in
// the full 640 x 480 window and in odd windows inside a wider pitch, whose
// neighbouring bytes stay as they were; with the sample blend table and
// with a table of noise; by runs where the processor can, and plainly.
TEST_F(LandscapeView, TheSmoothingFilterMatchesThePixelByPixelFilterOnAnyPicture) {
  const bool by_runs = wide_vectors;
  std::mt19937 rng(46);
  auto byte = [&rng] { return uint8_t(rng() & 255); };
  enum Kind { Noise, Flat, Blocks, SprinkledBlocks };
  struct Window {
    int pitch, width, height;
  };
  const Window windows[] = {{640, 640, 480}, {640, 333, 97}, {600, 17, 5}, {97, 96, 40}, {64, 2, 2}, {64, 1, 3}};
  for (int table = 0; table < 2; ++table) {
    if (table == 1) std::generate(blend_table, blend_table + 65536, byte);
    for (const Window& w : windows)
      for (Kind kind : {Noise, Flat, Blocks, SprinkledBlocks}) {
        SCOPED_TRACE(testing::Message() << "table " << table << " window " << w.width << "x" << w.height << " kind "
                                        << kind);
        std::vector<uint8_t> picture(size_t(w.pitch) * size_t(w.height + 1));
        const uint8_t flat = byte();
        const int bw = 1 + int(rng() % 40), bh = 1 + int(rng() % 9);
        std::vector<uint8_t> colours(4096);
        std::generate(colours.begin(), colours.end(), byte);
        for (size_t i = 0; i < picture.size(); ++i) {
          const int x = int(i % size_t(w.pitch)), y = int(i / size_t(w.pitch));
          const uint8_t block_colour = colours[size_t((x / bw) * 61 + (y / bh) * 7) % colours.size()];
          switch (kind) {
            case Noise: picture[i] = byte(); break;
            case Flat: picture[i] = flat; break;
            case Blocks: picture[i] = block_colour; break;
            case SprinkledBlocks: picture[i] = rng() % 16 == 0 ? byte() : block_colour; break;
          }
        }
        std::vector<uint8_t> expected = picture;
        smooth_by_pixel(expected.data(), w.pitch, w.width, w.height);
        for (bool runs : {false, by_runs}) {
          std::vector<uint8_t> filtered = picture;
          raster_set_target(filtered.data(), nullptr, w.pitch, w.width, w.height);
          wide_vectors = runs;
          smooth_window();
          wide_vectors = by_runs;
          ASSERT_EQ(filtered, expected) << "by runs " << runs;
        }
      }
  }
}

TEST_F(LandscapeView, TheStereogramRepeatsItsStripAtEachColumnsDepth) {
  world->stereo_mode = 2;
  landscape_random = 1234;
  const Camera c{kBayX, kBayY, 256, 300};
  draw(c);
  EXPECT_EQ(eye_shift, 0);
  // The depth image: 64 far away and where nothing is, nearer is less.
  const uint8_t* depth = stereo_area->data();
  int background = 0;
  for (int i = 0; i < 64000; ++i) {
    ASSERT_GE(depth[i], 35) << i;
    ASSERT_LE(depth[i], 64) << i;
    background += depth[i] == 64;
  }
  EXPECT_GT(background, 5000);
  EXPECT_LT(background, 60000);
  // One step of the landscape generator per line.
  uint16_t seed = 1234;
  for (int i = 0; i < 200; ++i) seed = seed_step16(seed);
  EXPECT_EQ(landscape_random, seed);
  // Right of the middle each pixel repeats the one its depth to the left;
  // left of it the pattern runs on leftward, each pixel repeating the one
  // to its right at the depth of its mirror column, which overwrites the
  // strip's left end after the right half has been copied from it.
  for (int y = 0; y < 200; ++y) {
    const uint8_t* line = frame() + y * 320;
    const uint8_t* d = depth + y * 320;
    const int c0 = d[160];
    for (int x = 160; x < 320; ++x)
      if (x - d[x] >= 160 - c0) {
        ASSERT_EQ(line[x], line[x - d[x]]) << x << "," << y;
      }
    for (int t = 0; t < 160 - c0; ++t) {
      const int to = 160 - c0 - 1 - t;
      ASSERT_EQ(line[to], line[to + d[159 - t]]) << to << "," << y;
    }
  }
  expect_golden_frame("stereogram_320");
}

TEST_F(LandscapeView, TheStereogramWithoutAStereoBufferShowsThePlainView) {
  const Camera c{kBayX, kBayY, 256, 300};
  draw(c);
  std::vector<uint8_t> plain(frame(), frame() + frame_bytes());
  // No buffer for the depth image: the plain view, never the depth picture.
  stereo_buffer = nullptr;
  world->stereo_mode = 2;
  view_slope_x = view_slope_y = 0;
  frame_area->fill(7);
  draw(c);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), frame()));
}

TEST_F(LandscapeView, TheHeadsetPairFillsAlternateLinesSideBySide) {
  use_resolution(true);
  world->headset_present = 1;
  world->stereo_mode = 1;
  frame_area->fill(7);
  const Camera c{kBayX, kBayY, 256, 300};
  draw(c);
  EXPECT_EQ(eye_shift, 0);
  EXPECT_EQ(raster_target.pitch, 640);
  EXPECT_EQ(raster_target.width, 640);
  EXPECT_EQ(raster_target.height, 480);
  EXPECT_EQ(raster_target.buffer, frame());
  for (int line = 0; line < 480; ++line)
    for (int x = 0; x < 640; ++x) {
      bool drawn = line < 400 && line % 2 == 0 && (x < 312 || (x >= 320 && x < 632));
      if (!drawn) {
        ASSERT_EQ(frame()[line * 640 + x], 7) << x << "," << line;
      }
    }
  // The two eyes see the scene from 40 units apart.
  EXPECT_FALSE(std::equal(frame(), frame() + 312, frame() + 320));
  expect_golden_frame("headset_640");
}

// --- the scene matrix ------------------------------------------------------------------------
struct Scene {
  const char* name;
  bool hi;
  uint8_t reflections, sky;
  int32_t heading, roll;
  int tiles = 32;
};

TEST_F(LandscapeView, SceneMatrixFrames) {
  const Scene scenes[] = {
      {"h0_320", false, 1, 1, 0, 0},
      {"h255_320", false, 1, 1, 255, 0},
      {"h256_320", false, 1, 1, 256, 0},
      {"h1000_320", false, 1, 1, 1000, 0},
      {"h1000_roll100_320", false, 1, 1, 1000, 100},
      {"h1000_no_reflections_320", false, 0, 1, 1000, 0},
      {"h1000_no_sky_320", false, 1, 0, 1000, 0},
      {"h1000_plain_320", false, 0, 0, 1000, 0},
      {"h1000_tiles16_320", false, 1, 1, 1000, 0, 16},
      {"h1000_640", true, 1, 1, 1000, 0},
      {"h256_roll100_640", true, 1, 1, 256, 100},
      {"h1000_plain_640", true, 0, 0, 1000, 0},
  };
  for (const Scene& s : scenes) {
    SCOPED_TRACE(s.name);
    use_resolution(s.hi);
    use_tiles(s.tiles);
    // The small tile set comes without a sky.
    *sky_texture = s.tiles == 16 ? nullptr : sky_area->data();
    world->reflections = s.reflections;
    world->sky = s.sky;
    view_slope_x = view_slope_y = 0;
    draw(Camera{kBayX, kBayY, s.heading, 300, 0, s.roll});
    expect_golden_frame(s.name);
  }
}

// The sky by runs against the plain loop: every roll (level, slight, steep,
// upside down), headings and horizons, full and odd windows inside a wider
// pitch, over the sample sky and over a sky of noise.
TEST_F(LandscapeView, TheSkyByRunsMatchesThePlainLoopAtEveryRoll) {
  if (!wide_vectors) GTEST_SKIP() << "the processor has no byte permutes";
  std::mt19937 rng(146);
  struct Window {
    int pitch, width, height;
  };
  const Window windows[] = {{640, 640, 480}, {320, 320, 200}, {640, 333, 97}, {700, 68, 9}, {64, 2, 3}};
  for (int picture = 0; picture < 2; ++picture) {
    if (picture == 1) std::generate(sky_area->begin(), sky_area->end(), [&rng] { return uint8_t(rng()); });
    for (const Window& w : windows)
      for (int32_t roll : {0, 1, 100, 300, 511, 512, 700, 1024, 1500, 1948, 2047, int32_t(rng() % 2048)}) {
        SCOPED_TRACE(testing::Message() << "picture " << picture << " window " << w.width << "x" << w.height
                                        << " roll " << roll);
        view_heading = int32_t(rng() % 2048);
        view_horizon = int32_t(rng() % 401) - 200;
        view_centre_x = w.width / 2 + int32_t(rng() % 17) - 8;
        view_centre_y = w.height / 2;
        std::vector<uint8_t> plain(size_t(w.pitch) * size_t(w.height + 1), 77), by_runs = plain;
        for (bool runs : {false, true}) {
          raster_set_target(runs ? by_runs.data() : plain.data(), nullptr, w.pitch, w.width, w.height);
          wide_vectors = runs;
          draw_sky(roll);
        }
        wide_vectors = true;
        ASSERT_EQ(by_runs, plain);
      }
  }
}

TEST_F(LandscapeView, AWholeTurnOfRollIsNoRoll) {
  for (bool hi : {false, true}) {
    use_resolution(hi);
    view_slope_x = view_slope_y = 0;
    draw(Camera{kBayX, kBayY, 1000, 300, 0, 0});
    std::vector<uint8_t> level(frame(), frame() + frame_bytes());
    view_slope_x = view_slope_y = 0;
    draw(Camera{kBayX, kBayY, 1000, 300, 0, 2048});
    EXPECT_TRUE(std::equal(level.begin(), level.end(), frame())) << hi;
  }
}

// --- the anaglyph, through the frame presentation ---------------------------------------------
class AnaglyphView : public LandscapeTest {
 protected:
  void show(bool hi, bool hicolour) {
    pc::Config cfg;
    cfg.headless = true;
    cfg.vesa_hicolour = hicolour;
    cfg.drives['C'].host_dir = drive_c.string();
    cfg.cwd = "C:\\";
    pc::boot(cfg);
    display_info_buffer = pc::linear(uint32_t(pc::dos_alloc(16)) * 16);
    saved_bios_mode = 0;
    hicolour_stereo_active = 0;
    use_resolution(hi);
    set_game_video_mode();
    world->stereo_mode = 1;
    enter_stereo_mode();
    ASSERT_EQ(hicolour_stereo_active, hicolour ? 1 : 0);
    draw(Camera{kBayX, kBayY, 256, 300});
    present_frame();
  }
};

TEST_F(AnaglyphView, LeftEyeInTheStereoBufferRightEyeInTheWindow) {
  for (bool hi : {false, true}) {
    show(hi, true);
    EXPECT_EQ(eye_shift, 0);
    // The left eye was drawn last, its centre moved left by a fortieth of a line.
    EXPECT_EQ(view_centre_x, (hi ? 320 : 160) - (hi ? 16 : 8));
    EXPECT_FALSE(std::equal(frame(), frame() + frame_bytes(), stereo_area->data()));
  }
}

TEST_F(AnaglyphView, FramesOnTheDisplay) {
  struct Case {
    const char* name;
    bool hi, hicolour;
  } cases[] = {{"view_anaglyph_8bit_320", false, false}, {"view_anaglyph_hicolour_320", false, true}, {"view_anaglyph_hicolour_640", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(c.hi, c.hicolour);
    expect_golden_display(c.name);
  }
}

}  // namespace
}  // namespace landscape_test
}  // namespace flight
