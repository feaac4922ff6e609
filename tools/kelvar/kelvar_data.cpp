/*
 * Provides Picture's drawing primitives, the two palettes and the byte writers for each file
 * format of the sample data. Each writer takes a finished picture, song or PCM buffer and returns
 * a whole file in memory. GIF goes through giflib with a callback that fills a vector, PCX and the
 * sprite file are laid out by hand, MOD uses big-endian fields, and WAV goes through the shared
 * wav writer. tone_pcm and noise_pcm produce the unsigned 8-bit samples that wav_bytes wraps.
 */
#include "tools/kelvar/kelvar_data.h"

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/fonts.h"
#include "tools/formats/little_endian.h"
#include "tools/formats/wav_writer.h"

namespace kelvar_data {

using tools::put16;

const char* const kRoster[8] = {"ARKON", "BRISA", "CORVAN", "DELIA", "EMBER", "FENRIK", "GALEN", "HESTA"};

// Three octaves of twelve periods each; note() in the designs indexes this table after clamping
// the index to 0..35.
const int kPeriods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
                          302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// --- drawing ----------------------------------------------------------------------

void Picture::rect(int x0, int y0, int x1, int y1, uint8_t c) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) put(x, y, c);
}

// Plots every pixel whose offset from the centre has x*x + y*y <= r*r; with r = 0 only the centre
// is plotted.
void Picture::disc(int cx, int cy, int r, uint8_t c) {
  for (int y = -r; y <= r; ++y)
    for (int x = -r; x <= r; ++x)
      if (x * x + y * y <= r * r) put(cx + x, cy + y, c);
}

void Picture::line(int x0, int y0, int x1, int y1, int thick, uint8_t c) {
  // Steps n + 1 points, n being the larger of the two spans, with integer interpolation, and
  // stamps a thick-by-thick square at each. Thickness 4 covers x-2..x+1, and 5 covers x-2..x+2. A
  // zero-length line stamps once at (x0, y0).
  int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  for (int i = 0; i <= n; ++i) {
    int x = n ? x0 + (x1 - x0) * i / n : x0, y = n ? y0 + (y1 - y0) * i / n : y0;
    rect(x - thick / 2, y - thick / 2, x + (thick - 1) / 2, y + (thick - 1) / 2, c);
  }
}

void Picture::text(int x, int y, const std::string& s, uint8_t c, int scale) {
  draw_5x7(*this, kelvar_glyph, x, y, s, c, scale);
}

// --- palettes ---------------------------------------------------------------------

// 0 black, 1..15 the usual sixteen, then ramps of 32: grey 16, red 32, green
// 64, blue 96, sand 128, sky 160, skin 192, violet 224.
std::vector<std::array<uint8_t, 3>> shared_palette() {
  // The first sixteen entries come from screen16_palette; resize pads the rest with black, and the
  // loops below overwrite entries 16..255.
  std::vector<std::array<uint8_t, 3>> p = screen16_palette();
  p.resize(256);
  struct Ramp {
    int r, g, b;
  } ramps[7] = {{255, 40, 30},   {60, 230, 60},   {50, 90, 255},  {240, 200, 120},
                {120, 190, 255}, {250, 180, 130}, {200, 90, 240}};
  for (int i = 0; i < 16; ++i) {
    // The grey ramp runs from 0 at index 16 to 255 at index 31.
    int v = i * 255 / 15;
    p[size_t(16 + i)] = {uint8_t(v), uint8_t(v), uint8_t(v)};
  }
  // Each colour ramp runs from 4/35 to 35/35 of its full colour. For red, index 32 gets 255*4/35 =
  // 29 and index 63 gets 255.
  for (int k = 0; k < 7; ++k)
    for (int i = 0; i < 32; ++i)
      p[size_t(32 + 32 * k + i)] = {uint8_t(ramps[k].r * (i + 4) / 35), uint8_t(ramps[k].g * (i + 4) / 35),
                                    uint8_t(ramps[k].b * (i + 4) / 35)};
  return p;
}

