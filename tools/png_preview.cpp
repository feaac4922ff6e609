// Shows an 8-bit picture through a palette as a PNG, to look at sample art
// and at frames the renderer draws.
// Usage: png_preview PIXELS WIDTH PALETTE OUTPUT.png
//   PIXELS: one palette index a byte, WIDTH a line (height: what the file holds);
//   PALETTE: 768 bytes of 6-bit red, green, blue. Both unpacked.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/png_preview.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: png_preview PIXELS WIDTH PALETTE OUTPUT.png\n");
    return 2;
  }
  auto slurp = [](const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  };
  std::vector<uint8_t> pixels = slurp(argv[1]), palette = slurp(argv[3]);
  int width = std::atoi(argv[2]);
  if (width <= 0 || pixels.size() < size_t(width) || palette.size() < 768) {
    std::fprintf(stderr, "png_preview: need a width, at least one line and a 768-byte palette\n");
    return 2;
  }
  int height = int(pixels.size() / size_t(width));
  std::string error;
  if (!write_indexed_png(argv[4], pixels.data(), width, height, width, palette.data(), error)) {
    std::fprintf(stderr, "png_preview: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
