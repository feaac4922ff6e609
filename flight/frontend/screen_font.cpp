/*
 * Draws text with the front end's bitmap fonts, which are relocated sprite tables.
 * init_screen_font relocates a loaded table and points a ScreenFont at the glyph of character 32.
 * screen_font_glyph indexes that table by character with a bounds check, and font_text_width and
 * draw_font_text walk strings through it. Two-colour glyphs are drawn pixel by pixel, placed and
 * clipped by the shared text_window, while full-colour glyphs go to draw_sprite_hi without the
 * window. push_text_window and pop_text_window share one saved copy, so a second push overwrites
 * the first.
 */
#include "flight/frontend/screen_font.h"

#include <algorithm>

#include "flight/render/video.h"
#include "platform/machine/memory.h"

namespace flight {

// screen_font_tables points at these slots, so init_screen_font reads whatever the screens'
// data-file loading put in them.
DataPointer screen_font_tab[4], screen_font_tab_end[4], screen_font_data[4];
// The default window is the whole 320 x 200 screen: left 0, right 320, top 0, bottom 200.
TextWindow text_window = {0, 320, 0, 200, 320, 200};

namespace {

TextWindow saved_text_window = {0, 320, 0, 200, 320, 200};
constexpr uint32_t kRowSize = sizeof(SpriteRow);

// A two-colour glyph at screen pixel (x, y), cut to the text window and the
// screen. The run-length lines were checked against the glyph's width when
// the table was loaded.
void draw_glyph_two_colour(const ScreenFont& font, const SpriteRow* glyph, int32_t x, int32_t y) {
  uint8_t* frame = screen_buffer->get();
  if (!frame || !glyph->data) return;
  // The clip box is the window intersected with the screen, so a window set partly off-screen
  // never writes outside frame.
  const int32_t left = std::max(text_window.left, 0), top = std::max(text_window.top, 0);
  const int32_t right = std::min(text_window.right, screen_width);
  const int32_t bottom = std::min(text_window.bottom, screen_height);
  const uint8_t* p = pc::linear(glyph->data);
  for (int32_t line = 0; line < glyph->height; ++line) {
    const int32_t sy = y + line;
    // sprite_line decodes one run-length line and returns where the next begins, so the lines must
    // be walked in order even when clipped away.
    p = sprite_line(p, [&](int32_t column, uint8_t v) {
      const int32_t sx = x + column;
      if (sx < left || sx >= right || sy < top || sy >= bottom) return;
      // Value 1 is ink and 2 is outline. Any other value, or a colour whose mode bit is off,
      // leaves the frame pixel as it was.
      if (v == 1 && (font.mode & kFontInk)) frame[sy * screen_width + sx] = font.ink;
      if (v == 2 && (font.mode & kFontOutline)) frame[sy * screen_width + sx] = font.outline;
    });
  }
}

}  // namespace

const SpriteRelocation screen_font_tables[] = {
    {&screen_font_tab[0], &screen_font_tab_end[0], &screen_font_data[0]},
    {&screen_font_tab[1], &screen_font_tab_end[1], &screen_font_data[1]},
    {&screen_font_tab[2], &screen_font_tab_end[2], &screen_font_data[2]},
    {&screen_font_tab[3], &screen_font_tab_end[3], &screen_font_data[3]},
    {nullptr, nullptr, nullptr},
};

void set_text_window(int32_t x, int32_t y, int32_t width, int32_t height) {
  // right and bottom are exclusive: set_text_window(10, 20, 100, 50) gives left 10, right 110, top
  // 20 and bottom 70.
  text_window = {x, x + width, y, y + height, width, height};
}

void push_text_window() { saved_text_window = text_window; }
void pop_text_window() { text_window = saved_text_window; }
TextWindow get_text_window() { return text_window; }

bool screen_font_table_sound(const uint8_t* tab, uint32_t tab_size) {
  // Row 0 is no glyph; row 1 is the space, whose height is the line height.
  if (tab_size < 2 * kRowSize) return false;
  // The byte at offset 5 of row 1 is compared as the space's height, so a space 2 pixels high
  // fails.
  return tab[kRowSize + 5] >= kScreenFontMinSpaceHeight;
}

void init_screen_font(ScreenFont& font, const SpriteRelocation& table, const uint8_t* palette) {
  // Reset first, so every early return leaves glyphs at 0, which screen_font_glyph treats as a
  // font with no glyphs.
  font = ScreenFont{};
  const uint32_t start = (*table.start)->addr(), end = (*table.end)->addr(), data = (*table.data)->addr();
  // Row 0 and the space row must both exist, or the font stays empty.
  if (start == 0 || data == 0 || end < start + 2 * kRowSize) return;
  sprite_table_relocate(start, end, data);
  font.glyphs = start + kRowSize;
  font.glyphs_end = end;
  if (palette) {
    font.ink = find_nearest_colour(palette, 255, 255, 255);
    font.outline = find_nearest_colour(palette, 0, 0, 0);
  }
  // Mode 3 turns on ink and outline, with full colour and hidden off.
  font.mode = kFontInk | kFontOutline;
}

const SpriteRow* screen_font_glyph(const ScreenFont& font, uint8_t c) {
  if (c < 32 || font.glyphs == 0) return nullptr;
  // Character c is c - 32 rows past glyphs: 'A' (65) is 33 rows past the space.
  uint32_t at = font.glyphs + uint32_t(c - 32) * kRowSize;
  // A character past the table's end gives null instead of a read past it.
  if (at + kRowSize > font.glyphs_end) return nullptr;
  return reinterpret_cast<const SpriteRow*>(pc::linear(at));
}

int screen_font_line_height(const ScreenFont& font) {
  const SpriteRow* space = screen_font_glyph(font, ' ');
  return space ? int(space->height) : 0;
}

int font_text_width(const ScreenFont& font, const char* text) {
  int widest = 0, width = 0;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
    if (*p == '\n') {
      width = 0;
      continue;
    }
    if (*p < 32) continue;
    // Each glyph adds its width less 1, the two-colour advance; characters past the table add
    // nothing, and a newline starts a fresh line.
    if (const SpriteRow* g = screen_font_glyph(font, *p)) width += g->width - 1;
    // Updated per character, so the result is the widest line of the text.
    widest = std::max(widest, width);
  }
  return widest;
}

