#include "platform/devices/screen.h"

#include <fcntl.h>
#include <stb_image_write.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/devices/console_font.h"
#include "platform/devices/vga.h"
#include "platform/devices/vip_port.h"
#include "platform/machine/fnv_hash.h"
#include "platform/machine/host_files.h"
#include "platform/machine/memory.h"
#include "platform/machine/word_copy.h"

namespace pc {

namespace {

constexpr char32_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,};

FrameOverlay& overlay() {
  static FrameOverlay o;
  return o;
}

std::function<uint64_t()>& overlay_state() {
  static std::function<uint64_t()> s;
  return s;
}

std::function<FrameRect(const Frame&)>& overlay_extent_fn() {
  static std::function<FrameRect(const Frame&)> e;
  return e;
}

// Text attribute colour c (0-15) through the attribute palette to the DAC.
uint32_t attribute_rgb(const Vga& v, int c) {
  uint8_t index = uint8_t((v.attribute_palette(c) & 0x3F) | ((v.ac(0x14) & 0x0C) << 4));
  return v.rgb(index);
}

// What a cell's drawing looks up in the VGA, once for a whole screen: a
// text screen is drawn again at every retrace that finds it written.
struct CellLook {
  int ch, cw, dot, c0, c1;
  bool blink, line_graphics;
  const ConsoleFont* font;
  uint32_t rgb[16];
  explicit CellLook(const Vga& v)
      : ch(v.text_char_height()),
        cw(v.text_char_width()),
        dot((v.seq(1) & 0x08) ? 2 : 1),  // 40-column modes halve the dot clock
        c0(v.crtc(0x0A) & 0x1F),
        c1(v.crtc(0x0B) & 0x1F),
        blink(v.ac(0x10) & 0x08),
        line_graphics(v.ac(0x10) & 0x04),
        font(&require_font(ch >= 14 ? 16 : 8)) {
    for (int i = 0; i < 16; ++i) rgb[i] = attribute_rgb(v, i);
  }
};

void draw_cell(const CellLook& k, Frame& f, int col, int row, uint8_t chr, uint8_t attr, bool cursor) {
  const uint32_t fg = k.rgb[attr & 15], bg = k.rgb[(attr >> 4) & (k.blink ? 7 : 15)];
  const uint8_t* g = k.font->glyph[chr];
  const bool extend = k.line_graphics && chr >= 0xC0 && chr <= 0xDF;
  // Single dots, the cell whole on the picture: a glyph row at a time.
  const bool plain = k.dot == 1 && (col + 1) * k.cw <= f.width;
  for (int y = 0; y < k.ch; ++y) {
    if ((row * k.ch + y) >= f.height) break;
    const bool cur = cursor && y >= k.c0 && y <= k.c1;
    const unsigned bits = cur ? 0xFFu : y < k.font->height ? g[y] : 0u;
    const uint32_t past = (extend && (bits & 1)) || cur ? fg : bg;  // columns after the eighth
    uint32_t* line = &f.pixels[size_t(row * k.ch + y) * f.width];
    if (plain) {
      uint32_t* at = line + size_t(col * k.cw);
      for (int x = 0; x < 8; ++x) at[x] = (bits >> (7 - x)) & 1 ? fg : bg;
      for (int x = 8; x < k.cw; ++x) at[x] = past;
      continue;
    }
    for (int x = 0; x < k.cw; ++x) {
      const uint32_t c = x < 8 ? ((bits >> (7 - x)) & 1 ? fg : bg) : past;
      for (int d = 0; d < k.dot; ++d) {
        int px = (col * k.cw + x) * k.dot + d;
        if (px < f.width) line[px] = c;
      }
    }
  }
}

// Which rows a renderer draws: all of them, or only those drawn from memory
// written since a count of the VGA's changes (flagged in `drawn`).
struct RowsToDraw {
  bool all = true;
  uint64_t since = 0;
  std::vector<uint8_t>* drawn = nullptr;
  // Row y (rows y .. y + n - 1 of the picture), from memory `written` tells of.
  template <class Written>
  bool take(int y, int n, Written written) const {
    if (!all && !written()) return false;
    if (drawn)
      for (int i = y; i < y + n && i < int(drawn->size()); ++i) (*drawn)[size_t(i)] = 1;
    return true;
  }
};

// Whether plane addresses first .. first + n - 1 (which wrap at 64 K) were written.
bool planes_written(const Vga& v, uint64_t since, uint32_t first, uint32_t n) {
  first &= 0xFFFF;
  const uint32_t end = first + n;
  if (end <= 0x10000) return v.vram_written(since, first * 4, end * 4);
  return v.vram_written(since, first * 4, 0x40000) || v.vram_written(since, 0, (end - 0x10000) * 4);
}

void render_text(const Vga& v, Frame& f, const RowsToDraw& draw = {}) {
  const int cols = v.text_columns(), rows = v.height();
  const CellLook look(v);
  const int ch = look.ch;
  f.width = cols * look.cw * look.dot;
  f.height = rows * ch;
  if (draw.all) f.pixels.assign(size_t(f.width) * f.height, 0);
  const uint32_t start = uint32_t(v.latched_start()) * 2;
  const uint32_t stride = v.row_pitch() * 2;
  int cursor_cell = -1;
  if (v.text_cursor_visible()) {
    int c = int(v.text_cursor_address()) - int(v.latched_start());
    if (c >= 0 && c < cols * rows) cursor_cell = c;
  }
  for (int r = 0; r < rows; ++r) {
    const uint32_t first = (start + r * stride) & (Vga::kTextSize - 1), end = first + uint32_t(cols) * 2;
    if (!draw.take(r * ch, ch, [&] {
          return v.text_written(draw.since, first, std::min(end, Vga::kTextSize)) ||
                 (end > Vga::kTextSize && v.text_written(draw.since, 0, end - Vga::kTextSize));
        }))
      continue;
    for (int c = 0; c < cols; ++c) {
      uint32_t off = (start + r * stride + c * 2) & (Vga::kTextSize - 1);
      draw_cell(look, f, c, r, v.text()[off], v.text()[(off + 1) & (Vga::kTextSize - 1)], r * cols + c == cursor_cell);
    }
  }
}

// For each plane, its byte's eight bits spread into the plane's bit of eight
// colour bytes (the leftmost pixel, bit 7, in the lowest byte): one byte
// position of the four planes gives eight pixels with four lookups.
struct PlaneSpread {
  uint64_t t[4][256];
  PlaneSpread() {
    for (int p = 0; p < 4; ++p)
      for (int b = 0; b < 256; ++b) {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= uint64_t((b >> (7 - i)) & 1) << (8 * i + p);
        t[p][b] = v;
      }
  }
};

void render_planar16(const Vga& v, Frame& f, const RowsToDraw& draw = {}) {
  static const PlaneSpread spread;
  f.width = v.width();
  f.height = v.height();
  f.pixels.resize(size_t(f.width) * f.height);
  const uint8_t enable = v.ac(0x12) & 0x0F;
  uint32_t pal[16];
  for (int i = 0; i < 16; ++i) pal[i] = attribute_rgb(v, i & enable);
  const uint8_t* m = v.vram();
  const int cells = f.width / 8;  // the width is whole character clocks of 8 pixels
  for (int y = 0; y < f.height; ++y) {
    uint32_t base = v.latched_start() + uint32_t(y) * v.row_pitch();
    if (!draw.take(y, 1, [&] { return planes_written(v, draw.since, base, uint32_t(cells)); })) continue;
    uint32_t* out = &f.pixels[size_t(y) * size_t(f.width)];
    for (int k = 0; k < cells; ++k, out += 8) {
      const uint8_t* cell = m + ((base + uint32_t(k)) & 0xFFFF) * 4;
      uint64_t c = spread.t[0][cell[0]] | spread.t[1][cell[1]] | spread.t[2][cell[2]] | spread.t[3][cell[3]];
      for (int i = 0; i < 8; ++i) out[i] = pal[(c >> (8 * i)) & 15];
    }
  }
}

// The colour index of pixel (x, y) in the VGA's own 256-colour modes (13h
// and unchained), from the four planes at the displayed start address.
inline uint8_t index_256(const Vga& v, int x, int y) {
  uint32_t base = v.latched_start() + uint32_t(y) * v.row_pitch();
  return v.vram()[((base + uint32_t(x) / 4) & 0xFFFF) * 4 + (x & 3)];
}

void render_256(const Vga& v, Frame& f, const RowsToDraw& draw = {}) {
  f.width = v.width();
  f.height = v.height();
  f.pixels.resize(size_t(f.width) * f.height);
  uint32_t pal[256];
  for (int i = 0; i < 256; ++i) pal[i] = v.rgb(uint8_t(i));
  // Four pixels a byte address, one from each plane (index_256 a group at a time).
  const uint8_t* m = v.vram();
  auto draw_span = [&](int y, uint32_t base, int x, int end) {
    uint32_t* out = &f.pixels[size_t(y) * size_t(f.width) + size_t(x)];
    for (; x + 4 <= end; x += 4, out += 4) {
      const uint8_t* cell = m + ((base + uint32_t(x) / 4) & 0xFFFF) * 4;
      out[0] = pal[cell[0]];
      out[1] = pal[cell[1]];
      out[2] = pal[cell[2]];
      out[3] = pal[cell[3]];
    }
    for (; x < end; ++x) *out++ = pal[index_256(v, x, y)];
  };
  // Kept up to date, a row is drawn again only in its spans of 64 pixels
  // whose memory was written (a thing moving on a still picture).
  constexpr int kSpan = 64;
  for (int y = 0; y < f.height; ++y) {
    uint32_t base = v.latched_start() + uint32_t(y) * v.row_pitch();
    if (!draw.take(y, 1, [&] { return planes_written(v, draw.since, base, uint32_t(f.width + 3) / 4); })) continue;
    for (int x = 0; x < f.width; x += kSpan) {
      const int end = std::min(f.width, x + kSpan);
      if (draw.all || planes_written(v, draw.since, base + uint32_t(x) / 4, uint32_t(end - x + 3) / 4))
        draw_span(y, base, x, end);
    }
  }
}

void render_linear(const Vga& v, Frame& f, int bits, const RowsToDraw& draw = {}) {
  f.width = v.width();
  f.height = v.height();
  f.pixels.resize(size_t(f.width) * f.height);
  const uint8_t* m = v.vram();
  const uint32_t row_bytes = uint32_t(f.width) * uint32_t(bits / 8);
  uint32_t pal[256];
  if (bits == 8)
    for (int i = 0; i < 256; ++i) pal[i] = v.rgb(uint8_t(i));
  for (int y = 0; y < f.height; ++y) {
    const uint32_t first = uint32_t(y) * row_bytes;
    if (!draw.take(y, 1, [&] { return v.vram_written(draw.since, first, first + row_bytes); })) continue;
    uint32_t* out = &f.pixels[size_t(y) * size_t(f.width)];
    const uint8_t* in = m + first;
    if (bits == 8) {
      for (int x = 0; x < f.width; ++x) out[x] = pal[in[x]];
      continue;
    }
    for (int x = 0; x < f.width; ++x) {
      uint32_t p = in[2 * x] | (in[2 * x + 1] << 8);
      uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
      out[x] = (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
    }
  }
}

void png_sink(void* ctx, void* data, int size) {
  static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), size_t(size));
}

}  // namespace

