// The graphics kit's modes, pages, pixels, rectangles, transfers and images.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/devices/vga.h"
#include "platform/kits/gfx_internal.h"
#include "platform/kits/gfx_kit.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"

namespace gfx {

// One state for the whole kit, made on first use and shared by every source through this call.
// gfx_kit_reset replaces it whole, so any field added here gets its power-on value from the
// default member initialisers.
KitState& kit() {
  static KitState k;
  return k;
}

namespace {

// The start of the VGA graphics window. Mode 19 rows are 320 bytes from here; each mode 18 plane
// has 80-byte rows from here.
constexpr uint32_t kScreen = 0xA0000;

bool planar() { return kit().mode == 18; }

// Every other mode, text mode 3 and the unknown -1 alike, gives 0 x 0. That makes page 0 not
// exist, so drawing on the screen then does nothing.
int screen_width() { return kit().mode == 18 ? 640 : kit().mode == 19 ? 320 : 0; }
int screen_height() { return kit().mode == 18 ? 480 : kit().mode == 19 ? 200 : 0; }

// Planar rows: 80 bytes a plane, read through the read map select and written
// through the map mask. Eight pixels at a time, as a word of eight bytes.
constexpr uint64_t kLowBits = 0x0101010101010101ull;

// The plane byte's eight bits as eight bytes of 0 or 1, leftmost pixel first.
constexpr std::array<uint64_t, 256> spread_table() {
  // Bit 7 is the leftmost pixel and goes to byte 0. For example, b = 0x80 gives 0x01 and b = 0x01
  // gives 0x0100000000000000.
  std::array<uint64_t, 256> t{};
  for (int b = 0; b < 256; ++b)
    for (int i = 0; i < 8; ++i)
      if ((b >> (7 - i)) & 1) t[size_t(b)] |= uint64_t(1) << (8 * i);
  return t;
}
constexpr std::array<uint64_t, 256> kSpread = spread_table();

// Loads one 640-pixel row. Each pixel byte gets bit p from plane p, so a pixel set in planes 0 and
// 2 reads as 1 | 4 = 5. Graphics controller index 4 picks the plane each read returns.
void planar_row_load(int y, uint8_t* pix) {
  uint8_t planes[4][80];
  for (int p = 0; p < 4; ++p) {
    pc::outp(0x3CE, 4);
    pc::outp(0x3CF, uint8_t(p));
    pc::vga_read(planes[p], kScreen + uint32_t(y) * 80, 80);
  }
  for (int b = 0; b < 80; ++b) {
    uint64_t eight = kSpread[planes[0][b]] | kSpread[planes[1][b]] << 1 | kSpread[planes[2][b]] << 2 |
                     kSpread[planes[3][b]] << 3;
    std::memcpy(pix + 8 * b, &eight, 8);
  }
}

// Writes one row of all four planes. The sequencer's map mask, index 2, lets each write reach only
// plane p. For example, a row whose first eight bytes are 1 gives planes[0][0] = 0x80 and 0 in the
// other planes.
void planar_row_store(int y, const uint8_t* pix) {
  uint8_t planes[4][80];
  for (int b = 0; b < 80; ++b) {
    uint64_t eight;
    std::memcpy(&eight, pix + 8 * b, 8);
    // Bit p of byte i moves to bit 7 - i of the top byte; no two products overlap.
    for (int p = 0; p < 4; ++p) planes[p][b] = uint8_t((((eight >> p) & kLowBits) * 0x8040201008040201ull) >> 56);
  }
  for (int p = 0; p < 4; ++p) {
    pc::outp(0x3C4, 2);
    pc::outp(0x3C5, uint8_t(1 << p));
    pc::vga_write(kScreen + uint32_t(y) * 80, planes[p], 80);
  }
  // Sets the map mask back to all four planes, so later writes to video memory are not limited to
  // the last plane stored.
  pc::outp(0x3C4, 2);
  pc::outp(0x3C5, 0x0F);
}

// Clips a one-row span to the page. For x = -3, n = 5 on a 320-wide page this gives x = 0, n = 2.
// A page that does not exist has height 0, so every span on it is refused.
bool clip_to_page(int page, int& x, int& y, int& n) {
  if (y < 0 || y >= page_height(page)) return false;
  if (x < 0) {
    n += x;
    x = 0;
  }
  n = std::min(n, page_width(page) - x);
  return n > 0;
}

// Frees through the pool the page came from. Page{} clears `allocated`, so the slot can be
// allocated again.
void free_page_memory(Page& p) {
  if (!p.allocated) return;
  if (p.conventional) pc::dos_free(p.segment);
  else pc::heap_free(p.addr);
  p = Page{};
}

// Page 0 is the screen and cannot be allocated. Size comes from the current mode, and 320 x 200
// with no graphics mode; a later mode change does not resize the page. The old page is freed
// before the new one is tried, so a failed allocation leaves the slot empty. For example, mode 19
// asks DOS for (64000 + 15) / 16 = 4000 paragraphs.
int allocate(int page, bool conventional) {
  gfx::service();
  if (page < 1 || page >= kGfxPages) return -1;
  Page& p = kit().pages[page];
  free_page_memory(p);
  int w = screen_width() ? screen_width() : 320, h = screen_height() ? screen_height() : 200;
  uint32_t bytes = uint32_t(w) * uint32_t(h);
  Page n;
  if (conventional) {
    n.segment = pc::dos_alloc(uint16_t((bytes + 15) / 16));
    if (!n.segment) return -1;
    n.addr = uint32_t(n.segment) << 4;
    n.conventional = true;
  } else {
    n.addr = pc::heap_malloc(bytes);
    if (!n.addr) return -1;
  }
  n.allocated = true;
  n.width = w;
  n.height = h;
  // A new page reads as colour 0 everywhere.
  std::memset(pc::linear(n.addr), 0, bytes);
  p = n;
  return 0;
}

// An image row by row into the active page, colour 0 left out, clipped.
void draw_image(const uint8_t* img, int w, int h, bool mirrored) {
  KitState& k = kit();
  if (!img || w <= 0 || h <= 0) return;
  int minx = std::max(k.clip_minx, 0), maxx = std::min(k.clip_maxx, page_width(k.active) - 1);
  int miny = std::max(k.clip_miny, 0), maxy = std::min(k.clip_maxy, page_height(k.active) - 1);
  // The cursor is the lower-left corner. With h = 10 and cursor_y = 50 the image covers rows
  // 41..50.
  int x0 = k.cursor_x, top = k.cursor_y - (h - 1);
  int a = std::max(x0, minx), b = std::min(x0 + w - 1, maxx);
  if (a > b) return;
  std::vector<uint8_t> row(size_t(b - a + 1));
  for (int j = 0; j < h; ++j) {
    int y = top + j;
    if (y < miny || y > maxy) continue;
    const uint8_t* src = img + size_t(j) * size_t(w);
    // Each row is read, changed and written back, so colour-0 pixels leave the page's pixels under
    // them.
    read_span(k.active, a, y, b - a + 1, row.data());
    bool any = false;
    for (int x = a; x <= b; ++x) {
      int i = x - x0;
      uint8_t c = src[mirrored ? w - 1 - i : i];
      if (c) {
        row[size_t(x - a)] = c;
        any = true;
      }
    }
    // Rows with no visible pixel are not written, which saves the planar row load and store in
    // mode 18.
    if (any) write_span(k.active, a, y, b - a + 1, row.data());
  }
}

}  // namespace

void service() { pc::safe_point(pc::cost::kServiceCall); }

// The screen exists only in mode 18 or 19; a virtual page exists only while allocated.
bool page_exists(int page) {
  if (page == 0) return screen_width() > 0;
  return page > 0 && page < kGfxPages && kit().pages[page].allocated;
}

int page_width(int page) {
  if (!page_exists(page)) return 0;
  return page == 0 ? screen_width() : kit().pages[page].width;
}

int page_height(int page) {
  if (!page_exists(page)) return 0;
  return page == 0 ? screen_height() : kit().pages[page].height;
}

// Does no bounds check, so callers clip first. In mode 18 even a one-pixel read loads all four
// planes of the row.
void read_span(int page, int x, int y, int n, uint8_t* dst) {
  if (page == 0) {
    if (planar()) {
      uint8_t pix[640];
      planar_row_load(y, pix);
      std::memcpy(dst, pix + x, size_t(n));
    } else {
      pc::vga_read(dst, kScreen + uint32_t(y) * uint32_t(screen_width()) + uint32_t(x), uint32_t(n));
    }
    return;
  }
  const Page& p = kit().pages[page];
  std::memcpy(dst, pc::linear(p.addr + uint32_t(y) * uint32_t(p.width) + uint32_t(x)), size_t(n));
}

void write_span(int page, int x, int y, int n, const uint8_t* src) {
  if (page == 0) {
    if (planar()) {
      // The store takes the low four bits of each byte.
      if (x == 0 && n == 640) return planar_row_store(y, src);
      // A partial planar row is read whole, patched and stored whole, because the store always
      // writes all 640 pixels.
      uint8_t pix[640];
      planar_row_load(y, pix);
      std::memcpy(pix + x, src, size_t(n));
      planar_row_store(y, pix);
    } else {
      pc::vga_write(kScreen + uint32_t(y) * uint32_t(screen_width()) + uint32_t(x), src, uint32_t(n));
    }
    return;
  }
  const Page& p = kit().pages[page];
  std::memcpy(pc::linear(p.addr + uint32_t(y) * uint32_t(p.width) + uint32_t(x)), src, size_t(n));
}

}  // namespace gfx

