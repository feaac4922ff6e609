// Small integer routines the drawing code shares: the nearest-colour remap
// the drawing tables are built from, the screen-line fills and the coloured
// sprite draw of the text writer.
#pragma once
#include <cstdint>

#include "flight/render/sprites.h"

namespace flight {

// out[i] = the palette entry nearest to entry i moved toward (r, g, b) by
// factor / 256 per channel (nearest: least 2 dr^2 + 2 dg^2 + db^2, the lowest
// index of equals).
void build_colour_remap(const uint8_t* palette, uint8_t* out, uint8_t red, uint8_t green, uint8_t blue,
                        int16_t factor_red, int16_t factor_green, int16_t factor_blue);

// Fill lines x 320 (or x 640) bytes with the colour.
void clear_lines_320(uint8_t* buffer, uint16_t lines, uint8_t colour);
void clear_lines_640(uint8_t* buffer, uint16_t lines, uint8_t colour);

// The sprite in one colour through the run-length blitter, in the game's two
// resolutions only.
void draw_sprite_coloured(int16_t x, int16_t y, const SpriteRow* row, uint8_t colour);

}  // namespace flight
