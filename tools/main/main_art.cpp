// What main's generators share: a file of the data set, the palette with its
// ramps of shades, and the sprite table format the sprites are stored in.
#include "tools/main/main_art.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tools/formats/little_endian.h"

namespace {

// Ramps of shades: the water of the landscape (texels 1..11, the ones a water
// tile lets its reflection show through), whites, grass, earth, sky blues,
// fire, sand, magic, skin and greys; entry 0 is black, the transparent colour
// of sprites and the darkest shade; entry 255 is the fog, the colour the
// distance fades to. No two entries alike.
using namespace sample_ramp;
constexpr uint8_t kFog = 255;

struct Ramp {
  uint8_t first;
  int count;
  int r0, g0, b0, r1, g1, b1;
};
const Ramp kRamps[] = {
    {kPool, 11, 1, 6, 15, 14, 30, 44},   {kWhite, 4, 50, 52, 54, 63, 63, 63},  {kGrass, 32, 3, 10, 2, 34, 54, 16},
    {kEarth, 32, 10, 6, 2, 50, 38, 22},  {kBlue, 32, 4, 10, 30, 38, 50, 62},   {kFire, 32, 20, 0, 0, 63, 52, 10},
    {kSand, 32, 26, 22, 10, 63, 58, 40}, {kMagic, 32, 10, 0, 20, 50, 30, 63}, {kSkin, 32, 20, 10, 8, 63, 48, 40},
    {kGrey, 15, 7, 7, 8, 57, 57, 59},    {kFog, 1, 43, 49, 56, 43, 49, 56},
};

int ramp_count(uint8_t ramp) {
  for (const Ramp& r : kRamps)
    if (r.first == ramp) return r.count;
  return 1;
}

}  // namespace

uint8_t sample_shade(uint8_t ramp, int s) {
  int count = ramp_count(ramp);
  s = std::clamp(s * count / 32, 0, count - 1);
  return uint8_t(ramp + s);
}

std::vector<uint8_t> sample_palette() {
  std::vector<uint8_t> p(768, 0);
  for (const Ramp& r : kRamps)
    for (int i = 0; i < r.count; ++i) {
      int at = (r.first + i) * 3, d = r.count > 1 ? r.count - 1 : 1;
      p[size_t(at)] = uint8_t(r.r0 + (r.r1 - r.r0) * i / d);
      p[size_t(at) + 1] = uint8_t(r.g0 + (r.g1 - r.g0) * i / d);
      p[size_t(at) + 2] = uint8_t(r.b0 + (r.b1 - r.b0) * i / d);
    }
  return p;
}

void encode_sprite_table(const std::vector<SpriteImage>& sprites, std::vector<uint8_t>* tab, std::vector<uint8_t>* dat) {
  tab->clear();
  dat->clear();
  for (const SpriteImage& s : sprites) {
    tools::put32(*tab, uint32_t(dat->size()));
    tab->push_back(uint8_t(s.width));
    tab->push_back(uint8_t(s.height));
    for (int y = 0; y < s.height; ++y) {
      const uint8_t* line = &s.pixels[size_t(y * s.width)];
      int x = 0;
      while (x < s.width) {
        int skip = 0;
        while (x + skip < s.width && line[x + skip] == 0) ++skip;
        if (x + skip == s.width) break;  // the rest of the line stays as it is
        x += skip;
        int run = 0;
        while (x + run < s.width && line[x + run] != 0 && run < 127) ++run;
        if (skip) {
          while (skip > 127) {  // a long gap: skips with empty runs
            dat->push_back(uint8_t(int8_t(-127)));
            dat->push_back(0);
            skip -= 127;
          }
          dat->push_back(uint8_t(int8_t(-skip)));
          dat->push_back(uint8_t(run));
        } else {
          dat->push_back(uint8_t(run));
        }
        dat->insert(dat->end(), line + x, line + x + run);
        x += run;
      }
      dat->push_back(0);
    }
  }
}

bool decode_sprite(const std::vector<uint8_t>& dat, uint32_t offset, int width, int height, std::vector<uint8_t>* pixels) {
  pixels->assign(size_t(width * height), 0);
  size_t p = offset;
  for (int y = 0; y < height; ++y) {
    int x = 0;
    for (;;) {
      if (p >= dat.size()) return false;
      int8_t c = int8_t(dat[p++]);
      if (c == 0) break;
      int run = c;
      if (c < 0) {
        x -= c;
        if (p >= dat.size()) return false;
        run = dat[p++];
      }
      if (x + run > width || p + size_t(run) > dat.size()) return false;
      std::memcpy(&(*pixels)[size_t(y * width + x)], &dat[p], size_t(run));
      p += size_t(run);
      x += run;
    }
    if (x > width) return false;
  }
  return true;
}

bool write_sample_files(const std::vector<SampleFile>& files, const std::string& dir, const char* tool) {
  for (const SampleFile& f : files) {
    const std::filesystem::path path = std::filesystem::path(dir) / f.name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "%s: cannot write %s\n", tool, path.c_str());
      return false;
    }
  }
  return true;
}

uint32_t sample_hash(uint32_t x, uint32_t y, uint32_t z) {
  uint32_t h = x * 374761393u + y * 668265263u + z * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}