void draw_font_text(ScreenFont& font, int32_t x, int32_t y, const char* text) {
  const int32_t start_x = x;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
    const uint8_t c = *p;
    if (c >= 32) {
      const SpriteRow* g = screen_font_glyph(font, c);
      if (!g) continue;
      if (font.mode & kFontFullColour) {
        // A space advances without drawing; here the position is not offset by the text window.
        if (c != ' ') draw_sprite_hi(int16_t(x), int16_t(y), g);
        x += g->width - 2;
      } else {
        // Only two-colour glyphs are placed relative to the window's top-left corner; kFontHidden
        // still advances x.
        if (!(font.mode & kFontHidden)) draw_glyph_two_colour(font, g, text_window.left + x, text_window.top + y);
        x += g->width - 1;
      }
      continue;
    }
    switch (c) {
      case 1:
      case 2:
        // A 1 or 2 as the last byte has no value after it, so the text ends rather than reading
        // past the NUL.
        if (!p[1]) return;
        (c == 1 ? font.ink : font.outline) = *++p;
        break;
      case 3: font.mode |= 0x03; break;
      case 4: font.mode &= uint16_t(~0x03); break;
      // Codes 5 and 6 touch bit 0x01 as well, so 6 also turns ink off.
      case 5: font.mode |= 0x05; break;
      case 6: font.mode &= uint16_t(~0x05); break;
      case 10:
        // A new line moves down by the space glyph's height and goes back to the starting column.
        y += screen_font_line_height(font);
        x = start_x;
        break;
      default: break;
    }
  }
}

}  // namespace flight
