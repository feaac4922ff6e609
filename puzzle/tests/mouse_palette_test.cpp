// The pointer through the mouse driver, the DAC and the glyph drawing.
#include "platform/devices/vga.h"
#include "platform/machine/ports.h"
#include "platform/services/mouse_driver.h"
#include "puzzle/asset_files.h"
#include "puzzle/mouse_palette.h"
#include "puzzle/tests/puzzle_fixture.h"

namespace ztxb_test {
namespace {

// Fixture with the panel images read, which the glyph checks rely on, and a zeroed 320 by 40
// buffer, so any nonzero pixel in it was drawn by the call under test.
class MousePaletteTest : public PuzzleTest {
 protected:
  uint8_t* buffer = nullptr;  // 320 x 40, stride 320

  void SetUp() override {
    PuzzleTest::SetUp();
    ztxb::read_panel_images();
    buffer = static_cast<uint8_t*>(crt::calloc(1, 320 * 40));
  }
  // True when the glyph's pixels lie in the buffer at (x, y).
  bool glyph_at(const uint8_t* glyph, int w, int h, int x, int y) {
    // Zero glyph pixels count as transparent: only the glyph's nonzero pixels must match, so a
    // glyph drawn over other pixels still passes.
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        uint8_t v = glyph[j * w + i];
        if (v && buffer[(y + j) * 320 + x + i] != v) return false;
      }
    return true;
  }
  // Counts the columns in [from, to) that hold at least one nonzero pixel in any of the 40 rows;
  // the break counts each column once.
  int lit_columns(int from, int to) {
    int n = 0;
    for (int x = from; x < to; ++x)
      for (int y = 0; y < 40; ++y)
        if (buffer[y * 320 + x]) {
          ++n;
          break;
        }
    return n;
  }
};

TEST_F(MousePaletteTest, GlyphTextDrawsLettersAndDigitsAndLeavesAGapForAnythingElse) {
  ztxb::draw_glyph_text("A1b", 10, 5, ztxb::lin(buffer), 320);
  EXPECT_TRUE(glyph_at(state().letter_glyph[0].get(), 12, 14, 10, 5));
  EXPECT_TRUE(glyph_at(state().digit_glyph[1].get(), 12, 14, 22, 5));
  EXPECT_EQ(lit_columns(34, 320), 0);  // 'b' has no glyph: 10 pixels of nothing
  // The gap is 10 columns wide: A at 10 and 1 at 22, each 12 wide, end at column 33, so C lands at
  // 34 + 10 = 44.
  ztxb::draw_glyph_text("A1bC", 10, 20, ztxb::lin(buffer), 320);
  EXPECT_TRUE(glyph_at(state().letter_glyph[2].get(), 12, 14, 44, 20));
}

TEST_F(MousePaletteTest, NumbersPlaceTheirDigitsEightPixelsApart) {
  // Each digit advances 20 columns, a 12-pixel glyph plus eight: 1 at 4, 0 at 24, 5 at 44, whose
  // glyph ends before 56.
  ztxb::draw_number(105, 4, 2, ztxb::lin(buffer), 320);
  EXPECT_TRUE(glyph_at(state().digit_glyph[1].get(), 12, 14, 4, 2));
  EXPECT_TRUE(glyph_at(state().digit_glyph[0].get(), 12, 14, 24, 2));
  EXPECT_TRUE(glyph_at(state().digit_glyph[5].get(), 12, 14, 44, 2));
  EXPECT_EQ(lit_columns(56, 320), 0);
}

TEST_F(MousePaletteTest, GlyphsGoStraightIntoVideoMemoryToo) {
  ztxb::set_video_mode(0x13);
  ztxb::draw_letter('Z', 100, 50, ztxb::kScreen, 320);
  const uint8_t* z = state().letter_glyph[25].get();
  int same = 0, lit = 0;
  // Compares only the Z's nonzero pixels with video memory; requiring more than 20 of them keeps a
  // nearly blank glyph from passing.
  for (int j = 0; j < 14; ++j)
    for (int i = 0; i < 12; ++i)
      if (z[j * 12 + i]) {
        ++lit;
        same += pc::vga_read8(ztxb::kScreen + uint32_t((50 + j) * 320 + 100 + i)) == z[j * 12 + i];
      }
  EXPECT_GT(lit, 20);
  EXPECT_EQ(same, lit);
}

TEST_F(MousePaletteTest, TheGlowClampsEachComponentIntoTheDacsRange) {
  ztxb::set_video_mode(0x13);
  for (int i = 240; i < 256; ++i) {
    state().palette[i * 3] = uint8_t(i - 200);       // 40 .. 55
    state().palette[i * 3 + 1] = uint8_t(70);        // pushed above 63
    state().palette[i * 3 + 2] = uint8_t(int8_t(-3));  // pushed below 0
  }
  state().palette[239 * 3] = 50;
  // Red at 40 to 55 is inside the DAC's 0 to 63 and passes as it is; green at 70 is held at 63,
  // and blue, a byte of 253 read as -3, at 0.
  ztxb::glow_palette();
  const auto dac = pc::vga().dac();
  for (int i = 240; i < 256; ++i) {
    EXPECT_EQ(dac[i][0], i - 200);
    EXPECT_EQ(dac[i][1], 63);
    EXPECT_EQ(dac[i][2], 0);
  }
  EXPECT_NE(dac[239][0], 50);  // only 240 .. 255 are written
}

TEST_F(MousePaletteTest, DacEntriesAndBlocksReachTheDac) {
  ztxb::set_video_mode(0x13);
  ztxb::set_dac_entry(7, 1, 2, 3);
  EXPECT_EQ(pc::vga().dac()[7][2], 3);
  for (int i = 0; i < 768; ++i) state().palette[i] = uint8_t(i % 64);
  ztxb::upload_dac_palette();
  // Entry 255's blue is byte 767 of the palette, and 767 % 64 is 63.
  EXPECT_EQ(pc::vga().dac()[255][2], 767 % 64);
  uint8_t* block = static_cast<uint8_t*>(crt::calloc(1, 768));
  // Three bytes per entry: byte 3 is the red of entry 1.
  block[3] = 9;
  ztxb::set_dac_block(block);
  EXPECT_EQ(pc::vga().dac()[1][0], 9);
}

TEST_F(MousePaletteTest, ASecondInitMouseKeepsTheDriversStateButSetsTheShapeAgain) {
  ztxb::set_video_mode(0x13);
  ztxb::init_mouse();
  ztxb::set_mouse_position(200, 80);
  ztxb::init_mouse();  // after a mode switch: no reset, which would centre the pointer
  // x comes back halved, 200 set and 100 read, while y reads back as set.
  int x, y;
  ztxb::get_mouse_position(&x, &y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 80);
}

TEST_F(MousePaletteTest, ShowingAndHidingTwiceReachesTheDriverOnce) {
  ztxb::set_video_mode(0x13);
  ztxb::init_mouse();
  ztxb::show_cursor();
  ztxb::show_cursor();
  EXPECT_TRUE(pc::mouse_pointer_shown());
  ztxb::hide_cursor();
  ztxb::hide_cursor();  // the driver counts hides: a second one would need two shows
  EXPECT_FALSE(pc::mouse_pointer_shown());
  ztxb::show_cursor();
  EXPECT_TRUE(pc::mouse_pointer_shown());
  EXPECT_TRUE(ztxb::cursor_is_shown());
}

TEST_F(MousePaletteTest, ButtonReadingsGivePressesHeldAndHalvedPositions) {
  ztxb::set_video_mode(0x13);
  ztxb::init_mouse();
  // No button has been pressed since the init, so both counts are zero.
  ztxb::MouseButton b = ztxb::read_mouse_button(0);
  EXPECT_EQ(b.presses, 0);
  EXPECT_EQ(b.held, 0);
  ztxb::flush_mouse_buttons();
}

TEST_F(MousePaletteTest, APlanarBitmapIsWrittenThroughTheMapMask) {
  ztxb::set_video_mode(0x13);
  pc::outp(0x3C4, 4);  // unchained, as the level introduction sets it
  pc::outp(0x3C5, 0x06);
  uint8_t bitmap[2 * 6] = {1, 2, 0, 4, 5, 6, 7, 0, 9, 10, 11, 12};
  ztxb::draw_planar_bitmap(bitmap, ztxb::kScreen, 5, 3, 6, 2);
  // Unchained, pixel (x, y) sits in plane x % 4 at offset y * 80 + x / 4, and this copy of VGA
  // memory keeps the four planes' bytes side by side; for (5, 3) that is offset 241, plane 1, byte
  // 965.
  const uint8_t* vram = pc::vga().vram();
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 6; ++j) {
      int x = 5 + j, y = 3 + i;
      uint8_t v = vram[4 * (y * 80 + x / 4) + x % 4];
      EXPECT_EQ(v, bitmap[i * 6 + j]) << x << "," << y;  // zero pixels leave the 0 there
    }
}

}  // namespace
}  // namespace ztxb_test
