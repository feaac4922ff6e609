// Text, rectangles, lines and pixels in 640 x 480 units in both resolutions,
// and the sprite tables' relocation.
#include <array>
#include <string>

#include "flight/render/screen_drawing.h"
#include "flight/render/sprite_tables.h"
#include "flight/render/tests/video_fixture.h"

namespace flight {

namespace video_test {
namespace {

// A font of 128 glyphs: the space (row 33) 12 units wide and 20 high; 'A' a
// 4 x 2 block, 'B' a 16 x 2 block, 'C' a glyph of 320 x 200; the rest empty.
pc::Static<std::array<SpriteRow, 128>> font;
pc::Static<std::array<uint8_t, 64>> glyphs;

class DrawingTest : public VideoTest {
 protected:
  void SetUp() override {
    VideoTest::SetUp();
    const uint8_t bytes[] = {4, 1, 1, 1, 1, 0, 4, 1, 1, 1, 1, 0,  // A at 0
                             16, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0,
                             16, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0,   // B at 12
                             8, 1, 1, 1, 1, 1, 1, 1, 1, 0};  // C at 48
    std::copy(std::begin(bytes), std::end(bytes), glyphs->begin());
    for (SpriteRow& r : *font) r = SpriteRow{};
    (*font)[' ' + 1] = SpriteRow{pc::U32(glyphs.addr()), 12, 20};
    (*font)['A' + 1] = SpriteRow{pc::U32(glyphs.addr()), 4, 2};
    (*font)['B' + 1] = SpriteRow{pc::U32(glyphs.addr() + 12), 16, 2};
    // As a 320 x 200 table holds it: 16 units wide, one line of 8 pixels.
    (*font)['C' + 1] = SpriteRow{pc::U32(glyphs.addr() + 48), 16, 2};
    current_font = font.addr();
    current_font_end = font.addr() + uint32_t(sizeof(SpriteRow) * font->size());
  }
  void screen(bool low) {
    screen_mode_flags = low ? kScreenMode320 : kScreenMode640;
    screen_width = low ? 320 : 640;
    screen_height = low ? 200 : 480;
    set_clip_window(0, 0, int16_t(screen_width), int16_t(screen_height));
    draw_mode = 0;
    frame->fill(0);
  }
  static uint8_t at(int x, int y) { return frame->at(y * screen_width + x); }
  // The drawn pixels as "x,y" of the bounding box and their count.
  static std::string drawn() {
    int x0 = 9999, y0 = 9999, x1 = -1, y1 = -1, n = 0;
    for (int y = 0; y < screen_height; ++y)
      for (int x = 0; x < screen_width; ++x)
        if (at(x, y)) {
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y), ++n;
        }
    if (n == 0) return "none";
    return std::to_string(x0) + "," + std::to_string(y0) + ".." + std::to_string(x1) + "," + std::to_string(y1) +
           " n=" + std::to_string(n);
  }
};

TEST_F(DrawingTest, TextAdvancesByGlyphWidthsAndLineFeedsReturnToTheStart) {
  struct Case {
    bool low;
    const char* text;
    int x, y;
    int end_x;
    const char* pixels;
    uint16_t colour;
  } cases[] = {
      {false, "A\nB", 100, 50, 116, "100,50..115,71 n=40", 0x3C},  // B one 20-unit line lower, at x = 100
      {false, "A B", 100, 50, 132, "100,50..131,51 n=40", 0x3C},   // the space advances 12
      {false, "\rA\tA", 0, 0, 20, "0,0..19,1 n=16", 0x3C},         // return skipped, tab as a space
      {true, "CC", 100, 50, 132, "50,25..65,25 n=16", 0x3C},       // 16 units: 8 pixels wide
      {false, "", 77, 5, 77, "none", 0x3C},
      // Stops once x reaches 640; the glyph that ends on the edge is left out.
      {false, "AAAA", 632, 0, 640, "632,0..635,1 n=8", 0x3C},
  };
  for (const Case& c : cases) {
    screen(c.low);
    EXPECT_EQ(draw_text(c.text, int16_t(c.x), int16_t(c.y), uint8_t(c.colour)), c.end_x) << c.text;
    EXPECT_EQ(drawn(), c.pixels) << c.text;
    EXPECT_EQ(draw_mode, 0) << "the draw mode is back to normal";
  }
}

TEST_F(DrawingTest, TextAtTheLeftEdgeLeavesOutTheGlyphItWouldCut) {
  screen(false);
  EXPECT_EQ(draw_text("AA", -10, 0, 9), -2);
  EXPECT_EQ(drawn(), "none");
  EXPECT_EQ(draw_text("AA", -4, 0, 9), 4);
  EXPECT_EQ(drawn(), "0,0..3,1 n=8");
}

TEST_F(DrawingTest, RectanglesLinesAndPixelsLandOnTheirPixelsAndNeverOutsideTheScreen) {
  struct Case {
    bool low;
    void (*draw)();
    const char* pixels;
  } cases[] = {
      {false, [] { fill_rect_640(10, 20, 3, 2, 7); }, "10,20..12,21 n=6"},
      {true, [] { fill_rect_320(10, 20, 6, 4, 7); }, "5,10..7,11 n=6"},
      {false, [] { fill_rect_640(630, 470, 50, 50, 7); }, "630,470..639,479 n=100"},
      {false, [] { fill_rect_640(-5, -5, 10, 10, 7); }, "0,0..4,4 n=25"},
      {true, [] { fill_rect_320(600, 380, 200, 200, 7); }, "300,190..319,199 n=200"},
      {false, [] { draw_rect_outline_640(10, 10, 5, 4, 7); }, "10,10..14,13 n=14"},
      {false, [] { draw_line_640(5, 7, 25, 7, 7); }, "5,7..24,7 n=20"},
      {false, [] { draw_line_640(5, 7, 5, 17, 7); }, "5,7..5,16 n=10"},
      {true, [] { draw_line_320(10, 8, 30, 8, 7); }, "5,4..14,4 n=10"},
      {false, [] { draw_line_640(-100, 7, 2000, 7, 7); }, "0,7..639,7 n=640"},
      {false, [] { draw_line_640(700, 7, 700, 100, 7); }, "none"},
      {true, [] { put_pixel_320(639, 399, 7); }, "319,199..319,199 n=1"},
      {true, [] { put_pixel_320(640, 0, 7); }, "none"},
      {true, [] { put_pixel_320(0, 400, 7); }, "none"},
      {false, [] { put_pixel_640(639, 479, 7); }, "639,479..639,479 n=1"},
      {false, [] { put_pixel_640(-1, 0, 7); }, "none"},
  };
  int i = 0;
  for (const Case& c : cases) {
    screen(c.low);
    c.draw();
    EXPECT_EQ(drawn(), c.pixels) << "case " << i++;
  }
}

TEST_F(DrawingTest, LinesAreCutToTheClipWindow) {
  screen(true);
  set_clip_window(10, 10, 20, 20);  // pixels; 20..60 in 640 units
  draw_line_320(0, 30, 200, 30, 7);
  EXPECT_EQ(drawn(), "10,15..29,15 n=20");
  screen(false);
  set_clip_window(10, 10, 20, 20);
  draw_line_640(15, 0, 15, 100, 7);
  EXPECT_EQ(drawn(), "15,10..15,29 n=20");
}

TEST_F(DrawingTest, ASpriteWindowPartlyOffTheScreenDrawsOnlyOnTheScreen) {
  screen(false);
  set_clip_window(620, 470, 100, 100);
  SpriteRow& b = (*font)['B' + 1];
  draw_sprite(10, 8, &b);  // pixels 630..645 x 478..479
  EXPECT_EQ(drawn(), "630,478..639,479 n=20");
  frame->fill(0);
  set_clip_window(-10, -10, 100, 100);
  draw_sprite(4, 9, &b);
  EXPECT_EQ(drawn(), "0,0..9,0 n=10") << "its first line and six columns are off the screen";
}

// Two rows over a data block placed low in the arena, as a file's offsets
// might exceed its address.
pc::Static<std::array<SpriteRow, 2>> table;
pc::Static<std::array<uint8_t, 16>> table_data;

TEST_F(DrawingTest, RelocatingTwiceChangesNothingTheSecondTime) {
  for (bool low : {false, true}) {
    screen(low);
    (*table)[0] = SpriteRow{0, 10, 12};
    (*table)[1] = SpriteRow{pc::U32(table_data.addr() + 100), 3, 4};  // an offset above the data address
    const uint32_t start = table.addr(), end = start + 12, data = table_data.addr();
    for (int pass = 0; pass < 2; ++pass) {
      if (low)
        sprite_table_relocate_doubled(start, end, data);
      else
        sprite_table_relocate(start, end, data);
    }
    const int k = low ? 2 : 1;
    EXPECT_EQ(uint32_t((*table)[0].data), data);
    EXPECT_EQ(uint32_t((*table)[1].data), 2 * data + 100) << "relocated although its offset was large";
    EXPECT_EQ(int((*table)[0].width), 10 * k);
    EXPECT_EQ(int((*table)[1].height), 4 * k);
    for (int pass = 0; pass < 2; ++pass) {
      if (low)
        sprite_table_unrelocate_doubled(start, end, data);
      else
        sprite_table_unrelocate(start, end, data);
    }
    EXPECT_EQ(uint32_t((*table)[0].data), 0u);
    EXPECT_EQ(uint32_t((*table)[1].data), data + 100);
    EXPECT_EQ(int((*table)[0].width), 10);
    EXPECT_EQ(int((*table)[1].height), 4);
  }
}

// A table freed in memory form and loaded again at the same place from its
// file holds offsets again: it is relocated again, and the old one forgotten.
TEST_F(DrawingTest, ATableLoadedAgainAtTheSamePlaceIsRelocatedAgain) {
  screen(true);
  const uint32_t start = table.addr(), end = start + 12, data = table_data.addr();
  for (int load = 0; load < 3; ++load) {
    (*table)[0] = SpriteRow{0, 10, 12};
    (*table)[1] = SpriteRow{6, 3, 4};
    sprite_table_relocate_doubled(start, end, data);
    EXPECT_EQ(uint32_t((*table)[0].data), data) << load;
    EXPECT_EQ(uint32_t((*table)[1].data), data + 6) << load;
    EXPECT_EQ(int((*table)[1].width), 6) << load;
  }
  // Put back once, the table as it is now is put back; a second call finds
  // it in file form and leaves it.
  sprite_table_unrelocate_doubled(start, end, data);
  sprite_table_unrelocate_doubled(start, end, data);
  EXPECT_EQ(uint32_t((*table)[1].data), 6u);
  EXPECT_EQ(int((*table)[1].width), 3);
}

}  // namespace
}  // namespace video_test

}  // namespace flight
