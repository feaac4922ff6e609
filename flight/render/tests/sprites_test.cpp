// The run-length sprite blitter: literal runs, skips, the clip window and the
// one-colour mode, in 640 x 480 units in both resolutions.
#include <array>

#include "flight/render/sprites.h"
#include "flight/render/tests/video_fixture.h"

namespace flight {

namespace video_test {
namespace {

pc::Static<std::array<uint8_t, 256>> data;
pc::Static<SpriteRow> row;

class SpriteTest : public VideoTest {
 protected:
  void use(std::initializer_list<uint8_t> bytes, int width, int height) {
    std::copy(bytes.begin(), bytes.end(), data->begin());
    row->data = data.addr();
    row->width = uint8_t(width);
    row->height = uint8_t(height);
  }
  void screen(int w, int h, uint16_t flags) {
    screen_mode_flags = flags;
    screen_width = w;
    screen_height = h;
    set_clip_window(0, 0, int16_t(w), int16_t(h));
    draw_mode = 0;
    frame->fill(0);
  }
  static uint8_t at(int x, int y) { return frame->at(y * screen_width + x); }
};

TEST_F(SpriteTest, LiteralRunsAndSkipsDrawTheirPixels) {
  screen(640, 480, kScreenMode640);
  use({3, 0xA1, 0xA2, 0xA3, 0, 0xFE, 1, 0xD4, 0}, 3, 2);
  draw_sprite(10, 20, row.get());
  EXPECT_EQ(at(10, 20), 0xA1);
  EXPECT_EQ(at(11, 20), 0xA2);
  EXPECT_EQ(at(12, 20), 0xA3);
  EXPECT_EQ(at(13, 20), 0);
  EXPECT_EQ(at(10, 21), 0);  // skipped: left as it was
  EXPECT_EQ(at(11, 21), 0);
  EXPECT_EQ(at(12, 21), 0xD4);
}

TEST_F(SpriteTest, ClipWindowCutsSpritesAtEveryEdge) {
  // Four lines of 20 pixels, each pixel (line + 1) * 16 + column.
  std::array<uint8_t, 256> bytes{};
  int n = 0;
  for (int line = 0; line < 4; ++line) {
    bytes[n++] = 20;
    for (int c = 0; c < 20; ++c) bytes[n++] = uint8_t((line + 1) * 16 + c);
    bytes[n++] = 0;
  }
  struct Case {
    uint16_t flags;
    int w, h;
    int x, y;          // 640 units
    int first_column;  // of the sprite, in pixels
    int first_line;
  } cases[] = {
      {kScreenMode640, 640, 480, -10, 5, 10, 0},
      {kScreenMode320, 320, 200, -10, 4, 5, 0},
      {kScreenMode640, 640, 480, 630, 5, 0, 0},    // cut at the right: 10 columns
      {kScreenMode640, 640, 480, 40, -2, 0, 2},     // the first two lines skipped
      {kScreenMode640, 640, 480, 40, 478, 0, 0},    // cut at the bottom: two lines
  };
  for (const Case& c : cases) {
    screen(c.w, c.h, c.flags);
    std::copy(bytes.begin(), bytes.end(), data->begin());
    row->data = data.addr();
    bool low = c.flags == kScreenMode320;
    row->width = uint8_t(low ? 40 : 20);  // tables hold doubled sizes in 320 x 200
    row->height = uint8_t(low ? 8 : 4);
    draw_sprite(int16_t(c.x), int16_t(c.y), row.get());
    int px = low ? c.x / 2 : c.x, py = low ? c.y / 2 : c.y;
    int drawn = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        int column = x - px, line = y - py;
        uint8_t want = 0;
        if (column >= c.first_column && column < 20 && line >= c.first_line && line < 4)
          want = uint8_t((line + 1) * 16 + column);
        ASSERT_EQ(at(x, y), want) << c.x << "," << c.y << " at " << x << "," << y;
        drawn += at(x, y) != 0;
      }
    EXPECT_GT(drawn, 0);
  }
}

TEST_F(SpriteTest, OneColourSpritesAreDrawnInTheirColourOrNotAtAllWhenCut) {
  screen(640, 480, kScreenMode640);
  use({2, 0x11, 0x12, 0}, 2, 1);
  draw_mode = kDrawModeOneColour;
  blit_sprite_rle(5, 5, row.get(), 0x77);
  EXPECT_EQ(at(5, 5), 0x77);
  EXPECT_EQ(at(6, 5), 0x77);
  blit_sprite_rle(-1, 9, row.get(), 0x77);
  EXPECT_EQ(at(0, 9), 0);
  // At the right edge: a sprite whose last column is the window's last is
  // drawn; one that ends exactly on the edge takes the clipping path and
  // is left out, as is one cut by it. Normal mode draws all three.
  struct Case {
    int x;
    bool one_colour_drawn;
  } cases[] = {{637, true}, {638, false}, {639, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    for (bool one : {true, false}) {
      frame->fill(0);
      draw_mode = one ? kDrawModeOneColour : 0;
      blit_sprite_rle(int16_t(c.x), 20, row.get(), 0x77);
      bool drawn = at(c.x, 20) != 0;
      EXPECT_EQ(drawn, one ? c.one_colour_drawn : true) << (one ? "one colour" : "normal");
    }
  }
}

TEST_F(SpriteTest, ClipWindowOffsetsTheSprite) {
  screen(320, 200, kScreenMode320);
  set_clip_window(100, 50, 60, 40);
  EXPECT_EQ(clip_window.right, 160);
  EXPECT_EQ(clip_window.bottom, 90);
  use({1, 0x55, 0}, 2, 2);
  draw_sprite(20, 10, row.get());
  EXPECT_EQ(at(110, 55), 0x55);
}

}  // namespace
}  // namespace video_test

}  // namespace flight
