// The stereo outputs of a fixed pair of eye images: the 8-bit anaglyph over
// the RGB-cube palette, the 16-bit hi-colour anaglyph, the headset's
// interlaced rows, and leaving and re-entering stereo around a menu.
#include <vector>

#include "flight/render/tests/video_fixture.h"

namespace flight {

namespace video_test {
namespace {

// A scene of bands with a disc and a box; each eye sees the disc and the box
// shifted the other way, as the view renders them.
void draw_eye(uint8_t* out, int w, int h, int shift) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int c = 16 + (y * 8 / h) * 24;
      int dx = x - (w / 2 + shift), dy = y - h / 2;
      // A disc of radius h / 4 in colour 200 sits at w / 2 + shift, and the box in colour 120
      // moves by half the shift, so the two eyes disagree on both shapes.
      if (dx * dx + dy * dy < (h / 4) * (h / 4)) c = 200;
      if (x - shift / 2 > w / 8 && x - shift / 2 < w / 4 && y > h / 8 && y < h / 3) c = 120;
      out[y * w + x] = uint8_t(c);
    }
}

class StereoTest : public VideoTest {
 protected:
  // Boots with or without the hi-colour mode listed and picks 320 x 200 or 640 x 480. It draws the
  // right eye into frame and the left eye into left_eye with opposite shifts (-8 and +8 at 320
  // wide). It then sets stereo_buffer, the raster target and stereo_mode 1, all before
  // enter_stereo_mode.
  void enter(bool hi, bool hicolour_listed) {
    pc::Config c;
    c.vesa_hicolour = hicolour_listed;
    boot(c);
    int w = hi ? 640 : 320, h = hi ? 480 : 200;
    screen_mode_flags = hi ? kScreenMode640 : kScreenMode320;
    set_game_video_mode();
    draw_eye(frame->data(), w, h, -w / 40);
    draw_eye(left_eye->data(), w, h, w / 40);
    // Kept because presenting or combining in 320 x 200 writes the anaglyph over frame, so the
    // expected values need the right eye as drawn.
    right_copy_.assign(frame->data(), frame->data() + w * h);
    stereo_buffer = left_eye->data();
    raster_target.buffer = frame->data();
    raster_target.pitch = w;
    raster_target.width = w;
    raster_target.height = h;
    world->stereo_mode = 1;
    enter_stereo_mode();
  }
  std::vector<uint8_t> right_copy_;
};

TEST_F(StereoTest, EightBitAnaglyphOfTheEyePairMatchesItsPicture) {
  enter(false, false);
  EXPECT_EQ(hicolour_stereo_active, 0);
  EXPECT_EQ(pc::vga().vesa_mode(), 0);
  // The RGB-cube palette: entry R * 32 + G * 4 + B is (9R, 7G, 14B).
  const uint8_t* e = pc::vga().dac()[3 * 32 + 5 * 4 + 2];
  EXPECT_EQ(e[0], 27);
  EXPECT_EQ(e[1], 35);
  EXPECT_EQ(e[2], 28);
  present_frame();
  // Each pixel: the left eye's red part and the right eye's green-blue part
  // through the tables of its place in the 2 x 2 dither cell.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      // The cell position comes from the low bits of line and column: x 5, y 2 gives 1. The red
      // part is a multiple of 32 and the green-blue part is below 32, so adding them keeps both.
      int position = (y & 1) * 2 + (x & 1);
      uint8_t want = uint8_t(anaglyph_dither_tables[position][left_eye->at(y * 320 + x)] +
                             anaglyph_dither_tables[4 + position][right_copy_[y * 320 + x]]);
      ASSERT_EQ(frame->at(y * 320 + x), want) << x << "," << y;
    }
  expect_golden_png("anaglyph_8bit_320");
}

