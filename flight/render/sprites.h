// Sprites: tables of 6-byte rows over run-length pixel data, drawn into
// screen_buffer inside the clip window. Coordinates and sizes are in 640 x 480
// units and halved when drawing in 320 x 200.
#pragma once
#include <cstdint>

#include "platform/machine/types.h"

namespace flight {

#pragma pack(push, 1)
// Per line of a sprite, control bytes read as signed: 0 ends the line; n > 0
// is followed by n pixels; n < 0 skips -n pixels, then a count m and m pixels.
struct SpriteRow {
  pc::U32 data;  // offset in the .dat file; a linear address once relocated
  pc::U8 width;
  pc::U8 height;
};
#pragma pack(pop)
static_assert(sizeof(SpriteRow) == 6);

// 0 normal; bit 6: every pixel in the one colour given.
extern uint16_t draw_mode;
constexpr uint16_t kDrawModeOneColour = 0x40;

// Walks one line of a sprite's run-length data from `p`, handing each stored
// pixel and its column to `plot`; returns where the next line begins. The
// lines were checked against the sprite's size when its table was loaded.
template <class Plot>
const uint8_t* sprite_line(const uint8_t* p, Plot&& plot) {
  int32_t column = 0;
  for (;;) {
    const int8_t c = int8_t(*p++);
    if (c == 0) return p;
    int32_t count = c;
    if (c < 0) {
      column -= c;
      count = *p++;
    }
    for (int32_t k = 0; k < count; ++k, ++column) plot(column, *p++);
  }
}

void set_clip_window(int16_t x, int16_t y, int16_t width, int16_t height);
void blit_sprite_rle(int16_t x, int16_t y, const SpriteRow* row, uint8_t colour);
void draw_sprite(int16_t x, int16_t y, const SpriteRow* row);
void draw_sprite_hi(int16_t x, int16_t y, const SpriteRow* row);

}  // namespace flight
