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

// Reads a picture file whole, but no further than its header says a file of
// its format can go: `most` of its first bytes gives that length (0 for a
// header of another format). A file of any size (gigabytes of nothing) then
// costs a picture no more than the picture's own bytes; a longer one is
// damaged.
int read_picture_file(const char* name, uint64_t (*most)(const std::vector<uint8_t>& head), size_t head_bytes,
                      std::vector<uint8_t>& out) {
  crt::FILE* f = crt::fopen(name, "rb");
  if (!f) return kGfxNoFile;
  out.clear();
  uint64_t limit = UINT64_MAX;
  uint8_t chunk[4096];
  size_t n;
  int result = kGfxOk;
  while ((n = crt::fread(chunk, 1, sizeof chunk, f)) > 0) {
    out.insert(out.end(), chunk, chunk + n);
    if (limit == UINT64_MAX && out.size() >= head_bytes) limit = most(out);
    if (out.size() > limit) {
      result = kGfxBadFile;
      break;
    }
  }
  crt::fclose(f);
  return result;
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

// The first image of a GIF, its place and its colours (8-bit triples).
struct GifPicture {
  int width = 0, height = 0, left = 0, top = 0;
  std::vector<uint8_t> pix, rgb;
};

constexpr int kMaxSide = 4096;

// The longest GIF file a logical screen may have: its header and colour
// table, 64 KiB of extensions and local colour tables, and three bytes a
// pixel of the screen for the coded stream (twelve-bit codes, one a pixel at
// worst, and as many clear codes again).
constexpr size_t kGifHead = 10;
uint64_t gif_most(const std::vector<uint8_t>& d) {
  if (std::memcmp(d.data(), "GIF", 3) != 0) return 0;
  auto side = [&](size_t at) { return uint64_t(std::min(d[at] | (d[at + 1] << 8), kMaxSide)); };
  return 13 + 3 * 256 + (64 << 10) + 3 * side(6) * side(8);
}

// The longest PCX file its header allows: the header, a coded stream of two
// bytes a pixel of each line at worst, and the palette.
constexpr size_t kPcxHead = 128;
uint64_t pcx_most(const std::vector<uint8_t>& d) {
  if (d[0] != 10) return 0;
  auto u16 = [&](size_t at) { return uint64_t(d[at] | (d[at + 1] << 8)); };
  return kPcxHead + 2 * u16(66) * (u16(10) - std::min(u16(10), u16(6)) + 1) + 769;
}

// Reads a GIF through to its end, keeping the first image: a file damaged
// anywhere is refused as a whole. No image may be larger than a PCX may be:
// its size fields would otherwise ask for gigabytes to be decoded into.
bool read_gif(GifFileType* g, GifPicture& first) {
  bool have = false;
  std::vector<uint8_t> row;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(g, &type) == GIF_ERROR) return false;
    if (type == TERMINATE_RECORD_TYPE) return have;
    if (type == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* block;
      if (DGifGetExtension(g, &code, &block) == GIF_ERROR) return false;
      while (block)
        if (DGifGetExtensionNext(g, &block) == GIF_ERROR) return false;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(g) == GIF_ERROR) return false;
    const GifImageDesc& d = g->Image;
    if (d.Width <= 0 || d.Height <= 0 || d.Width > kMaxSide || d.Height > kMaxSide) return false;
    if (have) {  // later images are read only to reach the end
      row.resize(size_t(d.Width));
      for (int y = 0; y < d.Height; ++y)
        if (DGifGetLine(g, row.data(), d.Width) == GIF_ERROR) return false;
      continue;
    }
    first.width = d.Width, first.height = d.Height, first.left = d.Left, first.top = d.Top;
    if (const ColorMapObject* map = d.ColorMap ? d.ColorMap : g->SColorMap) {
      for (int i = 0; i < std::min(map->ColorCount, 256); ++i)
        first.rgb.insert(first.rgb.end(), {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
    }
    first.pix.resize(size_t(d.Width) * size_t(d.Height));
    // Interlaced rows come in four passes: every 8th from 0, every 8th from
    // 4, every 4th from 2, every 2nd from 1.
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < (d.Interlace ? 4 : 1); ++pass)
      for (int y = d.Interlace ? kStart[pass] : 0; y < d.Height; y += d.Interlace ? kStep[pass] : 1)
        if (DGifGetLine(g, first.pix.data() + size_t(y) * size_t(d.Width), d.Width) == GIF_ERROR) return false;
    have = true;
  }
}

}  // namespace
}  // namespace gfx

int gfx_show_gif(const char* file) {
  gfx::service();
  std::vector<uint8_t> data;
  if (int e = gfx::read_picture_file(file, gfx::gif_most, gfx::kGifHead, data)) return e;
  gfx::Reader reader{&data, 0};
  int err = 0;
  GifFileType* g = DGifOpen(&reader, gfx::read_gif_bytes, &err);
  if (!g) return kGfxBadFile;
  gfx::GifPicture first;
  bool whole = gfx::read_gif(g, first);
  DGifCloseFile(g, &err);
  if (!whole) return kGfxBadFile;
  if (!first.rgb.empty()) gfx::set_dac_from_8bit(int(first.rgb.size() / 3), first.rgb.data());
  gfx::place(first.pix.data(), first.width, first.height, first.left, first.top);
  return kGfxOk;
}

// 8-bit, one-plane PCX with run-length coding and the 256-colour palette at
// its end. The pixel values stay exactly as stored. A file longer than its
// header allows is damaged.
int gfx_show_pcx(const char* file) {
  gfx::service();
  std::vector<uint8_t> d;
  if (int e = gfx::read_picture_file(file, gfx::pcx_most, gfx::kPcxHead, d)) return e;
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
