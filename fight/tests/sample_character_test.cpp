// The sample characters carry every action, frame, sprite and computer script
// that a round can reach, in the layout the engine reads from their pictures.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "tools/kelvar/kelvar_data.h"

namespace kelvar {
namespace {

using kelvar_data::Picture;

// The result is actions 1 to 45 without 36, plus 60, 90 and 97, which makes 47 actions.
std::vector<int> actions_reachable() {
  std::vector<int> a;
  for (int i = 1; i <= 45; ++i)
    if (i != 36) a.push_back(i);
  for (int i : {60, 90, 97}) a.push_back(i);
  return a;
}

// The frame codes of an action, up to its end code.
std::vector<int> frames_of(Picture& t, int action) {
  std::vector<int> f;
  // Reads the action's column from row 21, the row where TableBuilder::action starts. It stops at
  // end code 254 or at row 190. It gives an empty list when row 21 already holds 254.
  for (int row = 21; row < 190 && t.at(action, row) != 254; ++row) f.push_back(t.at(action, row));
  return f;
}

TEST(SampleCharacter, EveryReachableActionEndsAndItsFramesAndSpritesExist) {
  for (int design = 0; design < 2; ++design) {
    SCOPED_TRACE(design);
    Picture t = kelvar_data::character_table(design);
    std::vector<Picture> sprites = kelvar_data::character_sprites(design);
    // Sprite 52 is checked even though it comes from no frame.
    std::set<int> used_sprites = {52};
    for (int a : actions_reachable()) {
      std::vector<int> f = frames_of(t, a);
      ASSERT_FALSE(f.empty()) << "action " << a;
      // Without an end code the loop stops at row 190 with 169 codes, and 21 + 169 = 190 fails
      // this check.
      ASSERT_LT(21 + int(f.size()), 190) << "action " << a << " has no end code";
      for (int code : f) {
        ASSERT_NE(code, 0) << "action " << a;
        // A frame's fields are rows 11 to 17 of its code's column: 11 is the sprite, 13 the
        // vertical step plus 128, 16 the class and 17 the attack.
        int sprite = t.at(code, 11);
        ASSERT_GT(sprite, 0) << "frame " << code;
        used_sprites.insert(sprite);
        int cls = t.at(code, 16), attack = t.at(code, 17);
        EXPECT_TRUE(cls >= 3 && cls <= 7) << "frame " << code;
        EXPECT_TRUE(attack >= 1 && attack <= 8) << "frame " << code;
      }
    }
    for (int s : used_sprites) {
      ASSERT_LT(size_t(s), sprites.size());
      EXPECT_GT(sprites[size_t(s)].width, 0) << "sprite " << s;
      EXPECT_NE(t.at(s, 1), 0) << "sprite " << s << " has no drawing offset";
    }
    // Row 190, column 1 lies outside every special sequence, which start at column 2.
    EXPECT_EQ(t.at(1, 190), 140);
  }
}

TEST(SampleCharacter, JumpsClimbAndLandOnFrameOneAndAirAttacksLandFromTheirFourthFrame) {
  Picture t = kelvar_data::character_table(0);
  for (int a : {1, 4, 8}) {
    std::vector<int> f = frames_of(t, a);
    ASSERT_EQ(f.back(), 1);
    int dy = 0;
    // Every frame except the last must be above 1. The vertical steps must add up to zero, so the
    // fighter lands at the height it started from. For example, -3, -3, +3, +3 sums to 0.
    for (size_t i = 0; i + 1 < f.size(); ++i) {
      EXPECT_GT(f[i], 1);
      dy += t.at(f[i], 13) - 128;
    }
    EXPECT_EQ(dy, 0) << "jump " << a;
  }
  // Taken at the jump's 8th step, after seven of its frames; entered at step 4.
  std::vector<int> jump = frames_of(t, 1);
  int up = 0;
  // These are the first seven steps of the jump. The air attack's frames from its fourth on must
  // cancel them.
  for (int i = 0; i < 7; ++i) up += t.at(jump[size_t(i)], 13) - 128;
  for (int a : {38, 39}) {
    std::vector<int> f = frames_of(t, a);
    int down = 0;
    for (size_t i = 3; i < f.size(); ++i) down += t.at(f[i], 13) - 128;
    EXPECT_EQ(up + down, 0) << a;
  }
}

TEST(SampleCharacter, AllComputerScriptsAndSpecialSequencesArePresent) {
  Picture t = kelvar_data::character_table(1);
  std::set<int> known;
  for (int a : actions_reachable()) known.insert(a);
  // Scripts 100–118, 120–138 and 140–158 each hold 19 entries. Every entry must be a reachable
  // action.
  for (int base : {100, 120, 140})
    for (int s = base; s < base + 19; ++s) {
      std::vector<int> f = frames_of(t, s);
      ASSERT_FALSE(f.empty()) << "script " << s;
      for (int code : f) EXPECT_TRUE(known.count(code)) << "script " << s << " plays " << code;
    }
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 4; ++j) {
      // Sequence i + 1 uses columns 4i + 2 to 4i + 5 of row 190, the layout TableBuilder::sequence
      // writes with 4(i − 1) + 2.
      int code = t.at(4 * i + j + 2, 190);
      EXPECT_TRUE(code >= 1 && code <= 29) << "sequence " << i + 1;
    }
}

}  // namespace
}  // namespace kelvar
