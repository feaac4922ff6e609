// The screen fonts of the front end: two-colour glyphs in the text window with
// every control code, the width of a text, full-colour glyphs drawn as
// sprites, and the load check of a font's space glyph.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "flight/core/tests/pc_world_fixture.h"
#include "flight/frontend/screen_font.h"
#include "flight/render/video.h"
#include "tests/support/golden.h"
#include "tools/main/main_screens.h"

namespace flight {

namespace {

pc::Static<std::array<uint8_t, 64000>> frame;
pc::Static<std::array<uint8_t, 4096>> tab_area;
pc::Static<std::array<uint8_t, 32768>> dat_area;
DataPointer glyph_tab, glyph_tab_end, glyph_dat;
const SpriteRelocation kTable = {&glyph_tab, &glyph_tab_end, &glyph_dat};

constexpr uint8_t kInk = 0xA0, kOutline = 0xB0, kOtherInk = 0xC0, kOtherOutline = 0xD0;

class ScreenFontTest : public PcWorldTest {
 protected:
  ScreenFont font;

  void SetUp() override {
    PcWorldTest::SetUp();
    screen_buffer->set_addr(frame.addr());
    screen_mode_flags = kScreenMode320;
    screen_width = 320;
    screen_height = 200;
    set_clip_window(0, 0, 320, 200);
    frame->fill(0);
  }
  void TearDown() override {
    screen_buffer->set_addr(0);
    PcWorldTest::TearDown();
  }

  // Sample font n in the PC's memory, in file form.
  void load_font(int n) {
    std::vector<uint8_t> t, d;
    encode_sprite_table(sample_screen_font(n), &t, &d);
    ASSERT_LE(t.size(), tab_area->size());
    ASSERT_LE(d.size(), dat_area->size());
    std::copy(t.begin(), t.end(), tab_area->begin());
    std::copy(d.begin(), d.end(), dat_area->begin());
    glyph_tab->set_addr(tab_area.addr());
    glyph_tab_end->set_addr(tab_area.addr() + uint32_t(t.size()));
    glyph_dat->set_addr(dat_area.addr());
    init_screen_font(font, kTable, nullptr);
    font.ink = kInk;
    font.outline = kOutline;
  }

  // The pixels of a box of the frame: '.' untouched, '#' ink, 'o' outline,
  // '%' the second ink, '+' the second outline.
  static std::string picture(int x0, int y0, int w, int h) {
    std::string out;
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) {
        uint8_t v = frame->at(size_t(y * 320 + x));
        out += v == 0 ? '.' : v == kInk ? '#' : v == kOutline ? 'o' : v == kOtherInk ? '%' : v == kOtherOutline ? '+' : '?';
      }
      out += '\n';
    }
    return out;
  }
};

void expect_golden_text(const std::string& text, const char* name) {
  testing_support::expect_golden_file(std::string("flight/frontend/tests/golden/") + name, text);
}

TEST_F(ScreenFontTest, TextInTheWindowTakesEveryControlCodeAndIsCutAtTheWindowsEdges) {
  load_font(0);
  set_text_window(10, 4, 41, 22);
  // Line 1: ink and outline; both off (4): B is not drawn but takes its
  // place; ink on (5); the second ink (1 n).
  // Line 2: both on (3); the second outline (2 n); the ink off (6) leaves
  // the outline; both again (3); a code below 32 that does nothing.
  // Line 3 runs past the right edge and is cut by the bottom one; line 4
  // lies below the window.
  const std::string text = std::string("A\x04") + "B\x05" + "C\x01\xC0" + "D\n" + "\x03" + "E\x02\xD0" + "F\x06" +
                           "G\x03" + "H\x07" + "I\nJKLMNOPQRSTU\nVW";
  draw_font_text(font, 2, 1, text.c_str());
  expect_golden_text(picture(8, 2, 45, 26), "font_text_box.txt");
}

