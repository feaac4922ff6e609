// GIF and PCX pictures onto the active page, with their palettes into the DAC.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/kits/crt.h"
#include "platform/kits/gfx_internal.h"
#include "platform/kits/gfx_kit.h"
#include "platform/machine/ports.h"

namespace gfx {

bool read_whole_file(const char* name, std::vector<uint8_t>& out) {
  crt::FILE* f = crt::fopen(name, "rb");
  if (!f) return false;
  out.clear();
  uint8_t chunk[4096];
  size_t n;
  while ((n = crt::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
  crt::fclose(f);
  return true;
}

void set_dac_from_8bit(int count, const uint8_t* rgb) {
  pc::outp(0x3C8, 0);
  for (int i = 0; i < count * 3; ++i) pc::outp(0x3C9, uint8_t(rgb[i] >> 2));
}

namespace {

// Pixels of a decoded picture placed at (left, top) of the active page.
void place(const uint8_t* pix, int w, int h, int left, int top) {
  int page = kit().active;
  int pw = page_width(page), ph = page_height(page);
  int a = std::max(left, 0), b = std::min(left + w, pw);
  if (a >= b) return;
  for (int j = 0; j < h; ++j) {
    int y = top + j;
    if (y < 0 || y >= ph) continue;
    write_span(page, a, y, b - a, pix + size_t(j) * size_t(w) + size_t(a - left));
  }
}

struct Reader {
  const std::vector<uint8_t>* data;
  size_t pos;
};

int read_gif_bytes(GifFileType* g, GifByteType* dst, int n) {
  auto* r = static_cast<Reader*>(g->UserData);
  size_t k = std::min(size_t(std::max(n, 0)), r->data->size() - r->pos);
  if (k) std::memcpy(dst, r->data->data() + r->pos, k);  // an empty file has no bytes to point at
  r->pos += k;
  return int(k);
}

}  // namespace
}  // namespace gfx

int gfx_show_gif(const char* file) {
  gfx::service();
  std::vector<uint8_t> data;
  if (!gfx::read_whole_file(file, data)) return kGfxNoFile;
  gfx::Reader reader{&data, 0};
  int err = 0;
  GifFileType* g = DGifOpen(&reader, gfx::read_gif_bytes, &err);
  if (!g) return kGfxBadFile;
  int result = kGfxBadFile;
  if (DGifSlurp(g) == GIF_OK && g->ImageCount > 0) {
    const SavedImage& im = g->SavedImages[0];
    const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : g->SColorMap;
    if (map) {
      int count = std::min(map->ColorCount, 256);
      std::vector<uint8_t> rgb(size_t(count) * 3);
      for (int i = 0; i < count; ++i) {
        rgb[size_t(i) * 3] = map->Colors[i].Red;
        rgb[size_t(i) * 3 + 1] = map->Colors[i].Green;
        rgb[size_t(i) * 3 + 2] = map->Colors[i].Blue;
      }
      gfx::set_dac_from_8bit(count, rgb.data());
    }
    gfx::place(im.RasterBits, im.ImageDesc.Width, im.ImageDesc.Height, im.ImageDesc.Left, im.ImageDesc.Top);
    result = kGfxOk;
  }
  DGifCloseFile(g, &err);
  return result;
}

// 8-bit, one-plane PCX with run-length coding and the 256-colour palette at
// its end. The pixel values stay exactly as stored.
int gfx_show_pcx(const char* file) {
  gfx::service();
  std::vector<uint8_t> d;
  if (!gfx::read_whole_file(file, d)) return kGfxNoFile;
  if (d.size() < 128 || d[0] != 10 || d[2] != 1 || d[3] != 8 || d[65] != 1) return kGfxBadFile;
  auto u16 = [&](size_t at) { return int(d[at] | (d[at + 1] << 8)); };
  int xmin = u16(4), ymin = u16(6), xmax = u16(8), ymax = u16(10), line = u16(66);
  int w = xmax - xmin + 1, h = ymax - ymin + 1;
  if (w <= 0 || h <= 0 || line < w || w > 4096 || h > 4096) return kGfxBadFile;
  std::vector<uint8_t> pix(size_t(w) * size_t(h));
  std::vector<uint8_t> row(static_cast<size_t>(line));
  size_t at = 128;
  for (int y = 0; y < h; ++y) {
    int x = 0;
    while (x < line) {
      if (at >= d.size()) return kGfxBadFile;
      uint8_t b = d[at++];
      int run = 1;
      if ((b & 0xC0) == 0xC0) {
        run = b & 0x3F;
        if (at >= d.size()) return kGfxBadFile;
        b = d[at++];
      }
      for (; run > 0 && x < line; --run) row[size_t(x++)] = b;
    }
    std::memcpy(pix.data() + size_t(y) * size_t(w), row.data(), size_t(w));
  }
  if (d.size() >= 769 && d[d.size() - 769] == 12) gfx::set_dac_from_8bit(256, d.data() + d.size() - 768);
  gfx::place(pix.data(), w, h, xmin, ymin);
  return kGfxOk;
}