using gfx::kit;

void gfx_kit_reset() { kit() = gfx::KitState{}; }

void gfx_init() {
  gfx::service();
  kit().active = 0;
  kit().colour = 0;
}

// AH = 0 with the mode in AL asks the BIOS to set the mode. In text mode the clip region becomes
// (0, -1), so images draw nothing.
void gfx_set_mode(int mode) {
  gfx::service();
  gfx::KitState& k = kit();
  pc::Regs r;
  r.set_ax(uint16_t(mode & 0xFF));
  pc::int386(0x10, r);
  k.mode = mode;
  k.active = 0;
  k.cursor_x = k.cursor_y = 0;
  k.clip_minx = k.clip_miny = 0;
  k.clip_maxx = gfx::page_width(0) - 1;
  k.clip_maxy = gfx::page_height(0) - 1;
  if (mode == 18) {
    // The sixteen colours name the first sixteen DAC entries, so a picture's
    // palette goes straight into the DAC.
    for (int i = 0; i < 16; ++i) {
      // AX = 1000h sets palette register BL to value BH: here register i gets DAC entry i.
      pc::Regs p;
      p.set_ax(0x1000);
      p.set_bl(uint8_t(i));
      p.set_bh(uint8_t(i));
      pc::int386(0x10, p);
    }
  }
}