TEST_F(ScreenFontTest, TheWidthIsTheWidestLineAndControlCodesAddNothing) {
  load_font(0);
  const int w = screen_font_glyph(font, 'A')->width - 1;
  EXPECT_EQ(font_text_width(font, "ABC"), 3 * w);
  EXPECT_EQ(font_text_width(font, "AB\nABCD\nA"), 4 * w);
  EXPECT_EQ(font_text_width(font, "A\x01\x10" "B\x03"), 2 * w);
  EXPECT_EQ(font_text_width(font, ""), 0);
  // A code past the font's glyphs has no width and draws nothing.
  EXPECT_EQ(screen_font_glyph(font, 200), nullptr);
  set_text_window(0, 0, 320, 200);
  draw_font_text(font, 0, 0, "\xC8\xFF");
  std::string blank;
  for (int y = 0; y < 8; ++y) blank += std::string(16, '.') + "\n";
  EXPECT_EQ(picture(0, 0, 16, 8), blank);
  EXPECT_EQ(screen_font_line_height(font), 8);
}

TEST_F(ScreenFontTest, ASecondInitChangesNothingAndAFontNotLoadedDrawsNothing) {
  load_font(1);
  const SpriteRow* a = screen_font_glyph(font, 'A');
  const uint32_t data = a->data;
  init_screen_font(font, kTable, nullptr);
  EXPECT_EQ(screen_font_glyph(font, 'A')->data, data);
  ScreenFont empty;
  DataPointer none, none_end, none_data;
  init_screen_font(empty, {&none, &none_end, &none_data}, nullptr);
  EXPECT_EQ(screen_font_glyph(empty, 'A'), nullptr);
  EXPECT_EQ(screen_font_line_height(empty), 0);
  draw_font_text(empty, 0, 0, "ABC");
  EXPECT_EQ(font_text_width(empty, "ABC"), 0);
  sprite_table_unrelocate(glyph_tab->addr(), glyph_tab_end->addr(), glyph_dat->addr());
}

TEST_F(ScreenFontTest, FullColourGlyphsAreSpritesAtScreenUnitsAndTheSpaceIsNotDrawn) {
  load_font(3);
  sprite_table_unrelocate(glyph_tab->addr(), glyph_tab_end->addr(), glyph_dat->addr());
  sprite_table_relocate_doubled(glyph_tab->addr(), glyph_tab_end->addr(), glyph_dat->addr());
  font.mode = kFontFullColour;
  set_text_window(100, 100, 10, 10);  // full-colour text does not use the window
  const int w = screen_font_glyph(font, 'A')->width;  // in 640 units
  draw_font_text(font, 40, 20, "A A");
  // The first A at (20, 10) in the frame's pixels, the second one two glyphs on.
  auto drawn = [](int x0, int y0, int w0, int h0) {
    int n = 0;
    for (int y = y0; y < y0 + h0; ++y)
      for (int x = x0; x < x0 + w0; ++x) n += frame->at(size_t(y * 320 + x)) != 0;
    return n;
  };
  const int step = (w - 2) / 2;
  EXPECT_GT(drawn(20, 10, step, 18), 10);
  EXPECT_EQ(drawn(20 + step + 1, 10, step - 2, 18), 0);  // the space, between the A's outlines
  EXPECT_GT(drawn(20 + 2 * step, 10, step, 18), 10);
  EXPECT_EQ(drawn(100, 100, 10, 10), 0);
  sprite_table_unrelocate_doubled(glyph_tab->addr(), glyph_tab_end->addr(), glyph_dat->addr());
}

TEST_F(ScreenFontTest, ASpaceGlyphOfTwoPixelsOrLessIsRefused) {
  std::vector<uint8_t> t, d;
  encode_sprite_table(sample_screen_font(0), &t, &d);
  EXPECT_TRUE(screen_font_table_sound(t.data(), uint32_t(t.size())));
  for (uint8_t h : {0, 1, 2}) {
    t[6 + 5] = h;
    EXPECT_FALSE(screen_font_table_sound(t.data(), uint32_t(t.size()))) << int(h);
  }
  t[6 + 5] = 3;
  EXPECT_TRUE(screen_font_table_sound(t.data(), uint32_t(t.size())));
  EXPECT_FALSE(screen_font_table_sound(t.data(), 11));  // no space glyph at all
  // Every sample font passes.
  for (int n = 0; n < 4; ++n) {
    encode_sprite_table(sample_screen_font(n), &t, &d);
    EXPECT_TRUE(screen_font_table_sound(t.data(), uint32_t(t.size()))) << n;
  }
}

}  // namespace

}  // namespace flight