bool write_file_atomically(const std::string& path, const std::string& bytes, std::string& error) {
  // A temporary name of its own, made new: another copy of the program
  // writing the same file at once, or a user's file under a likely name
  // (".partial"), is never written into.
  std::string tmp;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 16; ++tries) {
    uint32_t random = uint32_t(getpid()) * 2654435761u + uint32_t(tries);  // if the host gives none
    if (getrandom(&random, sizeof random, 0) < 0) random += 1;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".partial-%08x", unsigned(random));
    tmp = path + suffix;
    fd = open_regular_file(tmp, O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0 && errno != EEXIST) break;
  }
  FILE* f = fd < 0 ? nullptr : fdopen(fd, "wb");
  if (!f) {
    int why = errno;
    if (fd >= 0) ::close(fd);
    errno = why;
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = (std::fclose(f) == 0) && ok;
  std::error_code ec;
  if (ok) std::filesystem::rename(tmp, path, ec);
  if (!ok || ec) {
    std::filesystem::remove(tmp, ec);
    error = "cannot write " + path;
    return false;
  }
  return true;
}

char32_t cp437_to_unicode(uint8_t c) { return kCp437[c]; }

void draw_text_cell(Frame& f, int col, int row, uint8_t ch, uint8_t attr) {
  const Vga& v = vga();
  if (v.kind() != VideoKind::Text || col < 0 || row < 0) return;
  draw_cell(CellLook(v), f, col, row, ch, attr, false);
}

