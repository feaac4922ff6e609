/*
 * Turns an indexed picture into a 24-bit frame through the palette and writes it with
 * pc::write_png.
 */
#include "platform/devices/screen.h"
#include "tools/png_preview.h"

bool write_indexed_png(const std::string& path, const uint8_t* pixels, int width, int height, int pitch,
                       const uint8_t* palette, std::string& error) {
  // Widened as the display widens a 6-bit DAC value.
  auto widen = [](uint32_t v) { return ((v & 63) << 2) | ((v & 63) >> 4); };
  pc::Frame f;
  f.width = width;
  f.height = height;
  f.pixels.resize(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* c = palette + 3 * pixels[size_t(y) * size_t(pitch) + size_t(x)];
      // Packed as 0xRRGGBB; widen copies the top two bits into the low two, so 63 becomes 255 and
      // 32 becomes 130.
      f.at(x, y) = (widen(c[0]) << 16) | (widen(c[1]) << 8) | widen(c[2]);
    }
  return pc::write_png(path, f, error);
}
