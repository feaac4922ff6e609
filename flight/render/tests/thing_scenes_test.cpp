// Things placed by hand on the first sample level's shore, drawn from the
// sample texture file in both resolutions, level and rolled: pinned by
// digest after a look at each frame.
#include <gtest/gtest.h>

#include "flight/core/geometry.h"
#include "flight/render/tests/thing_fixture.h"

namespace flight {
namespace landscape_test {
namespace {

constexpr uint16_t kShoreX = 0xC880, kShoreY = 0xA580;
constexpr int32_t kHeading = 1792;

class ThingScenes : public ThingTest {
 protected:
  void SetUp() override {
    ThingTest::SetUp();
    std::vector<uint8_t> dat, tab;
    sample_tmap_files(&dat, &tab);
    use_textures(dat, tab);
    tmap_init_animation_sizes();
    tmap_open_file();
  }

  // A thing `ahead` units in front of the camera and `right` to its side,
  // `above` over the ground, facing `heading`.
  Thing* place(int row, int32_t ahead, int32_t right, int32_t above, int heading, int frame = 0) {
    const int32_t s = sin_of(kHeading), c = cos_of(kHeading);
    const uint16_t x = uint16_t(kShoreX + ((ahead * s + right * c) >> 16));
    const uint16_t y = uint16_t(kShoreY + ((-ahead * c + right * s) >> 16));
    Thing* t = thing_at_position(row, at(x, y, terrain_height_at(x, y) + above));
    t->heading = uint16_t(heading);
    t->frame = uint8_t(frame);
    return t;
  }

  void lay_out_scene() {
    place(83, 2300, -900, 0, 0);                  // trees
    place(84, 2700, -1300, 0, 0);
    place(83, 3100, -500, 0, 0);
    place(60, 2000, 900, 0, 0);                   // palms
    place(61, 2200, 1200, 0, 0);
    place(177, 2900, 450, 0, 0);                  // a castle with its flag
    place(169, 2900, 1100, 450, 0);               // a balloon in the air
    place(40, 1500, -500, 300, kHeading + 300);   // a dragon turned to the right
    place(47, 1900, -1300, 600, kHeading + 1024);   // a griffon toward the camera
    place(85, 1300, 450, 0, kHeading + 700);      // a troll
    place(0, 1100, -250, 0, kHeading + 1400);     // an archer
    place(44, 1000, 80, 300, kHeading);           // a wizard flying away
    place(42, 1600, 0, 300, 0);                   // a fireball (screen-aligned)
    place(7, 2500, 500, 250, 0, 6);               // an explosion, frame 6
    place(70, 2100, -150, 200, 0);                // smoke, faint
    place(78, 1700, 700, 150, 0);                 // steam, translucent
    place(83, 4500, -1100, 0, 0);                 // a tree deep in the fog
  }
};

TEST_F(ThingScenes, HandPlacedThingsOnTheShore) {
  lay_out_scene();
  struct Shot {
    const char* name;
    bool hi;
    int32_t roll;
  } shots[] = {{"things_320_roll0", false, 0},
               {"things_320_roll100", false, 100},
               {"things_640_roll0", true, 0},
               {"things_640_roll100", true, 100}};
  for (const Shot& s : shots) {
    use_resolution(s.hi);
    frame_area->fill(0);
    game_state->game_turn = 4321;
    draw(Camera{kShoreX, kShoreY, kHeading, 1100, 70, s.roll});
    expect_golden_frame(s.name);
    // What was drawn is marked for the cache: the tree's entry, one view of
    // the dragon's group, and the group's last use.
    EXPECT_TRUE(tmap_entry(140)->flags & kTmapDrawn) << s.name;
    EXPECT_EQ(tmap_last_use[140], 4321u) << s.name;
    EXPECT_EQ(tmap_last_use[54], 4321u) << s.name;
    tmap_frame_step();
  }
}

}  // namespace
}  // namespace landscape_test
}  // namespace flight
