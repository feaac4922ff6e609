// The terrain map and its marks: turned by the heading, wrapping across the
// map's edge, cut to the radar's disc, rivals' balloons only while revealed,
// the centre cross.
#include <algorithm>
#include <cstring>
#include <string>

#include "flight/frontend/map_page.h"
#include "flight/frontend/tests/hud_fixture.h"
#include "flight/render/drawing_tables.h"

namespace flight {
namespace hud_test {
namespace {

// Fixture for the map tests: a world emptied down to the wizard, and one helper that draws both
// map layers.
class MapPage : public HudTest {
 protected:
  // Only the local wizard stays, with no castle, so that the marks of the
  // case stand alone.
  void empty_world() {
    // Slot 0 is skipped, and every later slot that is not the wizard gets class 0.
    for (int i = 1; i < kThingSlots; ++i)
      if (thing_at(i) != wizard) world->things[i].thing_class = 0;
    local_player().wizard_control.castle = 0;
    // The whole spell_by_model array is zeroed byte by byte.
    std::memset(local_player().wizard_control.spell_by_model, 0, sizeof local_player().wizard_control.spell_by_model);
  }
  // The terrain is drawn first and the things over it, with the same centre, size and heading.
  // Only the terrain pass gets `square`; the things pass always gets 0.
  static void draw_map(uint16_t cx, uint16_t cy, int heading, int size, int square) {
    draw_terrain_map(0, 0, cx, cy, int16_t(size), int16_t(size), heading, 256, 0, square);
    draw_map_things(0, 0, cx, cy, int16_t(size), int16_t(size), heading, 256, 0, 0);
  }
};

TEST_F(MapPage, TheHeadingPointsUp) {
  empty_world();
  // One cell is 256 units, so this spell lies 16 cells, and so 16 pixels, straight above the
  // camera.
  make(kClassSpell, 7, 22, at(kCameraX, kCameraY - 16 * 256));  // 16 cells north
  const uint8_t red = colour_lookup[3840];
  const struct {
    int heading, x, y;
  } cases[] = {{0, 64, 48}, {512, 48, 64}, {1024, 64, 80}, {1536, 80, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE("heading " + std::to_string(c.heading));
    draw_map(kCameraX, kCameraY, c.heading, 128, 1);
    EXPECT_EQ(pixel(c.x, c.y), red);
    // There is exactly one red pixel, so the mark is a single pixel and no other pixel is red.
    EXPECT_EQ(count_colour(red, 0, 0, 128, 128), 1);
  }
}

TEST_F(MapPage, TheMapWrapsAcrossItsEdge) {
  empty_world();
  // The camera on cell 0 of its row: the cell one to the left is cell 255.
  const uint16_t cx = 0x0080, cy = 0x8080;
  // Cell 254 is two columns left across the edge, and the row is 129. Traced, the mark lands at
  // pixel (64 - 2, 64 + 1) = (62, 65).
  make(kClassSpell, 7, 22, at(0xFE80, cy + 256));
  draw_map(cx, cy, 0, 128, 1);
  EXPECT_EQ(pixel(62, 65), colour_lookup[3840]) << "a lying spell two cells across the edge";
  // A cell is indexed as row * 256 + column. Its colour is its tile colour, picked out of the
  // shade_table block for that cell's shade.
  auto map_colour = [](int cell) { return shade_table[cell_shade_map[cell] * 256 + tile_colours[terrain_type_map[cell]]]; };
  // Off the centre cross's row and column.
  EXPECT_EQ(pixel(62, 66), map_colour(130 * 256 + 254));
  EXPECT_EQ(pixel(65, 62), map_colour(126 * 256 + 1));
  // Pixel x 10 is 54 columns left of the centre, which wraps to column 202. Pixel y 70 is 6 rows
  // down.
  EXPECT_EQ(pixel(10, 70), map_colour(((cy >> 8) + 6) * 256 + (256 - 54)));
}

TEST_F(MapPage, MarksJustOutsideTheRadarDiscAreLeftOut) {
  const uint8_t red = colour_lookup[3840];
  const struct {
    int cells;  // down and right of the centre
    bool drawn;
  } cases[] = {{36, true}, {44, true}, {46, false}, {60, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cells) + " cells");
    empty_world();
    make(kClassSpell, 7, 22, at(kCameraX + c.cells * 256, kCameraY + c.cells * 256));
    // The frame is cleared before each draw, so a red pixel left by an earlier case cannot pass as
    // a mark.
    landscape_test::frame_area->fill(0);
    draw_map(kCameraX, kCameraY, 0, 128, 0);
    EXPECT_EQ(pixel(64 + c.cells, 64 + c.cells) == red, c.drawn);
  }
}

TEST_F(MapPage, RivalsBalloonsOnlyWhileRevealingCastlesAlways) {
  // Maps a thing to its pixel in the 382-wide window, whose centre is 191, at one pixel per cell.
  // The difference is taken in 16 bits so that it wraps. For example, the balloon 0x0C00 left of
  // the camera gives x = 191 - 12 = 179.
  auto place = [](const Thing* t, int* x, int* y) {
    *x = 191 + int16_t(uint16_t(t->pos.x) - kCameraX) / 256;
    *y = 191 + int16_t(uint16_t(t->pos.y) - kCameraY) / 256;
  };
  const uint8_t rival_colour = player_colours[1][0];
  // Clear of the rival's castle.
  rival_balloon->pos.x = uint16_t(kCameraX - 0x0C00);
  rival_balloon->pos.y = uint16_t(kCameraY - 0x1400);
  for (int reveal : {0, 40}) {
    SCOPED_TRACE("reveal " + std::to_string(reveal));
    spells[1]->countdown = int16_t(reveal);
    draw_map(kCameraX, kCameraY, 0, 382, 1);
    int x, y;
    place(rival_castle, &x, &y);
    EXPECT_GT(count_colour(rival_colour, x, y - 10, x + 10, y), 0) << "the rival's castle";
    place(rival_balloon, &x, &y);
    // The balloon's box must hold the rival's colour exactly when the reveal countdown is nonzero.
    EXPECT_EQ(count_colour(rival_colour, x - 4, y - 10, x + 4, y) > 0, reveal != 0) << "the rival's balloon";
    place(balloons[0], &x, &y);
    EXPECT_GT(count_colour(player_colours[0][0], x - 4, y - 10, x + 4, y), 0) << "one's own balloon";
  }
}

TEST_F(MapPage, TheCrossArmsGrowWithTheWindow) {
  empty_world();
  world->players[0].wizard = 0;
  const struct {
    int size, arm;
  } cases[] = {{382, 31}, {128, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    draw_terrain_map(0, 0, kCameraX, kCameraY, int16_t(c.size), int16_t(c.size), 0, 256, 0, 1);
    // This snapshot is taken after the terrain pass, so every pixel that changes later comes from
    // the things pass.
    std::vector<uint8_t> before(frame(), frame() + frame_bytes());
    draw_map_things(0, 0, kCameraX, kCameraY, int16_t(c.size), int16_t(c.size), 0, 256, 0, 0);
    // For a size of 128 the cross centre is column 63, row 64.
    const int cy = c.size / 2, cx = c.size / 2 - 1;
    int left = 0, right = 0;
    // Counts the changed pixels running outward from the centre, without the centre itself. The
    // run stops at the first unchanged pixel.
    for (int x = cx - 1; x >= 0 && frame()[cy * 640 + x] != before[size_t(cy * 640 + x)]; --x) ++left;
    for (int x = cx + 1; x < c.size && frame()[cy * 640 + x] != before[size_t(cy * 640 + x)]; ++x) ++right;
    EXPECT_EQ(left, c.arm);
    EXPECT_EQ(right, c.arm);
  }
}

}  // namespace
}  // namespace hud_test
}  // namespace flight