std::vector<std::array<uint8_t, 3>> screen16_palette() {
  return {{0, 0, 0},       {0, 0, 170},    {0, 170, 0},    {0, 170, 170},  {170, 0, 0},     {170, 0, 170},
          {170, 85, 0},    {170, 170, 170}, {85, 85, 85},  {85, 85, 255},  {85, 255, 85},   {85, 255, 255},
          {255, 85, 85},   {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
}

// --- file writers -------------------------------------------------------------------

namespace {

// giflib output callback: appends the n bytes to the vector given as user data and reports all n
// as written.
int write_to_vector(GifFileType* g, const GifByteType* b, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(g->UserData);
  out->insert(out->end(), b, b + n);
  return n;
}

void put16be(std::vector<uint8_t>& v, int x) {
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}

}  // namespace

std::vector<uint8_t> gif_bytes(const Picture& p) {
  std::vector<uint8_t> out;
  int err = 0;
  GifFileType* g = EGifOpen(&out, write_to_vector, &err);
  // A palette of more than 16 entries gets a 256-colour table at 8 bits per pixel, any other gets
  // 16 colours at 4 bits. Unset table slots stay black, and entries beyond the table size are
  // dropped.
  int colours = p.palette.size() > 16 ? 256 : 16;
  std::vector<GifColorType> c(size_t(colours), GifColorType{0, 0, 0});
  for (size_t i = 0; i < p.palette.size() && i < c.size(); ++i) c[i] = {p.palette[i][0], p.palette[i][1], p.palette[i][2]};
  ColorMapObject* map = GifMakeMapObject(colours, c.data());
  EGifSetGifVersion(g, true);
  EGifPutScreenDesc(g, p.width, p.height, colours == 256 ? 8 : 4, 0, map);
  // A single image covering the whole screen, not interlaced, with no local colour map, so it uses
  // the global one.
  EGifPutImageDesc(g, 0, 0, p.width, p.height, false, nullptr);
  std::vector<GifPixelType> row(size_t(p.width));
  for (int y = 0; y < p.height; ++y) {
    // Each row is copied into a separate buffer because EGifPutLine takes a non-const pixel
    // pointer.
    std::memcpy(row.data(), p.pixels.data() + size_t(y) * size_t(p.width), size_t(p.width));
    EGifPutLine(g, row.data(), p.width);
  }
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return out;
}

std::vector<uint8_t> pcx_bytes(const Picture& p, int left, int top) {
  // 128-byte PCX header: manufacturer 10, version 5, run-length encoding, 8 bits per pixel. The
  // window at bytes 4..11 spans from left,top to left+width-1,top+height-1.
  std::vector<uint8_t> v(128, 0);
  v[0] = 10;
  v[1] = 5;
  v[2] = 1;
  v[3] = 8;
  auto at16 = [&](int at, int x) {
    v[size_t(at)] = uint8_t(x);
    v[size_t(at) + 1] = uint8_t(x >> 8);
  };
  at16(4, left);
  at16(6, top);
  at16(8, left + p.width - 1);
  at16(10, top + p.height - 1);
  at16(12, 320);
  at16(14, 200);
  // One colour plane, with bytes per line rounded up to even and palette type 1. A 41-pixel row is
  // therefore stored as 42 bytes, the last one a zero pad.
  v[65] = 1;
  int line = (p.width + 1) & ~1;
  at16(66, line);
  at16(68, 1);
  for (int y = 0; y < p.height; ++y) {
    std::vector<uint8_t> row(size_t(line), 0);
    std::memcpy(row.data(), p.pixels.data() + size_t(y) * size_t(p.width), size_t(p.width));
    // Runs of up to 63 equal bytes become a count byte 0xC0|run followed by the value. A lone byte
    // with both top bits set also gets a count of 1, since otherwise it would be read as a count.
    // Runs never cross rows.
    for (int x = 0; x < line;) {
      int run = 1;
      while (x + run < line && run < 63 && row[size_t(x + run)] == row[size_t(x)]) ++run;
      if (run > 1 || (row[size_t(x)] & 0xC0) == 0xC0) v.push_back(uint8_t(0xC0 | run));
      v.push_back(row[size_t(x)]);
      x += run;
    }
  }
  // The 256-colour palette follows marker byte 12, padded with black past the end of the picture's
  // palette.
  v.push_back(12);
  for (size_t i = 0; i < 256; ++i) {
    std::array<uint8_t, 3> c = i < p.palette.size() ? p.palette[i] : std::array<uint8_t, 3>{0, 0, 0};
    v.insert(v.end(), c.begin(), c.end());
  }
  return v;
}

std::vector<uint8_t> mod_bytes(const ModFile& m) {
  // A 20-byte title, zero padded.
  std::vector<uint8_t> v(20, 0);
  std::memcpy(v.data(), "kelvar sample", 13);
  // There are always 31 sample headers; slots past m.samples get empty defaults. Lengths and loop
  // fields are counted in 16-bit words, so a 32-byte loop is written as 16, and a loop of 2 bytes
  // or less is written as length 1.
  for (int k = 0; k < 31; ++k) {
    ModSampleData s;
    if (size_t(k) < m.samples.size()) s = m.samples[size_t(k)];
    std::vector<uint8_t> name(22, 0);
    std::memcpy(name.data(), s.name.data(), std::min<size_t>(22, s.name.size()));
    v.insert(v.end(), name.begin(), name.end());
    put16be(v, int(s.data.size() / 2));
    v.push_back(0);
    v.push_back(uint8_t(s.volume));
    put16be(v, s.loop_start / 2);
    put16be(v, s.loop_length > 2 ? s.loop_length / 2 : 1);
  }
  // Song length, the byte 127, then a 128-entry order table padded with pattern 0.
  v.push_back(uint8_t(m.order.size()));
  v.push_back(127);
  for (int i = 0; i < 128; ++i) v.push_back(size_t(i) < m.order.size() ? uint8_t(m.order[size_t(i)]) : 0);
  // Six and eight channels get their own tags; any other channel count is tagged M.K.
  const char* sig = m.channels == 8 ? "8CHN" : m.channels == 6 ? "6CHN" : "M.K.";
  v.insert(v.end(), sig, sig + 4);
  for (const auto& pat : m.patterns)
    for (int i = 0; i < 64 * m.channels; ++i) {
      ModNote n = size_t(i) < pat.size() ? pat[size_t(i)] : ModNote{};
      v.push_back(uint8_t((n.sample & 0xF0) | ((n.period >> 8) & 0x0F)));
      v.push_back(uint8_t(n.period));
      v.push_back(uint8_t(((n.sample & 0x0F) << 4) | (n.command & 0x0F)));
      v.push_back(uint8_t(n.param));
    }
  // Sample bodies follow the patterns in sample order, as raw signed bytes.
  for (const auto& s : m.samples)
    for (int8_t b : s.data) v.push_back(uint8_t(b));
  return v;
}

std::vector<uint8_t> wav_bytes(const std::vector<uint8_t>& pcm, int rate) {
  tools::WavSpec w;
  w.rate = uint32_t(rate);
  w.bits = 8;
  w.pad_odd_chunks = false;  // as the game's files were written
  return tools::wav_bytes(w, pcm);
}

std::vector<uint8_t> spr_bytes(const std::vector<Picture>& sprites) {
  std::vector<uint8_t> v;
  std::vector<std::array<uint8_t, 3>> pal = shared_palette();
  // The colour count and the whole shared palette come first, whatever palette the sprites carry,
  // then the sprite count.
  put16(v, 256);
  for (const auto& c : pal) v.insert(v.end(), c.begin(), c.end());
  put16(v, int(sprites.size()));
  for (const Picture& p : sprites) {
    // A non-empty sprite records its width and height each plus one, so a 40 x 72 sprite stores 41
    // and 73 before its pixels, row by row.
    if (p.width == 0 || p.height == 0) {
      put16(v, 0);
      continue;
    }
    put16(v, 1);
    put16(v, p.width + 1);
    put16(v, p.height + 1);
    v.insert(v.end(), p.pixels.begin(), p.pixels.end());
  }
  return v;
}

std::vector<uint8_t> tone_pcm(int rate, int ms, int hz_from, int hz_to, int seed) {
  // The sample count truncates: 11025 Hz for 350 ms gives 3858 samples.
  int n = rate * ms / 1000;
  std::vector<uint8_t> out(static_cast<size_t>(n));
  double phase = 0;
  for (int i = 0; i < n; ++i) {
    // The frequency sweeps linearly from hz_from to hz_to. Phase accumulates in cycles, so the
    // sweep has no jumps.
    double hz = hz_from + double(hz_to - hz_from) * i / n;
    phase += hz / rate;
    // The envelope fades in over the first 40 samples and out over the last quarter. The second
    // partial sits at 2, 3 or 4 times the pitch, chosen by the seed. The peak is about 1.3 * 70,
    // so values stay within 37..219.
    double env = std::min(1.0, double(n - i) / (n / 4 + 1)) * std::min(1.0, i / 40.0);
    double s = std::sin(2 * M_PI * phase) + 0.3 * std::sin(2 * M_PI * phase * (2 + seed % 3));
    out[size_t(i)] = uint8_t(128 + int(s * 70 * env));
  }
  return out;
}

std::vector<uint8_t> noise_pcm(int rate, int ms, int seed) {
  int n = rate * ms / 1000;
  std::vector<uint8_t> out(static_cast<size_t>(n));
  // The seed is multiplied through before the linear congruential steps, so that consecutive seeds
  // start from distant states.
  uint32_t r = uint32_t(seed) * 2654435761u + 1;
  for (int i = 0; i < n; ++i) {
    r = r * 1103515245u + 12345u;
    // The amplitude fades linearly from 110/128 of full scale to zero, and bits 16..23 of the
    // state give the raw noise.
    int env = 110 * (n - i) / n;
    out[size_t(i)] = uint8_t(128 + (int((r >> 16) & 255) - 128) * env / 128);
  }
  return out;
}

}  // namespace kelvar_data
