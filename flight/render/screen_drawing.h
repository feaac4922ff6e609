// The 2D drawing of everything that is not the 3D view: proportional text,
// rectangles, lines and single pixels into screen_buffer. Coordinates are in
// 640 x 480 units in both resolutions and halved when drawing in 320 x 200.
// Nothing is ever written outside the screen buffer, whatever the numbers.
#pragma once
#include <cstdint>

#include "flight/render/sprites.h"

namespace flight {

// The sprite in the given colour (the second byte is not used).
void blit_sprite_with_colour(int16_t x, int16_t y, const SpriteRow* row, uint8_t colour, uint8_t second = 0);

// Text in the current font, one colour; carriage return and 0 are skipped,
// tab and space advance by the space width, line feed returns to x one line
// lower. Drawing stops once x reaches 640; returns the x after the last
// character.
int16_t draw_text(const char* text, int16_t x, int16_t y, uint8_t colour);

void fill_rect_320(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t colour);
void fill_rect_640(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t colour);
void draw_rect_outline_320(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t colour);
void draw_rect_outline_640(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t colour);
// Horizontal or vertical only (x1 = x2 makes it vertical), cut to the clip window.
void draw_line_320(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
void draw_line_640(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
void put_pixel_320(int16_t x, int16_t y, uint8_t colour);
void put_pixel_640(int16_t x, int16_t y, uint8_t colour);

}  // namespace flight