void append_utf8(std::string& s, char32_t u) {
  if (u < 0x80) {
    s.push_back(char(u));
  } else if (u < 0x800) {
    s.push_back(char(0xC0 | (u >> 6)));
    s.push_back(char(0x80 | (u & 0x3F)));
  } else {
    s.push_back(char(0xE0 | (u >> 12)));
    s.push_back(char(0x80 | ((u >> 6) & 0x3F)));
    s.push_back(char(0x80 | (u & 0x3F)));
  }
}

void set_frame_overlay(FrameOverlay fn, std::function<uint64_t()> state,
                       std::function<FrameRect(const Frame&)> extent) {
  overlay() = std::move(fn);
  overlay_state() = std::move(state);
  overlay_extent_fn() = std::move(extent);
}

uint64_t picture_generation() {
  static uint64_t calls = 0;  // an overlay that gives no digest may change at any time
  uint64_t g = vga().changes() + vip_port().changes();  // the window may show the headset's view
  if (overlay()) g += (overlay_state() ? overlay_state()() : ++calls) * 0x9E3779B97F4A7C15ull;
  return g;
}

Frame render_screen(bool with_overlay) {
  Frame f;
  render_screen_into(f, with_overlay);
  return f;
}

namespace {
void render_vga(const Vga& v, Frame& f, const RowsToDraw& draw) {
  switch (v.kind()) {
    case VideoKind::Text: render_text(v, f, draw); break;
    case VideoKind::Planar16: render_planar16(v, f, draw); break;
    case VideoKind::Colour256: render_256(v, f, draw); break;
    case VideoKind::Linear8: render_linear(v, f, 8, draw); break;
    case VideoKind::Linear16: render_linear(v, f, 16, draw); break;
  }
}
}  // namespace

