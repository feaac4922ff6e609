/*
 * Integer helpers for drawing: a palette remap that pulls each entry toward a target colour and
 * takes its nearest match, byte fills of 320- or 640-wide lines, and a one-colour sprite draw that
 * runs only in two screen modes.
 */
#include "flight/render/block_routines.h"

#include <cstring>

#include "flight/core/screen_mode.h"

namespace flight {

void build_colour_remap(const uint8_t* palette, uint8_t* out, uint8_t red, uint8_t green, uint8_t blue,
                        int16_t factor_red, int16_t factor_green, int16_t factor_blue) {
  // Channel arithmetic in the widths the tables were always built with: the
  // difference a signed byte, the product a signed 16-bit value.
  auto toward = [](uint8_t c, uint8_t t, int16_t f) {
    // Example: c = 100, t = 200, f = 128 gives a difference of 100, a product of 12800, a shift
    // down to 50 and a result of 150.
    int16_t product = int16_t(int8_t(uint8_t(t - c)) * f);
    return uint8_t(c + (product >> 8));
  };
  for (int i = 0; i < 256; ++i) {
    const uint8_t r = toward(palette[3 * i], red, factor_red);
    const uint8_t g = toward(palette[3 * i + 1], green, factor_green);
    const uint8_t b = toward(palette[3 * i + 2], blue, factor_blue);
    int16_t best_distance = 32767;
    uint8_t best = 0;
    for (int j = 0; j < 256; ++j) {
      const int dr = int8_t(uint8_t(palette[3 * j] - r));
      const int dg = int8_t(uint8_t(palette[3 * j + 1] - g));
      const int db = int8_t(uint8_t(palette[3 * j + 2] - b));
      const int16_t d = int16_t(2 * dr * dr + 2 * dg * dg + db * db);
      // Strict less-than keeps the lowest index among equal distances.
      if (d < best_distance) {
        best_distance = d;
        best = uint8_t(j);
      }
    }
    out[i] = best;
  }
}

void clear_lines_320(uint8_t* buffer, uint16_t lines, uint8_t colour) {
  if (buffer) std::memset(buffer, colour, size_t(lines) * 320);
}

void clear_lines_640(uint8_t* buffer, uint16_t lines, uint8_t colour) {
  if (buffer) std::memset(buffer, colour, size_t(lines) * 640);
}

void draw_sprite_coloured(int16_t x, int16_t y, const SpriteRow* row, uint8_t colour) {
  // With any other mode flags nothing is drawn.
  if (screen_mode_flags == kScreenMode320 || screen_mode_flags == kScreenMode640) blit_sprite_rle(x, y, row, colour);
}

}  // namespace flight