TEST_F(StereoTest, DitherTablesFollowTheOffsetsOfTheirCellPosition) {
  // A 256-entry palette, three bytes each, black except entries 1 to 3.
  uint8_t p[768] = {};
  // Entry 1: (30, 40, 33); entry 2: (63, 0, 0); entry 3: (0, 63, 63).
  p[3] = 30, p[4] = 40, p[5] = 33;
  p[6] = 63;
  p[10] = 63, p[11] = 63;
  build_anaglyph_tables(p);
  struct Case {
    int position, index, red, green_blue;
  } cases[] = {
      {0, 1, (33 & 0x38) / 8 * 32, (37 & 0x38) / 8 * 4 + (36 & 0x30) / 16},
      {1, 1, (29 & 0x38) / 8 * 32, (41 & 0x38) / 8 * 4 + (32 & 0x30) / 16},
      {2, 1, (27 & 0x38) / 8 * 32, (43 & 0x38) / 8 * 4 + (30 & 0x30) / 16},
      {3, 1, (31 & 0x38) / 8 * 32, (39 & 0x38) / 8 * 4 + (34 & 0x30) / 16},
      {0, 2, 7 * 32, 0},           // 63 + 3 is held at 63
      {2, 3, 0, 7 * 4 + 3},        // 0 - 3 is held at 0
  };
  // At position 0, red and blue gain 3 and green loses 3 (30 to 33, 40 to 37, 33 to 36). Red keeps
  // bits 3 to 5 times 32, green bits 3 to 5 times 4, and blue bits 4 to 5. So 33 gives 128, and 37
  // with 36 gives 16 + 2 = 18.
  for (const Case& c : cases) {
    EXPECT_EQ(anaglyph_dither_tables[c.position][c.index], c.red) << c.position << " " << c.index;
    EXPECT_EQ(anaglyph_dither_tables[4 + c.position][c.index], c.green_blue) << c.position << " " << c.index;
  }
}

TEST_F(StereoTest, HiColourAnaglyphWritesTheSumOfTheEyeTablesInBothResolutions) {
  for (bool hi : {false, true}) {
    enter(hi, true);
    EXPECT_EQ(hicolour_stereo_active, 1);
    EXPECT_EQ(pc::vga().vesa_mode(), hi ? 0x111 : 0x10E);
    const uint8_t* p = palette->data();
    for (int i : {0, 16, 120, 200, 255}) {
      // Red's top five of six bits go to bits 11 to 15 (63 gives 0xF800). Green and blue are
      // scaled by 3/4, with six green bits at bit 5 and five blue bits at bit 0. The two tables
      // never overlap, so their sum is one 16-bit pixel, stored little-endian in VRAM.
      EXPECT_EQ(hicolour_left_table[i], (p[3 * i] & 0x3E) << 10);
      EXPECT_EQ(hicolour_right_table[i], (((3 * p[3 * i + 1] / 4) & 0x3F) << 5) + (((3 * p[3 * i + 2] / 4) & 0x3E) >> 1));
    }
    present_frame();
    int pixels = hi ? 640 * 480 : 320 * 200;
    const uint8_t* vram = pc::vga().vram();
    for (int i = 0; i < pixels; ++i) {
      uint16_t want = uint16_t(hicolour_left_table[left_eye->at(i)] + hicolour_right_table[frame->at(i)]);
      ASSERT_EQ(vram[2 * i] | (vram[2 * i + 1] << 8), want) << i;
    }
    // With 65,536-byte banks this is the bank of the last byte written: 614,400 bytes end in bank
    // 9 and 128,000 bytes in bank 1.
    EXPECT_EQ(pc::vga().bank(), hi ? 9 : 1);
    expect_golden_png(hi ? "anaglyph_hicolour_640" : "anaglyph_hicolour_320");
  }
}

TEST_F(StereoTest, EightBitAnaglyphIn640By480CombinesTheWholeView) {
  enter(true, false);
  present_frame();
  const uint8_t* vram = pc::vga().vram();
  for (int i = 0; i < 640 * 480; ++i) {
    // In 640 x 480 the result goes to VRAM, and the line for the cell position is i / 640.
    int position = ((i / 640) & 1) * 2 + (i & 1);
    uint8_t want = uint8_t(anaglyph_dither_tables[position][left_eye->at(i)] +
                           anaglyph_dither_tables[4 + position][right_copy_[i]]);
    ASSERT_EQ(vram[i], want) << i;
  }
}

