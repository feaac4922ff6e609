/*
 * Checks the static animation table and the frame count per kind. Chosen rows must carry the
 * expected first sprite, world height, draw style and debug name, with width and kind still zero.
 * Every row must have a nonzero height and the DRAW_SCALED_ name prefix, and the row at
 * kAnimationRows must be an all-zero end marker.
 */
#include "flight/core/animation_table.h"

#include <gtest/gtest.h>

#include <cstring>

namespace flight {

namespace {

TEST(AnimationTable, RowsAsGiven) {
  struct Case {
    int row;
    int first_sprite, height, style;
    const char* name;
  } cases[] = {
      {0, 8, 250, 0, "DRAW_SCALED_ARCHER"},       {9, 127, 50, 2, "DRAW_SCALED_BLACK_SMOKE1"},
      {44, 0, 200, 0, "DRAW_SCALED_FLYER1"},      {78, 113, 150, 3, "DRAW_SCALED_STEAM1"},
      {104, 130, 60, 0, "DRAW_SCALED_WORM_BODY16"}, {105, 131, 50, 0, "DRAW_SCALED_MANA_GEM_01"},
      {168, 138, 400, 0, "DRAW_SCALED_MANA_GEM_08"}, {176, 164, 800, 0, "DRAW_SCALED_BALLOON_08"},
      {177, 165, 400, 0, "DRAW_SCALED_FLAG_01"},  {192, 173, 600, 0, "DRAW_SCALED_CRAB8"},
      {207, 232, 1500, 0, "DRAW_SCALED_BIG_DRAGON"}, {224, 286, 500, 3, "DRAW_SCALED_TELEPORT_RING2"},
      {235, 142, 400, 0, "DRAW_SCALED_FLAME8"},   {246, 337, 250, 0, "DRAW_SCALED_SKEL1"},
      {269, 448, 250, 0, "DRAW_SCALED_SKEL8_INIT"}, {280, 518, 150, 0, "DRAW_SCALED_BONUS_SPELL"},
      {284, 528, 150, 0, "DRAW_SCALED_RUBBER_HIT"},
  };
  for (const Case& c : cases) {
    const AnimationRow& r = animation_table[c.row];
    EXPECT_EQ(r.first_sprite, c.first_sprite) << c.row;
    EXPECT_EQ(r.world_height, c.height) << c.row;
    EXPECT_EQ(r.draw_style, c.style) << c.row;
    EXPECT_STREQ(r.debug_name, c.name);
    EXPECT_EQ(r.world_width, 0) << c.row;  // filled in from the texture file
    EXPECT_EQ(r.kind, 0) << c.row;
  }
  for (int i = 0; i < kAnimationRows; ++i) {
    EXPECT_NE(animation_table[i].world_height, 0) << i;
    EXPECT_EQ(std::strncmp(animation_table[i].debug_name, "DRAW_SCALED_", 12), 0) << i;
  }
  // The table holds one row past kAnimationRows; OR-ing its four numeric fields checks in one
  // comparison that all of them are zero.
  const AnimationRow& end = animation_table[kAnimationRows];
  EXPECT_EQ(end.first_sprite | end.world_width | end.world_height | end.kind, 0);
}

TEST(AnimationTable, FramesByKind) {
  struct Case {
    int kind, frames;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {16, 16}, {17, 1}, {21, 1}, {22, 2}, {36, 16}, {37, 1}, {255, 1}};
  // Kinds 2 and 16 give as many frames as their number, and 22 and 36 give the same counts 20
  // kinds on; 0, 1, 17, 21, 37 and 255 each give one frame.
  for (const Case& c : cases) EXPECT_EQ(animation_frame_count(c.kind), c.frames) << c.kind;
}

}  // namespace

}  // namespace flight