void render_screen_into(Frame& f, bool with_overlay) {
  const Vga& v = vga();
  render_vga(v, f, RowsToDraw{});
  if (v.screen_off()) std::fill(f.pixels.begin(), f.pixels.end(), 0u);
  else if (with_overlay && overlay()) overlay()(f);
}

bool update_screen(Frame& f, uint64_t& as_of, std::vector<uint8_t>& drawn) {
  const Vga& v = vga();
  const int width = f.width, height = f.height;
  const bool all = as_of == 0 || v.whole_change() > as_of || v.screen_off();
  if (!all && as_of == v.changes()) {
    drawn.assign(size_t(std::max(0, f.height)), 0);
    return false;
  }
  drawn.assign(size_t(std::max(0, f.height)), 0);
  render_vga(v, f, RowsToDraw{all, as_of, &drawn});
  as_of = v.changes();
  if (v.screen_off()) std::fill(f.pixels.begin(), f.pixels.end(), 0u);
  // A new size (a mode the registers did not announce cannot give one, but a
  // first picture does) is all new.
  const bool whole = all || f.width != width || f.height != height;
  if (whole) drawn.assign(size_t(std::max(0, f.height)), 1);
  return whole;
}

FrameRect overlay_extent(const Frame& f) {
  if (!overlay() || vga().screen_off()) return FrameRect{};
  if (!overlay_extent_fn()) return FrameRect{0, 0, f.width, f.height};
  FrameRect r = overlay_extent_fn()(f);
  r.left = std::clamp(r.left, 0, f.width);
  r.right = std::clamp(r.right, r.left, f.width);
  r.top = std::clamp(r.top, 0, f.height);
  r.bottom = std::clamp(r.bottom, r.top, f.height);
  return r;
}

