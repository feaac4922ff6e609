/*
 * Draws text, filled and outlined rectangles, axis-aligned lines and single pixels into
 * screen_buffer, taking coordinates in 640-wide units. The _320 forms halve them (shift 1) and the
 * _640 forms use them as pixels. Rectangles, lines and pixels all end in fill_pixels, which cuts
 * to the screen, while text goes through the sprite blitter. Lines and outlines are first cut to
 * clip_window, scaled into the same units.
 */
#include "flight/render/screen_drawing.h"

#include <algorithm>
#include <cstring>

#include "flight/render/block_routines.h"
#include "flight/render/sprite_tables.h"
#include "flight/render/video.h"

namespace flight {

namespace {

// Pixels [x0, x1) x [y0, y1) of the screen buffer, cut to it.
void fill_pixels(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t colour) {
  // With no frame there is nothing to draw into. An empty or inverted range after clamping draws
  // nothing: x through the early return, y through the loop bound.
  uint8_t* frame = screen_buffer->get();
  if (!frame) return;
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, screen_width);
  y1 = std::min(y1, screen_height);
  if (x1 <= x0) return;
  for (int32_t y = y0; y < y1; ++y) std::memset(frame + y * screen_width + x0, colour, size_t(x1 - x0));
}

// The glyph of character c, or nullptr when the font holds none.
const SpriteRow* glyph(uint8_t c) {
  // Glyph rows are indexed by code plus one, so 'A' (65) is row 66. The row must lie wholly before
  // current_font_end.
  const uint32_t at = current_font + (uint32_t(c) + 1) * sizeof(SpriteRow);
  if (current_font == 0 || at + sizeof(SpriteRow) > current_font_end) return nullptr;
  return reinterpret_cast<const SpriteRow*>(pc::linear(at));
}

// A horizontal or vertical line cut to the clip window, whose bounds are
// doubled into 640 units in 320 x 200.
void line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t colour, int shift) {
  // With shift 1 a clip window of 0..320 becomes 0..640, matching the doubled coordinates the
  // caller passes.
  const int32_t left = clip_window.left << shift, right = clip_window.right << shift;
  const int32_t top = clip_window.top << shift, bottom = clip_window.bottom << shift;
  x1 = std::max(x1, left);
  x2 = std::min(x2, right);
  y1 = std::max(y1, top);
  y2 = std::min(y2, bottom);
  if (x2 < left || x1 >= right || y2 < top || y1 >= bottom) return;
  // The far end is left out. For example, draw_line_320(100, 50, 100, 90) fills column 50, rows 25
  // up to 45: (90 - 50) >> 1 = 20 pixels.
  const int32_t px = x1 >> shift, py = y1 >> shift;
  if (x1 == x2)
    fill_pixels(px, py, px + 1, py + ((y2 - y1) >> shift), colour);
  else
    fill_pixels(px, py, px + ((x2 - x1) >> shift), py + 1, colour);
}

// Since line leaves out its far end, the right and bottom edges run one unit further so that the
// corners close.
void outline(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t colour, int shift) {
  line(x, y, x + w - 1, y, colour, shift);
  line(x + w - 1, y, x + w - 1, y + h, colour, shift);
  line(x, y + h - 1, x + w, y + h - 1, colour, shift);
  line(x, y, x, y + h - 1, colour, shift);
}

}  // namespace

void blit_sprite_with_colour(int16_t x, int16_t y, const SpriteRow* row, uint8_t colour, uint8_t) {
  blit_sprite_rle(x, y, row, colour);
}

int16_t draw_text(const char* text, int16_t x, int16_t y, uint8_t colour) {
  if (!text) return x;
  const int16_t start = x;
  // One-colour mode makes the blitter paint every glyph pixel in colour. It also makes the blitter
  // drop whole any glyph cut by the clip window.
  draw_mode = kDrawModeOneColour;
  for (; *text && x < 640; ++text) {
    const uint8_t c = uint8_t(*text);
    if (c == '\r') continue;
    if (c == '\t' || c == ' ') {
      x = int16_t(x + font_space_width());
    } else if (c == '\n') {
      x = start;
      y = int16_t(y + font_line_height());
    } else if (const SpriteRow* row = glyph(c)) {
      draw_sprite_coloured(x, y, row, colour);
      x = int16_t(x + row->width);
    }
  }
  // Reset so that later sprite blits use their own pixels again.
  draw_mode = 0;
  return x;
}

void fill_rect_320(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t colour) {
  // Position and size are halved separately with truncation: x 101, width 51 gives column 50, 25
  // pixels wide.
  const int32_t px = x / 2, py = y / 2;
  fill_pixels(px, py, px + width / 2, py + height / 2, colour);
}

void fill_rect_640(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t colour) {
  fill_pixels(x, y, int32_t(x) + width, int32_t(y) + height, colour);
}

void draw_rect_outline_320(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t colour) {
  outline(x, y, width, height, colour, 1);
}
void draw_rect_outline_640(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t colour) {
  outline(x, y, width, height, colour, 0);
}
void draw_line_320(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) { line(x1, y1, x2, y2, colour, 1); }
void draw_line_640(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) { line(x1, y1, x2, y2, colour, 0); }

void put_pixel_320(int16_t x, int16_t y, uint8_t colour) {
  // The unsigned cast turns negatives into large values, so one compare rejects them. 320 accepts
  // y below 400 before halving.
  if (uint16_t(x) < 640 && uint16_t(y) < 400) fill_pixels(x / 2, y / 2, x / 2 + 1, y / 2 + 1, colour);
}

void put_pixel_640(int16_t x, int16_t y, uint8_t colour) {
  if (uint16_t(x) < 640 && uint16_t(y) < 480) fill_pixels(x, y, x + 1, y + 1, colour);
}

}  // namespace flight