int gfx_get_mode() { return kit().mode; }
// -1 when the active page no longer exists.
int gfx_max_x() { return gfx::page_width(kit().active) - 1; }
int gfx_max_y() { return gfx::page_height(kit().active) - 1; }

int gfx_alloc_page(int page) { return gfx::allocate(page, false); }
int gfx_alloc_conventional_page(int page) { return gfx::allocate(page, true); }

int gfx_free_page(int page) {
  gfx::service();
  if (page < 1 || page >= kGfxPages || !kit().pages[page].allocated) return -1;
  gfx::free_page_memory(kit().pages[page]);
  // Freeing the active page makes the screen active again, so drawing never reaches freed memory.
  if (kit().active == page) kit().active = 0;
  return 0;
}

bool gfx_page_allocated(int page) { return page > 0 && page < kGfxPages && kit().pages[page].allocated; }

void gfx_set_page(int page) {
  gfx::service();
  if (gfx::page_exists(page)) kit().active = page;
}

int gfx_get_page() { return kit().active; }
// Only the low byte is kept; colour 300 becomes 44.
void gfx_set_color(int colour) { kit().colour = colour & 0xFF; }
int gfx_get_color() { return kit().colour; }

// Clipped to the page, not to the clip region. One row of the colour is built once and written for
// each line.
void gfx_rect(int minx, int maxx, int miny, int maxy) {
  gfx::service();
  int page = kit().active;
  minx = std::max(minx, 0);
  miny = std::max(miny, 0);
  maxx = std::min(maxx, gfx::page_width(page) - 1);
  maxy = std::min(maxy, gfx::page_height(page) - 1);
  if (minx > maxx || miny > maxy) return;
  std::vector<uint8_t> row(size_t(maxx - minx + 1), uint8_t(kit().colour));
  for (int y = miny; y <= maxy; ++y) gfx::write_span(page, minx, y, maxx - minx + 1, row.data());
}