void draw_overlay(Frame& f) {
  if (overlay() && !vga().screen_off()) overlay()(f);
}

Frame render_headset_view() {
  const VipPort& vip = vip_port();
  if (!vip.fitted() || !vip.stereo()) return render_screen(true);
  const Vga& v = vga();
  const bool indexed = v.kind() == VideoKind::Colour256 || v.kind() == VideoKind::Linear8;
  // The headset takes the colour indices off the VGA and shows them in its
  // own palette; a mode without indices reaches it as the monitor's colours.
  Frame monitor = indexed ? Frame{} : render_screen(false);
  const int width = indexed ? v.width() : monitor.width, height = indexed ? v.height() : monitor.height;
  uint32_t pal[256];
  for (int i = 0; i < 256; ++i) {
    const uint8_t* c = vip.palette() + 3 * (i & vip.reg(VipPort::kRegMask));
    auto w = [](uint8_t x) { return uint32_t((x << 2) | (x >> 4)); };
    pal[i] = (w(c[0]) << 16) | (w(c[1]) << 8) | w(c[2]);
  }
  const bool planes = v.kind() == VideoKind::Colour256;
  auto source = [&](int x, int y) {
    if (!indexed) return monitor.at(x, y);
    return pal[planes ? index_256(v, x, y) : v.vram()[size_t(y) * width + x]];
  };
  // Each eye is half a row wide and shows every other row of the picture's
  // last 400 (rows 80, 82, ... 478 in 640 x 480).
  const int eye_w = width / 2, first = std::max(0, height - 400) & ~1;
  const int eye_rows = std::min(200, (height - first) / 2);
  Frame f;
  f.width = 2 * eye_w;
  f.height = f.width * 3 / 4;
  f.pixels.assign(size_t(f.width) * f.height, 0u);
  if (eye_w <= 0 || eye_rows <= 0 || v.screen_off()) return f;
  // The window shows both eyes at 4:3, side by side and centred.
  const int shown_rows = eye_w * 3 / 4, top = (f.height - shown_rows) / 2;
  for (int y = 0; y < shown_rows; ++y) {
    const int row = first + 2 * int(int64_t(y) * eye_rows / shown_rows);
    for (int x = 0; x < f.width; ++x) f.at(x, top + y) = source(x, row);
  }
  return f;
}

