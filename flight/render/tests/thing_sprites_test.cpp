// Thing sprites: the frame a kind and a facing choose, the near limit, fog,
// shadow rows and the style rules, the marks a drawn entry gets, the passes'
// placements and the turned box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "flight/core/geometry.h"
#include "flight/render/tests/thing_fixture.h"

namespace flight {
namespace landscape_test {
namespace {

TEST(ThingFrames, KindAndFacingChooseTheEntry) {
  struct Case {
    int kind, frame, heading, camera;
    uint32_t entry;
    bool mirrored;
  } cases[] = {
      {17, 0, 0, 0, 100, false},       // facing the camera's way: the first view
      {17, 0, 1024, 0, 107, true},     // turned by 8 sectors: the last view mirrored
      {17, 0, 384, 0, 103, false},     // d = 3
      {17, 0, 1920, 0, 100, true},     // d = 15
      {18, 0, 1536, 0, 112, false},    // 16 views, none mirrored
      {18, 0, 100, 1000, 108, false},  // d from the difference: (100 - 1000) >> 7 = -8, AND 15 = 8
      {19, 0, 512, 0, 102, false},     // V5[4] = 2
      {19, 0, 1152, 0, 103, true},     // V5[9] = 3
      {19, 0, 1920, 0, 100, true},     // V5[15] = 0
      {20, 0, 640, 0, 101, false},     // V3[5] = 1
      {20, 0, 1024, 0, 102, true},     // V3[8] = 2
      {20, 0, 1792, 0, 100, true},     // V3[14] = 0
      {0, 3, 1024, 0, 100, false},     // one frame, no views
      {1, 3, 1024, 0, 100, false},
      {21, 3, 1024, 0, 100, false},
      {2, 1, 1024, 0, 101, false},     // frames add the frame number
      {16, 15, 0, 0, 115, false},
      {22, 1, 512, 0, 101, false},
      {36, 9, 0, 0, 109, false},
  };
  for (const Case& c : cases) {
    AnimationRow row{};
    row.first_sprite = 100;
    row.kind = uint8_t(c.kind);
    Thing t{};
    t.heading = uint16_t(c.heading);
    t.frame = uint8_t(c.frame);
    const SpriteFrame f = choose_sprite_frame(row, t, c.camera);
    EXPECT_EQ(f.entry, c.entry) << "kind " << c.kind << " heading " << c.heading;
    EXPECT_EQ(f.mirrored, c.mirrored) << "kind " << c.kind << " heading " << c.heading;
  }
}

TEST(ThingFrames, FogLevelsAndDrawTypesByStyle) {
  struct Case {
    int64_t distance;
    int32_t level;
  } fog[] = {{0, 8192}, {3840, 8192}, {3841, 31 * 256}, {4000, 27 * 256}, {4800, 2 * 256}, {4863, 0}, {4864, 0}, {6000, 0}};
  for (const Case& c : fog) EXPECT_EQ(fog_level(c.distance * c.distance), c.level) << c.distance;
  struct Type {
    uint8_t style;
    int32_t level, type;
  } types[] = {{0, 8192, kDrawPlain}, {0, 6912, kDrawFogged},           {0, 0, kDrawFogged},
               {2, 8192, kDrawFaint}, {2, 6912, kDrawFaintFogged},      {3, 8192, kDrawTranslucent},
               {3, 0, kDrawTranslucentFogged}};
  for (const Type& t : types) EXPECT_EQ(sprite_draw_type(t.style, t.level), t.type) << int(t.style) << " " << t.level;
}

using ThingSprites = ThingTest;

constexpr uint16_t kX = 0x8080, kY = 0x8080;
constexpr int32_t kGround = 10 * 32;  // the flat map's height
constexpr int kRow = 83;             // a row of the table the tests dress as they need

void flat_ground() {
  std::fill(height_map, height_map + kMapCells, uint8_t(10));
  std::fill(cell_flag_map, cell_flag_map + kMapCells, uint8_t(kKindLand));
}

void dress_row(uint16_t first, uint16_t world_height, uint8_t kind, uint8_t style = 0) {
  AnimationRow& r = animation_table[kRow];
  r.first_sprite = first;
  r.world_height = world_height;
  r.kind = kind;
  r.draw_style = style;
}

TEST_F(ThingSprites, AThingMustBeMoreThan64Ahead) {
  flat_ground();
  use_entries({{image(8, {5, 5, 5, 5, 5, 5, 5, 5}), 0}});
  dress_row(0, 100, 1);
  for (int ahead : {63, 64, 65, 66}) {
    frame_area->fill(100);
    look_north(kX, kY, kGround + 50);
    Thing* t = thing_at_position(kRow, at(kX, kY - ahead, kGround));
    draw_cell_things(vertex_of(t));
    EXPECT_EQ(pixel(160, 99), ahead > 64 ? 5 : 100) << ahead;
    delete_thing(t);
  }
}

TEST_F(ThingSprites, FogShadowRowsAndStyleRules) {
  flat_ground();
  use_entries({{image(8, {5, 5, 5, 5, 5, 5, 5, 5}), 0}});
  struct Case {
    int32_t distance;
    uint8_t style, kind;
    uint8_t shadows, no_shadow_tile;
    int sprite_row;  // shade row of the sprite's plain texel, -2 faint, -3 translucent
    int shadow_row;  // -1: no shadow
  } cases[] = {
      {3000, 0, 1, 1, 0, -1, 40},   // unfogged: the texel itself; the shadow a quarter darker
      {4000, 0, 1, 1, 0, 27, 38},   // fogged sprite, its shadow fading
      {4800, 0, 1, 1, 0, 2, 32},    // almost gone in the fog, the shadow too
      {3000, 2, 1, 1, 0, -2, -1},   // faint rows cast no shadow
      {3000, 3, 1, 1, 0, -3, -1},   // nor do translucent ones
      {3000, 0, 22, 1, 0, -1, -1},  // screen-aligned frames cast none
      {3000, 0, 21, 1, 0, -1, 40},  // a kind 21 sprite casts a turned one
      {3000, 0, 1, 0, 0, -1, -1},   // shadows off
      {3000, 0, 1, 1, 1, -1, -1},   // a tile without shadows
  };
  const uint8_t bg = 100;
  for (const Case& c : cases) {
    frame_area->fill(bg);
    dress_row(0, 1000, c.kind, c.style);
    look_north(kX, kY, kGround + 500);
    view_shadows = c.shadows;
    Thing* t = thing_at_position(kRow, at(kX, kY - c.distance, kGround));
    draw_cell_things(vertex_of(t, c.no_shadow_tile));
    const int ground_y = 100 + 160 * 500 / c.distance;
    const uint8_t sprite = pixel(160, ground_y - 1);
    const uint8_t want = c.sprite_row == -1   ? 5
                         : c.sprite_row == -2 ? blend_table[5 * 256 + bg]
                         : c.sprite_row == -3 ? blend_table[bg * 256 + 5]
                                              : shade_table[c.sprite_row * 256 + 5];
    EXPECT_EQ(sprite, want) << c.distance << " style " << int(c.style) << " kind " << int(c.kind);
    const uint8_t shadow = pixel(160, ground_y + 2);
    EXPECT_EQ(shadow, c.shadow_row < 0 ? bg : shade_table[c.shadow_row * 256 + bg])
        << c.distance << " style " << int(c.style) << " kind " << int(c.kind);
    delete_thing(t);
  }
}

// The shadow lies below the thing's foot, a quarter of the sprite's height.
TEST_F(ThingSprites, AShadowIsAQuarterOfTheSpritesHeight) {
  flat_ground();
  use_entries({{image(8, {5, 5, 5, 5, 5, 5, 5, 5}), 0}});
  const uint8_t bg = 100, shade = shade_table[40 * 256 + bg];
  for (uint16_t world_height : {400, 1000, 1300, 2000}) {
    SCOPED_TRACE(world_height);
    frame_area->fill(bg);
    dress_row(0, world_height, 1);
    look_north(kX, kY, kGround + 500);
    Thing* t = thing_at_position(kRow, at(kX, kY - 3000, kGround));
    draw_cell_things(vertex_of(t));
    const int ground_y = 100 + 160 * 500 / 3000;
    int sprite_rows = 0, shadow_rows = 0;
    while (ground_y - 1 - sprite_rows >= 0 && pixel(160, ground_y - 1 - sprite_rows) == 5) ++sprite_rows;
    while (ground_y + shadow_rows < 200 && pixel(160, ground_y + shadow_rows) == shade) ++shadow_rows;
    EXPECT_GT(sprite_rows, 20);
    EXPECT_EQ(shadow_rows, sprite_rows / 4);
    delete_thing(t);
  }
}

TEST_F(ThingSprites, DrawnEntriesAreMarkedAndTheirGroupLastUsedThisTurn) {
  flat_ground();
  // Group 0 of three frames, group 3 of one.
  use_entries({{image(4, {1, 1, 1, 1}), 0},
               {image(4, {2, 2, 2, 2}), 0},
               {image(4, {3, 3, 3, 3}), 0},
               {image(4, {4, 4, 4, 4}), 3}});
  dress_row(0, 200, 3);
  frame_area->fill(100);
  look_north(kX, kY, kGround + 50);
  Thing* t = thing_at_position(kRow, at(kX, kY - 400, kGround));
  t->frame = 1;
  ASSERT_FALSE(tmap_handles[1]);
  draw_cell_things(vertex_of(t));
  EXPECT_EQ(pixel(160, 99), 2) << "frame 1 of the group";
  ASSERT_TRUE(tmap_handles[1]) << "loaded on demand with its group";
  EXPECT_EQ(tmap_last_use[1], 1234u) << "stamped by the load";
  tmap_frame_step();
  game_state->game_turn = 1300;
  draw_cell_things(vertex_of(t));
  EXPECT_TRUE(tmap_entry(1)->flags & kTmapDrawn);
  EXPECT_FALSE(tmap_entry(0)->flags & kTmapDrawn);
  EXPECT_FALSE(tmap_entry(2)->flags & kTmapDrawn);
  EXPECT_EQ(tmap_last_use[0], 1300u) << "the group's last use is the game turn";
  EXPECT_EQ(tmap_last_use[1], 1234u) << "kept at the group's first entry only";
  tmap_frame_step();
  EXPECT_FALSE(tmap_entry(1)->flags & kTmapDrawn) << "cleared by the frame step";
}

TEST_F(ThingSprites, AnEntryTheCacheCannotLoadIsSkipped) {
  flat_ground();
  // Entry 0 is bigger than the whole heap; entry 1 fits.
  use_entries({{image(100, Bytes(100, 7)), 0}, {image(8, {5, 5, 5, 5, 5, 5, 5, 5}), 1}}, 4096);
  AnimationRow& far_row = animation_table[kRow + 1];
  far_row.first_sprite = 0;
  far_row.world_height = 100;
  far_row.kind = 1;
  far_row.draw_style = 0;
  dress_row(1, 100, 1);
  frame_area->fill(100);
  look_north(kX, kY, kGround + 50);
  // Both in one cell's chain: the one that cannot be loaded first.
  Thing* ok = thing_at_position(kRow, at(kX + 8, kY - 300, kGround));
  Thing* missing = thing_at_position(kRow + 1, at(kX + 8, kY - 300, kGround));
  ASSERT_EQ(missing->cell_next, thing_index(ok));
  GridVertex v{};
  v.first_thing = thing_index(missing);
  draw_cell_things(v);
  EXPECT_FALSE(tmap_handles[0]);
  EXPECT_EQ(pixel(164, 99), 5) << "the next thing of the chain is drawn";
  // Entries past the file's and the table's end draw nothing either.
  dress_row(600, 100, 1);
  frame_area->fill(100);
  draw_cell_things(vertex_of(ok));
  EXPECT_EQ(pixel(164, 99), 100);
}

TEST_F(ThingSprites, AnEntryOfNoHeightOrWidthDrawsNothing) {
  flat_ground();
  use_entries({{Bytes{0, 1, 4, 0, 0, 0}, 0}, {Bytes{0, 1, 0, 0, 4, 0}, 1}});
  frame_area->fill(100);
  look_north(kX, kY, kGround + 50);
  for (uint16_t entry : {0, 1}) {
    dress_row(entry, 100, 1);
    Thing* t = thing_at_position(kRow, at(kX, kY - 300, kGround));
    draw_cell_things(vertex_of(t));
    draw_cell_things_mirrored(vertex_of(t));
    draw_cell_things_depth(vertex_of(t));
    delete_thing(t);
  }
  for (uint32_t i = 0; i < frame_bytes(); ++i) ASSERT_EQ(frame()[i], 100) << i;
}

TEST_F(ThingSprites, MirroredViewsReadTheirColumnsFromTheRight) {
  flat_ground();
  std::vector<Entry> views;
  for (int v = 0; v < 8; ++v) {
    Bytes e = {0, 17, 2, 0, 1, 0, uint8_t(10 + v), uint8_t(20 + v)};  // 2 x 1: left, right
    views.push_back({e, 0});
  }
  use_entries(views);
  dress_row(0, 100, 17);
  look_north(kX, kY, kGround + 50);
  Thing* t = thing_at_position(kRow, at(kX, kY - 200, kGround));
  struct Case {
    int heading;
    uint8_t left, right;
  } cases[] = {{0, 10, 20}, {384, 13, 23}, {1024, 27, 17}, {1920, 20, 10}};
  for (const Case& c : cases) {
    frame_area->fill(100);
    t->heading = uint16_t(c.heading);
    draw_cell_things(vertex_of(t));
    EXPECT_EQ(pixel(150, 90), c.left) << c.heading;
    EXPECT_EQ(pixel(170, 90), c.right) << c.heading;
  }
}

TEST_F(ThingSprites, ReflectionsHangUpsideDownAndTheStereogramDrawsOneDepth) {
  flat_ground();
  use_entries({{image(8, {1, 1, 1, 1, 2, 2, 2, 2}), 0}});
  dress_row(0, 100, 1, 3);
  // On the water plane, so that the thing and its reflection meet.
  look_north(kX, kY, 50);
  Thing* t = thing_at_position(kRow, at(kX, kY - 200, 0));
  const int y = 100 + 160 * 50 / 200;
  // Translucent over colour 0 keeps the sprite's colours recognisable.
  frame_area->fill(0);
  draw_cell_things_mirrored(vertex_of(t));
  EXPECT_EQ(pixel(160, y), blend_table[0 * 256 + 2]) << "the bottom row at the top";
  EXPECT_EQ(pixel(160, y + 45), blend_table[0 * 256 + 1]);
  EXPECT_EQ(pixel(160, y - 1), 0);

  frame_area->fill(64);
  draw_cell_things_depth(vertex_of(t));
  const uint8_t depth = uint8_t((200 * 350 + 2402304) >> 16);
  for (int row = y - 81; row < y; ++row) EXPECT_EQ(pixel(160, row), depth) << row;
  EXPECT_EQ(pixel(160, y), 64);
  // Hidden and not-drawn things are left out of every pass.
  for (uint32_t flag : {kThingNotDrawn, kThingHidden}) {
    t->flags = t->flags | flag;
    frame_area->fill(64);
    draw_cell_things_depth(vertex_of(t));
    draw_cell_things(vertex_of(t));
    EXPECT_EQ(pixel(160, 110), 64);
    t->flags = t->flags & ~flag;
  }
}

TEST_F(ThingSprites, TheMainPassCallsTheHookForEveryThingItConsiders) {
  flat_ground();
  use_entries({{image(8, {5, 5, 5, 5, 5, 5, 5, 5}), 0}});
  dress_row(0, 100, 1);
  look_north(kX, kY, kGround + 50);
  Thing* a = thing_at_position(kRow, at(kX, kY - 200, kGround));
  Thing* b = thing_at_position(kRow, at(kX, kY - 200, kGround));
  static int calls;
  calls = 0;
  on_thing_drawn = [](Thing*) { ++calls; };
  GridVertex v{};
  v.first_thing = thing_index(b);
  ASSERT_EQ(b->cell_next, thing_index(a));
  draw_cell_things(v);
  EXPECT_EQ(calls, 2);
  draw_cell_things_mirrored(v);
  draw_cell_things_depth(v);
  EXPECT_EQ(calls, 2) << "the main pass only";
  // A chain link past the slots ends the chain.
  a->cell_next = 1000;
  draw_cell_things(v);
  EXPECT_EQ(calls, 4);
}

// Every screen line crosses a turned box in one run: no holes inside it.
TEST_F(ThingSprites, TurnedSpritesCoverTheirBoxWithoutGaps) {
  Bytes texels(40 * 30, 9);
  scaled_sprite = ScaledSprite{};
  scaled_sprite.texture_width = 40;
  scaled_sprite.texture_height = 30;
  scaled_sprite.pixels = texels.data();
  scaled_sprite.width = 60;
  scaled_sprite.height = 40;
  scaled_sprite.anchor_x = 160;
  scaled_sprite.anchor_y = 100;
  scaled_sprite.draw_type = kDrawPlain;
  for (int roll : {0, 100, 256, 700, 1024, 1900}) {
    raster_set_target(frame(), nullptr, 320, 320, 200);
    view_roll_sin = sin_of(roll);
    view_roll_cos = cos_of(roll);
    build_roll_tables((-roll) & kAngleMask);
    frame_area->fill(0);
    draw_scaled_sprite(kPlaceUpright);
    int count = 0;
    for (int y = 0; y < 200; ++y) {
      int first = -1, last = -1, n = 0;
      for (int x = 0; x < 320; ++x)
        if (pixel(x, y)) {
          if (first < 0) first = x;
          last = x;
          ++n;
        }
      if (n) {
        EXPECT_EQ(n, last - first + 1) << "roll " << roll << " line " << y;
      }
      count += n;
    }
    EXPECT_NEAR(count, 60 * 40, 60 + 40) << "roll " << roll;
    // The anchor stays the middle of the bottom edge.
    EXPECT_EQ(pixel(160 - ((40 * view_roll_sin) >> 17), 100 - ((40 * view_roll_cos) >> 17)), 9) << roll;
  }
}

// Every pixel of a turned box by the rule itself: the target pixel turned
// back by the roll lands at box position (p, q) in 16.16; inside the box it
// takes the texel there (nought leaves the pixel), outside it is left. Noise
// sprites, mirrored or not, of sizes from a few pixels to more than the
// screen, at many rolls and places, some partly or wholly off the screen.
TEST_F(ThingSprites, TurnedSpritesTakeTheTexelEachPixelTurnsBackTo) {
  std::mt19937 rng(61);
  std::vector<uint8_t> texels;
  struct Case {
    int texture_width, texture_height, width, height, anchor_x, anchor_y;
  } cases[] = {{16, 16, 16, 16, 160, 100},  {40, 30, 60, 40, 160, 100},  {40, 30, 13, 9, 20, 190},
               {-32, 20, 90, 70, 300, 40},  {8, 64, 250, 400, 160, 300}, {64, 64, 700, 500, 100, 150},
               {24, 24, 37, 51, -10, 5},    {-24, 24, 37, 51, 330, 210}, {30, 12, 3, 2, 160, 100}};
  for (int32_t roll : {1, 37, 100, 300, 511, 512, 700, 1024, 1300, 1536, 1900, 2047}) {
    view_roll_sin = sine_table[roll];
    view_roll_cos = sine_table[(roll + 512) & kAngleMask];
    build_roll_tables((-roll) & kAngleMask);
    const int64_t rs = view_roll_sin, rc = view_roll_cos;
    // How far the box's edges move for one screen column and one line.
    const int64_t turn_s = sin_of(-roll), turn_c = cos_of(-roll);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "roll " << roll << ", box " << c.width << " x " << c.height);
      const int tw = std::abs(c.texture_width), th = c.texture_height;
      texels.resize(size_t(tw * th));
      for (uint8_t& t : texels) t = rng() % 4 == 0 ? 0 : uint8_t(1 + rng() % 255);
      scaled_sprite = ScaledSprite{};
      scaled_sprite.texture_width = c.texture_width;
      scaled_sprite.texture_height = th;
      scaled_sprite.pixels = texels.data();
      scaled_sprite.width = c.width;
      scaled_sprite.height = c.height;
      scaled_sprite.anchor_x = c.anchor_x;
      scaled_sprite.anchor_y = c.anchor_y;
      scaled_sprite.draw_type = kDrawPlain;
      raster_set_target(frame(), nullptr, 320, 320, 200);
      for (int i = 0; i < 320 * 200; ++i) frame()[i] = uint8_t(i * 7);
      draw_scaled_sprite(kPlaceUpright);
      // The box's top-left corner for an upright thing: the anchor is the
      // middle of its bottom edge.
      const int64_t cx = c.anchor_x - ((c.height * rs + (c.width * rc) / 2) >> 16);
      const int64_t cy = c.anchor_y - ((c.height * rc - (c.width * rs) / 2) >> 16);
      const int64_t du = (int64_t(tw) << 16) / c.width, dv = (int64_t(th) << 16) / c.height;
      int wrong = 0;
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
          const int64_t p = (x - cx) * turn_c + (y - cy) * turn_s, q = -(x - cx) * turn_s + (y - cy) * turn_c;
          uint8_t want = uint8_t((y * 320 + x) * 7);
          if (p >= 0 && q >= 0 && p < (int64_t(c.width) << 16) && q < (int64_t(c.height) << 16)) {
            int64_t column = std::min<int64_t>(((p >> 16) * du) >> 16, tw - 1);
            if (c.texture_width < 0) column = tw - 1 - column;
            const int64_t row = std::min<int64_t>(((q >> 16) * dv) >> 16, th - 1);
            if (const uint8_t t = texels[size_t(row * tw + column)]) want = t;
          }
          if (pixel(x, y) != want && ++wrong <= 3) ADD_FAILURE() << "pixel " << x << "," << y;
        }
      EXPECT_EQ(wrong, 0);
    }
  }
}

}  // namespace
}  // namespace landscape_test
}  // namespace flight
