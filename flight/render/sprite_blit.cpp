// The run-length sprite blitter with its clip window.
#include <algorithm>

#include "flight/render/sprites.h"
#include "flight/render/video.h"
#include "platform/machine/memory.h"

namespace flight {

uint16_t draw_mode = 0;

void set_clip_window(int16_t x, int16_t y, int16_t width, int16_t height) {
  clip_window.left = x;
  clip_window.top = y;
  clip_window.width = width;
  clip_window.height = height;
  clip_window.right = x + width;
  clip_window.bottom = y + height;
}

void blit_sprite_rle(int16_t x16, int16_t y16, const SpriteRow* row, uint8_t colour) {
  uint8_t* frame = screen_buffer->get();
  if (!row || !frame || !row->data) return;
  int32_t x = x16, y = y16, w = row->width, h = row->height;
  if (h == 0) return;
  if (screen_mode_flags & kScreenMode320) {
    x >>= 1;
    y >>= 1;
    w >>= 1;
    h >>= 1;
  }
  // The clip window, cut to the screen buffer, relative to its own corner:
  // a window set partly off the screen never lets a sprite write outside it.
  const int32_t low_x = std::max(0, -clip_window.left), low_y = std::max(0, -clip_window.top);
  const int32_t high_x = std::min(clip_window.width, screen_width - clip_window.left);
  const int32_t high_y = std::min(clip_window.height, screen_height - clip_window.top);
  const uint8_t* p = pc::linear(row->data);
  if (y < low_y) {
    for (int32_t i = 0; i < low_y - y && i < h; ++i) p = sprite_line(p, [](int32_t, uint8_t) {});
    h -= low_y - y;
    if (h <= 0) return;
    y = low_y;
  }
  if (y + h >= high_y) {
    h = high_y - y;
    if (h <= 0) return;
  }
  int32_t first = 0, stop = w;
  bool clipped = false;
  if (x < low_x) {
    if (w <= low_x - x) return;
    first = low_x - x;
    clipped = true;
  }
  // A sprite that ends exactly on the right edge takes the clipping path
  // too, so a one-colour glyph there is left out like any cut one.
  if (x + w >= high_x) {
    stop = high_x - x;
    clipped = true;
  }
  if (stop <= first) return;
  bool one_colour = draw_mode & kDrawModeOneColour;
  if (one_colour && clipped) return;
  uint8_t* line = frame + (clip_window.top + y) * screen_width + clip_window.left + x;
  for (int32_t j = 0; j < h; ++j, line += screen_width) {
    p = sprite_line(p, [&](int32_t column, uint8_t pixel) {
      if (column >= first && column < stop) line[column] = one_colour ? colour : pixel;
    });
  }
}

void draw_sprite(int16_t x, int16_t y, const SpriteRow* row) { blit_sprite_rle(x, y, row, 0); }
void draw_sprite_hi(int16_t x, int16_t y, const SpriteRow* row) { blit_sprite_rle(x, y, row, 0); }

}  // namespace flight