void gfx_fill_page() {
  int page = kit().active;
  gfx_rect(0, gfx::page_width(page) - 1, 0, gfx::page_height(page) - 1);
}

void gfx_point(int x, int y) {
  gfx::service();
  int page = kit().active, n = 1;
  uint8_t c = uint8_t(kit().colour);
  if (gfx::clip_to_page(page, x, y, n)) gfx::write_span(page, x, y, 1, &c);
}

// 0 for a point outside the page, the same as a pixel of colour 0.
int gfx_get_pixel(int x, int y) {
  gfx::service();
  int page = kit().active, n = 1;
  uint8_t c = 0;
  if (gfx::clip_to_page(page, x, y, n)) gfx::read_span(page, x, y, 1, &c);
  return c;
}

// The target's lower-left corner is (0, h - 1), so the top-left lands at (0, 0).
void gfx_copy_page(int source, int target) {
  int w = std::min(gfx::page_width(source), gfx::page_width(target));
  int h = std::min(gfx::page_height(source), gfx::page_height(target));
  if (w > 0 && h > 0) gfx_transfer(0, w - 1, 0, h - 1, 0, h - 1, source, target);
}

// For example, take minx 10, maxx 50, miny 20, maxy 40, newx 300, newy 100 on 320 x 200 pages.
// That gives dx = 290 and dy = 60. maxx becomes min(50, 319, 29) = 29, so columns 10..29 go to
// 300..319 and rows 20..40 go to 80..100.
void gfx_transfer(int minx, int maxx, int miny, int maxy, int newx, int newy, int source, int target) {
  gfx::service();
  if (!gfx::page_exists(source) || !gfx::page_exists(target)) return;
  // Where the rectangle's top-left corner lands.
  int dx = newx - minx, dy = newy - maxy;
  // -dx and -dy keep the target's first column and row at 0 or more.
  minx = std::max({minx, 0, -dx});
  miny = std::max({miny, 0, -dy});
  maxx = std::min({maxx, gfx::page_width(source) - 1, gfx::page_width(target) - 1 - dx});
  maxy = std::min({maxy, gfx::page_height(source) - 1, gfx::page_height(target) - 1 - dy});
  if (minx > maxx || miny > maxy) return;
  int w = maxx - minx + 1, h = maxy - miny + 1;
  // The whole rectangle first, so a copy within one page is not disturbed.
  // Every byte is read before it is written: no need to clear it first. The
  // buffer is kept: a page is too large for a fresh allocation each copy to be cheap.
  static std::vector<uint8_t> buf;
  // The buffer only grows, and keeps its largest size for the program's life.
  if (buf.size() < size_t(w) * size_t(h)) buf.resize(size_t(w) * size_t(h));
  for (int j = 0; j < h; ++j) gfx::read_span(source, minx, miny + j, w, buf.data() + size_t(j) * size_t(w));
  for (int j = 0; j < h; ++j) gfx::write_span(target, minx + dx, miny + j + dy, w, buf.data() + size_t(j) * size_t(w));
}

// Held at the largest int: a damaged sprite file's 65535 x 65535 must ask for
// too much memory, not wrap to a small or negative size.
int gfx_image_size(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  int64_t n = int64_t(width) * height;
  return n > INT32_MAX ? INT32_MAX : int(n);
}

void gfx_move(int x, int y) {
  kit().cursor_x = x;
  kit().cursor_y = y;
}

// Stored as given. draw_image meets it with the active page at each draw; only images obey it.
void gfx_set_clip(int minx, int maxx, int miny, int maxy) {
  gfx::KitState& k = kit();
  k.clip_minx = minx;
  k.clip_maxx = maxx;
  k.clip_miny = miny;
  k.clip_maxy = maxy;
}

void gfx_draw_clipped(const void* image, int width, int height) {
  gfx::service();
  gfx::draw_image(static_cast<const uint8_t*>(image), width, height, false);
}

void gfx_draw_clipped_mirrored(const void* image, int width, int height) {
  gfx::service();
  gfx::draw_image(static_cast<const uint8_t*>(image), width, height, true);
}
