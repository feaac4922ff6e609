// The 8-bit indexed picture every sample generator paints on: main's sprites,
// textures and screens, ztxb's pictures and panels, kelvar's pictures. Pixels
// are colour indices, row by row; a write outside the picture is dropped and a
// read outside it gives 0, so shapes may run over the edges.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct Canvas {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width * height

  Canvas() = default;
  Canvas(int w, int h, uint8_t fill = 0) : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}
  Canvas(int w, int h, std::vector<uint8_t> px) : width(w), height(h), pixels(std::move(px)) {}

  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  void put(int x, int y, int c) {
    if (inside(x, y)) pixels[size_t(y) * size_t(width) + size_t(x)] = uint8_t(c);
  }
  uint8_t at(int x, int y) const { return inside(x, y) ? pixels[size_t(y) * size_t(width) + size_t(x)] : 0; }
  void fill(int x, int y, int w, int h, int c) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) put(i, j, c);
  }
  // Every pixel whose centre lies within r of (cx, cy).
  void disc(double cx, double cy, double r, int c) {
    for (int y = int(cy - r) - 1; y <= int(cy + r) + 1; ++y)
      for (int x = int(cx - r) - 1; x <= int(cx + r) + 1; ++x)
        if ((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <= r * r) put(x, y, c);
  }
};