std::string frame_hash(const Frame& f) {
  uint32_t dims[2] = {uint32_t(f.width), uint32_t(f.height)};
  uint64_t h = fnv1a(dims, sizeof dims);
  h = fnv1a(f.pixels.data(), f.pixels.size() * sizeof(uint32_t), h);
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

std::string screen_hash() { return frame_hash(render_screen(false)); }

bool screen_text(std::string& out, std::string& error) {
  const Vga& v = vga();
  if (v.kind() != VideoKind::Text) {
    error = "the screen is in a graphics mode: it has no text to dump";
    return false;
  }
  out.clear();
  const int cols = v.text_columns(), rows = v.height();
  const uint32_t start = uint32_t(v.latched_start()) * 2, stride = v.row_pitch() * 2;
  for (int r = 0; r < rows; ++r) {
    std::string line;
    for (int c = 0; c < cols; ++c)
      append_utf8(line, kCp437[v.text()[(start + r * stride + c * 2) & (Vga::kTextSize - 1)]]);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    out += '\n';
  }
  return true;
}

std::string screen_state() {
  const Vga& v = vga();
  const VideoKind k = v.kind();
  const int width = v.width(), height = v.height();
  // The BIOS keeps the mode number (0040:0049); the registers decide the picture.
  const uint16_t mode = v.vesa_mode() ? v.vesa_mode() : peek8(0x449);
  uint16_t cx = 0xFFFF, cy = 0xFFFF;
  const int cols = v.text_columns();
  if (k == VideoKind::Text && v.text_cursor_visible()) {
    int c = int(v.text_cursor_address()) - int(v.latched_start());
    if (c >= 0 && c < cols * height) {
      cx = uint16_t(c % cols);
      cy = uint16_t(c / cols);
    }
  }
  const size_t pixels = size_t(std::max(0, width)) * size_t(std::max(0, height));
  const size_t body = k == VideoKind::Text        ? size_t(std::max(0, cols)) * 2 * size_t(std::max(0, height))
                      : k == VideoKind::Linear16 ? pixels * 2
                                                 : pixels;
  // Written in place, a field or a row at a time: the script's screenshots
  // come every half second while a program waits.
  std::string s(24 + body + 16 + 768, '\0');
  char* o = s.data();
  auto put = [&](const void* from, size_t n) {
    std::memcpy(o, from, n);
    o += n;
  };
  auto put16 = [&](uint16_t x) {
    const char b[2] = {char(x & 0xFF), char(x >> 8)};
    put(b, 2);
  };
  put("PCVIDEO1", 8);
  put16(mode);
  *o++ = char(k);
  *o++ = char(v.pixel_mask());
  put16(uint16_t(width));
  put16(uint16_t(height));
  put16(cx);
  put16(cy);
  for (int i = 0; i < 4; ++i) *o++ = char((uint32_t(body) >> (8 * i)) & 0xFF);
  const uint8_t* m = v.vram();
  if (k == VideoKind::Text) {
    const uint32_t start = uint32_t(v.latched_start()) * 2, stride = v.row_pitch() * 2, n = uint32_t(cols) * 2;
    for (int r = 0; r < height; ++r) {
      const uint32_t first = (start + uint32_t(r) * stride) & (Vga::kTextSize - 1);
      if (first + n <= Vga::kTextSize) {
        put(v.text() + first, n);
      } else {
        for (uint32_t c = 0; c < n; ++c) *o++ = char(v.text()[(first + c) & (Vga::kTextSize - 1)]);
      }
    }
  } else if (k == VideoKind::Colour256) {
    // Four pixels a byte address, one from each plane (index_256 a group at a time).
    for (int y = 0; y < height; ++y) {
      const uint32_t base = v.latched_start() + uint32_t(y) * v.row_pitch();
      int x = 0;
      for (; x + 4 <= width; x += 4) put(m + ((base + uint32_t(x) / 4) & 0xFFFF) * 4, 4);
      for (; x < width; ++x) *o++ = char(index_256(v, x, y));
    }
  } else if (k == VideoKind::Planar16) {
    static const PlaneSpread spread;
    for (int y = 0; y < height; ++y) {
      const uint32_t base = v.latched_start() + uint32_t(y) * v.row_pitch();
      for (int x = 0; x < width; x += 8) {
        const uint8_t* cell = m + ((base + uint32_t(x) / 8) & 0xFFFF) * 4;
        const uint64_t c = spread.t[0][cell[0]] | spread.t[1][cell[1]] | spread.t[2][cell[2]] | spread.t[3][cell[3]];
        for (int i = 0; i < 8 && x + i < width; ++i) *o++ = char((c >> (8 * i)) & 15);
      }
    }
  } else {
    put(m, body);
  }
  for (int i = 0; i < 16; ++i) *o++ = char(v.attribute_palette(i));
  put(v.dac(), 768);
  return s;
}

bool write_png(const std::string& path, const Frame& f, std::string& error) {
  std::vector<uint8_t> rgb(size_t(f.width) * f.height * 3);
  for (size_t i = 0; i < f.pixels.size(); ++i) {
    rgb[3 * i] = uint8_t(f.pixels[i] >> 16);
    rgb[3 * i + 1] = uint8_t(f.pixels[i] >> 8);
    rgb[3 * i + 2] = uint8_t(f.pixels[i]);
  }
  std::string bytes;
  if (!stbi_write_png_to_func(png_sink, &bytes, f.width, f.height, 3, rgb.data(), f.width * 3)) {
    error = "cannot encode the picture as PNG";
    return false;
  }
  return write_file_atomically(path, bytes, error);
}

void display_size(int w, int h, int scale, int& ow, int& oh) {
  scale = std::max(1, scale);
  ow = w * scale;
  oh = ow * 3 / 4;
  if (h * 4 == w * 3) oh = h * scale;  // already 4:3: exact multiples
}

Frame scale_for_display(const Frame& f, int scale) {
  Frame out;
  if (f.width <= 0 || f.height <= 0) return out;
  scale = std::max(1, scale);
  display_size(f.width, f.height, scale, out.width, out.height);
  out.pixels.resize(size_t(out.width) * out.height);
  scale_for_display_into(f, scale, out.pixels.data(), size_t(out.width));
  return out;
}

void scale_for_display_into(const Frame& f, int scale, uint32_t* out, size_t pitch) {
  scale_for_display_into(f, scale, out, pitch, FrameRect{0, 0, f.width, f.height});
}

FrameRect display_rect(const Frame& f, int scale, const FrameRect& area) {
  scale = std::max(1, scale);
  int width, height;
  display_size(f.width, f.height, scale, width, height);
  // Display row y shows picture row y * f.height / height: the first display
  // row of picture row r is the least y with y * f.height >= r * height.
  auto first_row = [&](int r) { return int((int64_t(r) * height + f.height - 1) / f.height); };
  return FrameRect{area.left * scale, first_row(area.top), area.right * scale, first_row(area.bottom)};
}

namespace {
// Each of `n` pixels S times over: with S known the copies become one or two
// stores a pixel (every picture shown is widened so).
template <int S>
void widen(const uint32_t* src, int n, uint32_t* dst) {
  for (int x = 0; x < n; ++x, dst += S) {
    const uint32_t p = src[x];
    for (int k = 0; k < S; ++k) dst[k] = p;
  }
}
}  // namespace

void scale_for_display_into(const Frame& f, int scale, uint32_t* out, size_t pitch, const FrameRect& area) {
  if (f.width <= 0 || f.height <= 0) return;
  scale = std::max(1, scale);
  const int left = std::clamp(area.left, 0, f.width), right = std::clamp(area.right, left, f.width);
  const FrameRect d = display_rect(f, scale, FrameRect{left, std::clamp(area.top, 0, f.height), right,
                                                       std::clamp(area.bottom, 0, f.height)});
  int width, height;
  display_size(f.width, f.height, scale, width, height);
  const size_t span = size_t(right - left) * scale;
  int last_src = -1;
  for (int y = d.top; y < d.bottom; ++y) {
    int sy = int(int64_t(y) * f.height / height);
    uint32_t* dst = out + size_t(y) * pitch + d.left;
    if (sy == last_src) {
      std::memcpy(dst, dst - pitch, span * sizeof(uint32_t));
      continue;
    }
    const uint32_t* src = &f.pixels[size_t(sy) * f.width] + left;
    const int n = right - left;
    switch (scale) {
      case 1: std::memcpy(dst, src, size_t(n) * sizeof(uint32_t)); break;
      case 2: widen<2>(src, n, dst); break;
      case 3: widen<3>(src, n, dst); break;
      case 4: widen<4>(src, n, dst); break;
      default:
        for (int x = 0; x < n; ++x)
          for (int k = 0; k < scale; ++k) *dst++ = src[x];
    }
    last_src = sy;
  }
}

namespace {
// Where rows `a` and `b` of `w` pixels differ: columns l .. r - 1; false
// when they do not.
// Eight pixels at a time from either end (a moving thing changes a part
// of its rows; the compare of the rest is most of the cost).
bool row_change(const uint32_t* a, const uint32_t* b, int w, int& l, int& r) {
  l = 0;
  while (l + 8 <= w && same_bytes<32>(a + l, b + l)) l += 8;
  while (l < w && a[l] == b[l]) ++l;
  if (l == w) return false;
  r = w;
  while (r - 8 > l && same_bytes<32>(a + r - 8, b + r - 8)) r -= 8;
  while (a[r - 1] == b[r - 1]) --r;
  return true;
}

// Adds row y, changed in columns l .. r - 1, to the bands (rows top to bottom).
void add_changed_row(std::vector<FrameRect>& out, size_t limit, int y, int l, int r) {
  // Bands this close are sent as one: fewer, larger updates cost the window
  // system less than many thin ones.
  constexpr int kJoinRows = 4;
  if (!out.empty() && (y - out.back().bottom < kJoinRows || out.size() >= std::max<size_t>(limit, 1))) {
    FrameRect& band = out.back();
    band.bottom = y + 1;
    band.left = std::min(band.left, l);
    band.right = std::max(band.right, r);
  } else {
    out.push_back(FrameRect{l, y, r, y + 1});
  }
}
}  // namespace

std::vector<FrameRect> changed_rects(const Frame& before, const Frame& now, size_t limit,
                                     const std::vector<uint8_t>* rows) {
  std::vector<FrameRect> out;
  if (before.width != now.width || before.height != now.height) {
    if (now.width > 0 && now.height > 0) out.push_back(FrameRect{0, 0, now.width, now.height});
    return out;
  }
  const int w = now.width;
  for (int y = 0; y < now.height; ++y) {
    if (rows && (size_t(y) >= rows->size() || !(*rows)[size_t(y)])) continue;
    int l, r;
    if (row_change(&before.pixels[size_t(y) * w], &now.pixels[size_t(y) * w], w, l, r))
      add_changed_row(out, limit, y, l, r);
  }
  return out;
}

std::vector<FrameRect> take_changes(Frame& shown, const std::function<const uint32_t*(int)>& now_row, size_t limit,
                                    const std::vector<uint8_t>& rows) {
  std::vector<FrameRect> out;
  const int w = shown.width;
  for (int y = 0; y < shown.height && size_t(y) < rows.size(); ++y) {
    if (!rows[size_t(y)]) continue;
    uint32_t* before = &shown.pixels[size_t(y) * w];
    const uint32_t* now = now_row(y);
    int l, r;
    if (!row_change(before, now, w, l, r)) continue;
    std::memcpy(before + l, now + l, size_t(r - l) * sizeof(uint32_t));
    add_changed_row(out, limit, y, l, r);
  }
  return out;
}

bool dump_headset_view(const std::string& path, std::string& error) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (ext == ".png") return write_png(path, render_headset_view(), error);
  if (ext == ".hash") return write_file_atomically(path, frame_hash(render_headset_view()) + "\n", error);
  error = "headset view " + path + ": the name must end in .png or .hash";
  return false;
}

bool dump_screen(const std::string& path, std::string& error, std::string* note) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (ext == ".png") return write_png(path, render_screen(true), error);
  if (ext == ".bin") return write_file_atomically(path, screen_state(), error);
  if (ext == ".hash") return write_file_atomically(path, screen_hash() + "\n", error);
  if (ext == ".txt") {
    // A graphics mode has no text: the file is written empty, so a run that
    // asked for it goes on, and the note says why it is empty.
    std::string text, why;
    if (!screen_text(text, why) && note) *note = why + "; " + path + " is left empty";
    return write_file_atomically(path, text, error);
  }
  error = "screen dump " + path + ": the name must end in .png, .txt, .bin or .hash";
  return false;
}

}  // namespace pc
