// CONFIG.DAT, the text screen and the fatal message boxes.
#include "platform/devices/vga.h"
#include "puzzle/main_loop.h"
#include "puzzle/tests/puzzle_fixture.h"

namespace ztxb_test {
namespace {

class MainLoopTest : public PuzzleTest {
 protected:
  // Text memory holds two bytes per cell, the character and then its attribute, at 80 cells per
  // row, so a cell is at (row × 80 + column) × 2.
  std::string text_row(int row, int column, int length) {
    std::string s;
    for (int i = 0; i < length; ++i) s += char(pc::vga().text()[(row * 80 + column + i) * 2]);
    return s;
  }
  uint8_t attribute(int row, int column) { return pc::vga().text()[(row * 80 + column) * 2 + 1]; }
};

TEST_F(MainLoopTest, ConfigurationIsReadIntoTheWorkingValuesAndWrittenBackFromThem) {
  ztxb_data::Config c;
  c.music_on = 0;
  c.fm_port = 0x380;
  c.music_volume = 0x8000;
  c.effects_volume = 0x4000;
  c.camera_step = 200;
  c.creatures_shown = 0;
  c.help_line = 1;
  put("CONFIG.DAT", ztxb_data::config_dat(c));
  ztxb::read_config(&state().config);
  EXPECT_EQ(state().music_volume, 0x8000);
  EXPECT_EQ(state().effects_volume, 0x4000);
  EXPECT_EQ(state().camera_step, 200);
  // In these tests the distance step is the camera step × 4 / 25 × 65536: 200 gives 32 × 65536.
  EXPECT_EQ(state().distance_step, 32 * 65536);
  EXPECT_EQ(state().creatures_shown, 0);
  EXPECT_EQ(state().help_line, 1);
  // The game changes its working values; fields 0 .. 5 stay as read.
  state().music_volume = 0x10000;
  state().camera_step = 25;
  state().ground_view = 0;
  ztxb::write_config(&state().config);
  c.music_volume = 0x10000;
  c.camera_step = 25;
  c.ground_view = 0;
  EXPECT_EQ(get("CONFIG.DAT"), ztxb_data::config_dat(c));
  // No CONFIG.TMP may be left behind after the write.
  EXPECT_FALSE(exists("CONFIG.TMP"));
}

// Camera steps of 0 and 4000 become 100, with the distance for 100; a volume of 0x20000 is held to
// 0x10000 and one of −5 to 0.
TEST_F(MainLoopTest, DistanceStepsFollowTheCameraStepAndOddValuesAreHeldToSaneOnes) {
  struct Case {
    uint16_t step;
    int32_t volume;
    int working_step;
    int32_t distance, working_volume;
  } cases[] = {
      {25, 0, 25, 4 * 65536, 0},          {50, 0x10000, 50, 8 * 65536, 0x10000},
      {100, 0x8000, 100, 16 * 65536, 0x8000}, {0, 0x20000, 100, 16 * 65536, 0x10000},
      {4000, -5, 100, 16 * 65536, 0},
  };
  for (const Case& k : cases) {
    ztxb_data::Config c;
    c.camera_step = k.step;
    c.music_volume = k.volume;
    put("CONFIG.DAT", ztxb_data::config_dat(c));
    ztxb::read_config(&state().config);
    EXPECT_EQ(state().camera_step, k.working_step) << k.step;
    EXPECT_EQ(state().distance_step, k.distance) << k.step;
    EXPECT_EQ(state().music_volume, k.working_volume) << k.volume;
  }
}

TEST_F(MainLoopTest, AShortConfigurationIsUsedAsFarAsItGoes) {
  state().config.camera_step = 50;
  Bytes full = ztxb_data::config_dat();
  // Only 10 bytes: the FM port comes from the file, while the camera step lies beyond the cut and
  // keeps the 50 set before the read.
  put("CONFIG.DAT", Bytes(full.begin(), full.begin() + 10));
  ztxb::read_config(&state().config);
  EXPECT_EQ(state().config.fm_port, 0x388);
  EXPECT_EQ(state().camera_step, 50);
}

TEST_F(MainLoopTest, WithoutConfigurationTheSetUpProgramIsAskedForAndTheGameEnds) {
  std::filesystem::remove(root / "CONFIG.DAT");
  // With no CONFIG.DAT, the game ends with code 1 and leaves the screen in text mode.
  EXPECT_EQ(exit_code([this] { ztxb::read_config(&state().config); }), 1);
  EXPECT_EQ(pc::vga().kind(), pc::VideoKind::Text);
}

TEST_F(MainLoopTest, TextPutWritesEachCharacterWithItsAttribute) {
  ztxb::text_put("Zentrix", 3, 4, 0x4E);
  EXPECT_EQ(text_row(4, 3, 7), "Zentrix");
  EXPECT_EQ(attribute(4, 3), 0x4E);
  EXPECT_EQ(attribute(4, 9), 0x4E);
  // Seven characters from column 3 cover columns 3 to 9, so column 10 keeps its old attribute.
  EXPECT_NE(attribute(4, 10), 0x4E);
}

TEST_F(MainLoopTest, TheOutOfMemoryBoxIsFramedAndEndsWithCode69) {
  EXPECT_EQ(exit_code([] { ztxb::out_of_memory_exit(); }), 69);
  // The box covers 41 columns from column 20 to 60: a top row of 0xDF cells, a bottom row of 0xDC
  // cells at row 18, and a blank row 19 under it.
  EXPECT_EQ(text_row(6, 20, 41), std::string(41, char(0xDF)));
  EXPECT_EQ(attribute(6, 20), 0x40);
  EXPECT_EQ(text_row(7, 20, 41), "Zentrix!" + std::string(33, ' '));
  EXPECT_EQ(attribute(7, 60), 0x4E);
  EXPECT_EQ(text_row(8, 20, 41), "     Has run out of available memory     ");
  EXPECT_EQ(attribute(15, 20), 0x4B);
  EXPECT_EQ(text_row(17, 20, 41), "   run SETUP and enable Virtual Memory   ");
  EXPECT_EQ(text_row(18, 20, 41), std::string(41, char(0xDC)));
  EXPECT_EQ(text_row(19, 20, 41), std::string(41, ' '));
  // Row 24 keeps attribute 0x0F outside the box.
  EXPECT_EQ(attribute(24, 0), 0x0F);
}

TEST_F(MainLoopTest, AnAllocationThatFailsEndsInTheOutOfMemoryBox) {
  // A request of 1 << 30 bytes fails, and checked_malloc ends the game in the same box with code
  // 69.
  EXPECT_EQ(exit_code([] { ztxb::checked_malloc(size_t(1) << 30); }), 69);
  EXPECT_EQ(text_row(8, 20, 41), "     Has run out of available memory     ");
}

}  // namespace
}  // namespace ztxb_test