TEST_F(StereoTest, CombineLeavesAnOddLastLineAndRemainderColumnsAlone) {
  enter(false, false);
  raster_target.width = 318;
  raster_target.height = 199;
  combine_anaglyph();
  for (int x = 0; x < 320; ++x) EXPECT_EQ(frame->at(198 * 320 + x), right_copy_[198 * 320 + x]) << x;
  for (int y = 0; y < 198; ++y) {
    EXPECT_EQ(frame->at(y * 320 + 316), right_copy_[y * 320 + 316]);
    EXPECT_EQ(frame->at(y * 320 + 317), right_copy_[y * 320 + 317]);
  }
  EXPECT_NE(frame->at(100 * 320 + 160), right_copy_[100 * 320 + 160]);
}

TEST_F(StereoTest, HeadsetTakesItsOwnPathEvenWhenAHiColourModeIsListed) {
  boot(pc::Config{});
  world->headset_present = 1;
  screen_mode_flags = kScreenMode640;
  set_game_video_mode();
  draw_eye(frame->data(), 640, 480, 0);
  stereo_buffer = left_eye->data();
  raster_target.pitch = 640;
  world->stereo_mode = 1;
  enter_stereo_mode();
  EXPECT_EQ(hicolour_stereo_active, 0);
  EXPECT_EQ(pc::vga().vesa_mode(), 0x101);
  present_frame();
  const uint8_t* vram = pc::vga().vram();
  for (int row = 0; row < 480; ++row) {
    // The frame appears 80 lines down on even lines only, from 80 to 478. Odd lines and the top 80
    // lines stay black, and every seventh column is sampled.
    bool written = row >= 80 && row <= 478 && row % 2 == 0;
    for (int x = 0; x < 640; x += 7) {
      uint8_t want = written ? frame->at((row - 80) * 640 + x) : 0;
      ASSERT_EQ(vram[row * 640 + x], want) << x << "," << row;
    }
  }
}

TEST_F(StereoTest, StereogramModePresentsTheComposedFrameAsItIs) {
  enter(false, true);
  // The stereogram is composed by the view in the normal mode and palette.
  world->stereo_mode = 2;
  set_game_video_mode();
  present_frame();
  EXPECT_TRUE(std::equal(right_copy_.begin(), right_copy_.end(), frame->data()));
  EXPECT_TRUE(std::equal(right_copy_.begin(), right_copy_.end(), pc::vga().vram()));
  EXPECT_TRUE(dac_equals(palette->data()));
}

TEST_F(StereoTest, MenuSuspendsStereoAndResumesIt) {
  enter(false, true);
  ASSERT_EQ(pc::vga().vesa_mode(), 0x10E);
  // Suspending stores the mode in saved_stereo_mode, clears it and returns to 256 colours with the
  // game palette. Resuming reverses each step and clears the saved value.
  suspend_stereo_mode();
  EXPECT_EQ(world->stereo_mode, 0);
  EXPECT_EQ(saved_stereo_mode, 1);
  EXPECT_EQ(pc::vga().vesa_mode(), 0);
  EXPECT_EQ(pc::vga().kind(), pc::VideoKind::Colour256);
  EXPECT_EQ(hicolour_stereo_active, 0);
  EXPECT_TRUE(dac_equals(palette->data()));
  resume_stereo_mode();
  EXPECT_EQ(world->stereo_mode, 1);
  EXPECT_EQ(saved_stereo_mode, 0);
  EXPECT_EQ(pc::vga().vesa_mode(), 0x10E);
  EXPECT_EQ(hicolour_stereo_active, 1);
  // Out of stereo, a suspend changes nothing.
  world->stereo_mode = 0;
  suspend_stereo_mode();
  EXPECT_EQ(pc::vga().vesa_mode(), 0x10E);
}

TEST_F(StereoTest, NoLeftEyeBufferNoStereoModeChange) {
  boot(pc::Config{});
  set_game_video_mode();
  stereo_buffer = nullptr;
  world->stereo_mode = 1;
  enter_stereo_mode();
  EXPECT_EQ(hicolour_stereo_active, 0);
  EXPECT_TRUE(dac_equals(palette->data()));
}

}  // namespace
}  // namespace video_test

}  // namespace flight
