/*
 * Answers int 10h calls by reading and writing the BIOS data area at 0449h to 048Ah and by driving
 * the VGA device through its CRTC, attribute controller and DAC registers. Text output goes into
 * character cells in the text modes, and through draw_glyph and put_pixel into video memory in the
 * graphics modes. scroll and teletype keep the cursor words in the data area up to date, and the
 * hardware cursor follows only the active page. The VESA functions read the mode table through
 * find_vesa_mode and filter it with vesa_listed, so the ROM mode list, 4F01h and 4F02h agree on
 * which modes exist. Because the 4F00h block points into the ROM, install writes the ROM tables
 * before any call can be answered, and it sets mode 3 last.
 */
#include "platform/services/video_bios.h"

#include <algorithm>
#include <cstring>

#include "platform/devices/console_font.h"
#include "platform/devices/vga.h"
#include "platform/machine/config.h"
#include "platform/machine/memory.h"
#include "platform/machine/trace.h"
#include "platform/services/dpmi.h"

namespace pc {

namespace {

// BIOS data area fields of the video BIOS.
constexpr uint32_t kMode = 0x449;
constexpr uint32_t kColumns = 0x44A;
constexpr uint32_t kPageSize = 0x44C;
constexpr uint32_t kPageOffset = 0x44E;
constexpr uint32_t kCursorPos = 0x450;  // eight words, column then row
constexpr uint32_t kCursorShape = 0x460;  // end line, then start line
constexpr uint32_t kActivePage = 0x462;
constexpr uint32_t kCrtcPort = 0x463;
constexpr uint32_t kModeSelect = 0x465;
// The row count is stored minus one, and rows() adds the one back, so 25 rows are stored as 24.
constexpr uint32_t kRowsMinus1 = 0x484;
constexpr uint32_t kCharHeight = 0x485;
constexpr uint32_t kVideoControl = 0x487;
constexpr uint32_t kSwitches = 0x488;
constexpr uint32_t kVgaFlags = 0x489;
constexpr uint32_t kDccIndex = 0x48A;

// Linear address of the ROM segment: C000h shifted left by 4 gives C0000h.
constexpr uint32_t kRom = uint32_t(kVideoRomSegment) << 4;
constexpr uint16_t kOemStringOffset = 0x0040;
constexpr uint16_t kModeListOffset = 0x0080;

// page_size is the byte size of one display page. It is stored at 044Ch, and cell() multiplies it
// by the page number.
struct ModeGeometry {
  uint8_t mode;
  uint8_t columns, rows, char_height;
  uint16_t page_size;
};
// Only these six modes are accepted by video_set_mode and by 4F02h below 100h. Mode 3, for
// example, is 80 x 25 text with 1000h-byte pages, so its eight pages span 8000h bytes.
constexpr ModeGeometry kModes[] = {
    {0x00, 40, 25, 16, 0x0800}, {0x01, 40, 25, 16, 0x0800}, {0x02, 80, 25, 16, 0x1000},
    {0x03, 80, 25, 16, 0x1000}, {0x12, 80, 30, 16, 0xA000}, {0x13, 40, 25, 8, 0xFA00},
};

// Returns null for any mode that is not in kModes, which every caller treats as an unsupported
// mode.
const ModeGeometry* geometry(uint8_t mode) {
  for (const auto& g : kModes)
    if (g.mode == mode) return &g;
  return nullptr;
}

// A VESA mode is offered only if the table knows it and it is 8-bit, or if the config turns on the
// high-colour modes.
bool vesa_listed(uint16_t mode) {
  const VesaMode* m = find_vesa_mode(mode);
  return m && (m->bits == 8 || config().vesa_hicolour);
}

// --- the screen as the BIOS sees it ---------------------------------------------

bool text_mode() { return vga().kind() == VideoKind::Text; }
// Never returns 0, even when the byte in the data area is zero, so the column-wrap loops always
// move on.
uint8_t columns() { return std::max<uint8_t>(1, peek8(kColumns)); }
uint8_t rows() { return uint8_t(peek8(kRowsMinus1) + 1); }
// Text modes always count 16-line cells here. In graphics the data-area byte selects 16 lines if
// it is 14 or more and 8 otherwise, so require_font is only asked for 8 or 16.
uint8_t char_height() { return text_mode() ? 16 : (peek8(kCharHeight) >= 14 ? 16 : 8); }
uint8_t active_page() { return peek8(kActivePage) & 7; }

// Each page has a cursor word with the column in the low byte and the row in the high byte, and
// the page is masked to 0-7.
uint8_t cursor_col(uint8_t page) { return peek8(kCursorPos + 2 * (page & 7)); }
uint8_t cursor_row(uint8_t page) { return peek8(kCursorPos + 2 * (page & 7) + 1); }

// The cursor address is in characters: the page offset in bytes is halved, then row * columns +
// col is added. For example, with page 1 of mode 3 active at offset 1000h, row 2 and column 5 give
// 800h + 160 + 5 = 8A5h, high byte into CRTC 0Eh and low byte into 0Fh.
void update_hardware_cursor() {
  if (!text_mode()) return;
  uint8_t p = active_page();
  uint16_t addr = uint16_t(peek16(kPageOffset) / 2 + cursor_row(p) * columns() + cursor_col(p));
  vga().set_crtc(0x0E, uint8_t(addr >> 8));
  vga().set_crtc(0x0F, uint8_t(addr));
}

// Points at a cell's character byte, with the attribute at [1]. The offset is masked into the text
// buffer and forced even, so pages or rows that are out of range wrap back into the buffer.
uint8_t* cell(uint8_t page, int row, int col) {
  uint32_t off = uint32_t(page) * peek16(kPageSize) + uint32_t(row * columns() + col) * 2;
  return vga().text() + (off & (Vga::kTextSize - 1) & ~1u);
}

// Pixels of the graphics modes, straight into video memory (page 0).
void put_pixel(int x, int y, uint8_t c, bool xor_mode) {
  Vga& v = vga();
  uint8_t* m = v.vram();
  switch (v.kind()) {
    // Each row is row_pitch * 4 bytes long. With a pitch of 80, pixel (10, 2) lands at 2 * 320 +
    // 10 = 650, and the index wraps at 256 KiB.
    case VideoKind::Colour256: {
      // Chained and unchained layouts put pixel (x, y) at the same byte.
      uint32_t i = (uint32_t(y) * v.row_pitch() * 4 + uint32_t(x)) & 0x3FFFF;
      m[i] = xor_mode ? uint8_t(m[i] ^ c) : c;
      break;
    }
    case VideoKind::Planar16: {
      // Each planar byte address holds its four plane bytes side by side, at index * 4 + plane. x
      // / 8 picks the byte and 80h >> (x & 7) picks the bit, so x = 10 is bit 20h of byte 1.
      uint8_t* cellp = m + ((uint32_t(y) * v.row_pitch() + uint32_t(x) / 8) & 0xFFFF) * 4;
      uint8_t bit = uint8_t(0x80 >> (x & 7));
      for (int p = 0; p < 4; ++p) {
        // Bit p of the colour goes into plane p. In XOR mode the planes whose colour bit is clear
        // are left alone.
        bool on = c & (1 << p);
        if (xor_mode) {
          if (on) cellp[p] ^= bit;
        } else {
          cellp[p] = on ? uint8_t(cellp[p] | bit) : uint8_t(cellp[p] & ~bit);
        }
      }
      break;
    }
    case VideoKind::Linear8: {
      // The linear kind uses one byte per pixel with rows of width() bytes, and writes past the
      // end of video memory are dropped.
      uint32_t i = uint32_t(y) * uint32_t(v.width()) + uint32_t(x);
      if (i < Vga::kVramSize) m[i] = xor_mode ? uint8_t(m[i] ^ c) : c;
      break;
    }
    default: break;  // no BIOS text in the direct-colour modes
  }
}

// Uses the same addressing as put_pixel, and in planar mode bit p of the result comes from plane
// p. It returns 0 past the end of linear memory and for the other kinds.
uint8_t get_pixel(int x, int y) {
  Vga& v = vga();
  const uint8_t* m = v.vram();
  switch (v.kind()) {
    case VideoKind::Colour256: return m[(uint32_t(y) * v.row_pitch() * 4 + uint32_t(x)) & 0x3FFFF];
    case VideoKind::Planar16: {
      const uint8_t* cellp = m + ((uint32_t(y) * v.row_pitch() + uint32_t(x) / 8) & 0xFFFF) * 4;
      int bit = 7 - (x & 7), c = 0;
      for (int p = 0; p < 4; ++p) c |= ((cellp[p] >> bit) & 1) << p;
      return uint8_t(c);
    }
    case VideoKind::Linear8: {
      uint32_t i = uint32_t(y) * uint32_t(v.width()) + uint32_t(x);
      return i < Vga::kVramSize ? m[i] : 0;
    }
    default: return 0;
  }
}

// A glyph into a character cell of a graphics mode: the foreground where the
// glyph is set, colour 0 elsewhere (XOR with the colour when its bit 7 is set
// in the 16-colour mode).
void draw_glyph(int row, int col, uint8_t ch, uint8_t colour) {
  const int h = char_height();
  const ConsoleFont& f = require_font(h);
  // XOR is never used in the 256-colour kinds, where bit 7 stays part of the colour, so colour 8Fh
  // draws as 8Fh.
  bool xor_mode = (colour & 0x80) && vga().kind() != VideoKind::Colour256 && vga().kind() != VideoKind::Linear8;
  for (int y = 0; y < h; ++y) {
    uint8_t bits = f.glyph[ch][y];
    for (int x = 0; x < 8; ++x) {
      bool on = (bits >> (7 - x)) & 1;
      if (xor_mode) {
        // XOR leaves background pixels untouched and flips only the glyph's pixels, using the low
        // seven bits of the colour.
        if (on) put_pixel(col * 8 + x, row * h + y, colour & 0x7F, true);
      } else {
        // Opaque drawing paints every pixel of the 8 x h cell, with the background in colour 0.
        put_pixel(col * 8 + x, row * h + y, on ? colour : 0, false);
      }
    }
  }
}

void write_char(uint8_t page, int row, int col, uint8_t ch, uint8_t attr, bool with_attr) {
  // Writes past the last row or column are dropped. In text mode the old attribute stays unless
  // with_attr is set, while in graphics attr is always the glyph colour.
  if (row >= rows() || col >= columns()) return;
  if (text_mode()) {
    uint8_t* c = cell(page, row, col);
    c[0] = ch;
    if (with_attr) c[1] = attr;
  } else {
    draw_glyph(row, col, ch, attr);
  }
}

// Scrolls the window (r0, c0)-(r1, c1) up (n > 0) or down (n < 0) by |n| lines,
// or clears it (n == 0), filling with blanks of `attr` (graphics: colour attr).
void scroll(uint8_t page, int n, uint8_t attr, int r0, int c0, int r1, int c1) {
  // The window's bottom-right corner is clamped to the screen, and an inverted window does
  // nothing.
  r1 = std::min<int>(r1, rows() - 1);
  c1 = std::min<int>(c1, columns() - 1);
  if (r0 > r1 || c0 > c1) return;
  int height = r1 - r0 + 1;
  // A count of 0, or one at least as large as the window's height, clears the window: n becomes
  // the height, so nothing is copied and every row is blanked. For example, height 5 and n = -7
  // give n = 5, which clears the window upward.
  if (n == 0 || std::abs(n) >= height) n = height;
  bool up = n > 0;
  int k = std::abs(n);
  if (text_mode()) {
    auto copy_row = [&](int dst, int src) {
      std::memmove(cell(page, dst, c0), cell(page, src, c0), size_t(c1 - c0 + 1) * 2);
    };
    auto blank_row = [&](int r) {
      for (int c = c0; c <= c1; ++c) {
        cell(page, r, c)[0] = ' ';
        cell(page, r, c)[1] = attr;
      }
    };
    // Scrolling up copies from the top down and scrolling down copies from the bottom up, so each
    // source row is read before it is overwritten. For example, rows 0-4 scrolled up by 2 copy
    // rows 2, 3 and 4 to rows 0, 1 and 2, then blank rows 3 and 4.
    if (up) {
      for (int r = r0; r + k <= r1; ++r) copy_row(r, r + k);
      for (int r = r1 - k + 1; r <= r1; ++r) blank_row(r);
    } else {
      for (int r = r1; r - k >= r0; --r) copy_row(r, r - k);
      for (int r = r0; r < r0 + k; ++r) blank_row(r);
    }
    return;
  }
  // Graphics scrolling works in pixel lines, with h lines for each character row and 8 pixels for
  // each column. It copies pixel by pixel through get_pixel and put_pixel and fills with colour
  // attr.
  const int h = char_height();
  const int x0 = c0 * 8, x1 = c1 * 8 + 7;
  auto copy_line = [&](int dst, int src) {
    for (int x = x0; x <= x1; ++x) put_pixel(x, dst, get_pixel(x, src), false);
  };
  auto blank_line = [&](int y) {
    for (int x = x0; x <= x1; ++x) put_pixel(x, y, attr, false);
  };
  int y0 = r0 * h, y1 = r1 * h + h - 1, dy = k * h;
  if (up) {
    for (int y = y0; y + dy <= y1; ++y) copy_line(y, y + dy);
    for (int y = y1 - dy + 1; y <= y1; ++y) blank_line(y);
  } else {
    for (int y = y1; y - dy >= y0; --y) copy_line(y, y - dy);
    for (int y = y0; y < y0 + dy; ++y) blank_line(y);
  }
}

// The bell, backspace, line feed and carriage return are handled as controls. Every other byte is
// written at the cursor, which then advances and wraps at the last column. In text mode the cell
// keeps its attribute; in graphics the colour is used.
void teletype(uint8_t page, uint8_t ch, uint8_t colour) {
  int row = cursor_row(page), col = cursor_col(page);
  switch (ch) {
    case 0x07: return;  // the bell: no sound from the video BIOS here
    case 0x08:
      // Backspace stops at column 0 and never goes back to the previous row.
      if (col > 0) --col;
      break;
    case 0x0A: ++row; break;
    case 0x0D: col = 0; break;
    default:
      write_char(page, row, col, ch, colour, !text_mode());
      if (++col >= columns()) {
        col = 0;
        ++row;
      }
      break;
  }
  // Going below the last row scrolls the whole page up by one and leaves the cursor on the last
  // row.
  if (row >= rows()) {
    // The new line takes the attribute of the cell the cursor is on.
    uint8_t attr = text_mode() ? cell(page, rows() - 1, col)[1] : 0;
    scroll(page, 1, attr, 0, 0, rows() - 1, columns() - 1);
    row = rows() - 1;
  }
  // The cursor is always stored; the hardware cursor moves only when this page is the active one.
  video_set_cursor(page, uint8_t(row), uint8_t(col));
}

void set_cursor_shape(uint8_t start, uint8_t end) {
  // The data area keeps the shape exactly as it was given, before emulation, so AH = 03h returns
  // the caller's values.
  poke8(kCursorShape, end);
  poke8(kCursorShape + 1, start);
  // Cursor emulation: shapes given on the 8-line scale of the old adapters
  // land on the same part of a 16-line cell.
  if (text_mode() && vga().text_char_height() == 16 && !(start & 0x20) && (start & 0x1F) <= 7 && (end & 0x1F) <= 7) {
    uint8_t s = start & 0x1F, e = end & 0x1F;
    start = uint8_t((start & 0xE0) | (s >= 6 ? s * 2 + 1 : s * 2));
    end = uint8_t((end & 0xE0) | (e * 2));
  }
  vga().set_crtc(0x0A, start);
  vga().set_crtc(0x0B, end);
}

// --- the VESA BIOS ------------------------------------------------------------------

void write_rom_tables() {
  // Writes the ROM header, the OEM string, and the VESA mode list ended by FFFFh into the ROM
  // segment that the 4F00h block points at.
  uint8_t* rom = linear(kRom);
  rom[0] = 0x55;  // an option ROM's signature and size (32 KiB)
  rom[1] = 0xAA;
  rom[2] = 64;
  static const char oem[] = "Virtual PC VGA with VESA BIOS";
  std::memcpy(rom + kOemStringOffset, oem, sizeof oem);
  // The list holds only the modes that vesa_listed accepts when this runs, so it follows
  // config().vesa_hicolour as it was set at that moment.
  uint32_t a = kRom + kModeListOffset;
  for (const VesaMode& m : vesa_modes()) {
    if (!vesa_listed(m.number)) continue;
    poke16(a, m.number);
    a += 2;
  }
  poke16(a, 0xFFFF);
}

void vbe_controller_info(Regs& r) {
  // Only the first 256 bytes of the caller's ES:DI buffer are written.
  uint32_t buf = service_linear(r.es, r.edi);
  uint8_t block[256] = {};
  std::memcpy(block, "VESA", 4);
  block[4] = 0x02;  // version 1.2
  block[5] = 0x01;
  // Stores a far pointer at block[at], offset first and then segment, each little-endian, always
  // pointing into the video ROM.
  auto far = [&](int at, uint16_t off) {
    block[at] = uint8_t(off);
    block[at + 1] = uint8_t(off >> 8);
    block[at + 2] = uint8_t(kVideoRomSegment);
    block[at + 3] = uint8_t(kVideoRomSegment >> 8);
  };
  far(6, kOemStringOffset);
  far(14, kModeListOffset);
  block[18] = uint8_t(Vga::kVramSize >> 16);  // memory in 64 KiB blocks
  std::memcpy(linear(buf), block, sizeof block);
  r.set_ax(0x004F);
}

void vbe_mode_info(Regs& r) {
  // Unlisted mode numbers fail with AX = 014Fh before find_vesa_mode's result is dereferenced.
  if (!vesa_listed(r.cx())) {
    r.set_ax(0x014F);
    return;
  }
  const VesaMode& m = *find_vesa_mode(r.cx());
  uint8_t b[256] = {};
  auto w16 = [&](int at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
  };
  // Bytes per scan line: a 640-wide 16-bit mode has a pitch of 1280.
  uint16_t pitch = uint16_t(m.width * (m.bits / 8));
  w16(0, 0x001B);  // supported, extended information, colour, graphics
  b[2] = 0x07;     // windows A and B: present, readable, writable
  b[3] = 0x07;
  w16(4, 64);      // granularity in KiB
  w16(6, 64);      // window size in KiB
  w16(8, 0xA000);
  w16(10, 0xA000);
  w16(16, pitch);
  w16(18, m.width);
  w16(20, m.height);
  // A character cell 8 wide and 16 high.
  b[22] = 8;
  b[23] = 16;
  b[24] = 1;       // planes
  b[25] = m.bits;
  b[26] = 1;       // banks
  b[27] = m.bits == 8 ? 4 : 6;  // packed pixel, or direct colour
  // Number of image pages minus one, meaning how many whole screens fit into video memory, at
  // least one. For example, a 307,200-byte 640 x 480 8-bit screen in 1,048,576 bytes gives 3
  // pages, stored as 2.
  b[29] = uint8_t(std::max<uint32_t>(1, Vga::kVramSize / (uint32_t(pitch) * m.height)) - 1);
  b[30] = 1;
  // Only the 16-bit modes get the 5:6:5 mask sizes and positions; every other mode leaves them
  // zero.
  if (m.bits == 16) {
    b[31] = 5; b[32] = 11;  // red
    b[33] = 6; b[34] = 5;   // green
    b[35] = 5; b[36] = 0;   // blue
  }
  std::memcpy(linear(service_linear(r.es, r.edi)), b, sizeof b);
  r.set_ax(0x004F);
}

void vbe_set_mode(Regs& r) {
  // BX bit 15 keeps video memory and bit 14 asks for a linear frame buffer; the low 14 bits are
  // the mode number.
  uint16_t mode = r.bx() & 0x3FFF;
  bool keep = r.bx() & 0x8000;
  if (r.bx() & 0x4000) {  // no linear frame buffer on this adapter
    r.set_ax(0x014F);
    return;
  }
  // Numbers below 100h take the standard mode path, with the keep bit moved into bit 7 as AH = 00h
  // expects.
  if (mode < 0x100) {
    if (!geometry(uint8_t(mode))) {
      r.set_ax(0x014F);
      return;
    }
    video_set_mode(uint8_t(mode | (keep ? 0x80 : 0)));
    r.set_ax(0x004F);
    return;
  }
  if (!vesa_listed(mode)) {
    r.set_ax(0x014F);
    return;
  }
  Vga& v = vga();
  v.enter_vesa_mode(mode);
  // VESA modes get the default palette that mode 13h gets.
  v.load_default_palette(0x13);
  if (!keep) v.clear_graphics_memory();
  const VesaMode& m = *find_vesa_mode(mode);
  // The data area is set so the text functions still work, with columns of width / 8 and rows of
  // height / 16 in 16-line cells; 640 x 480, for example, gives 80 x 30. The mode byte and the
  // page size are not changed.
  poke16(kColumns, uint16_t(m.width / 8));
  poke8(kRowsMinus1, uint8_t(m.height / 16 - 1));
  poke8(kCharHeight, 16);
  poke16(kPageOffset, 0);
  poke8(kActivePage, 0);
  for (int p = 0; p < 8; ++p) poke16(kCursorPos + 2 * p, 0);
  r.set_ax(0x004F);
}

void vesa(Regs& r) {
  switch (r.al()) {
    case 0x00: vbe_controller_info(r); break;
    case 0x01: vbe_mode_info(r); break;
    case 0x02: vbe_set_mode(r); break;
    case 0x03:
      // Returns the current VESA mode, or the standard mode from the data area when vesa_mode() is
      // 0.
      r.set_bx(vga().vesa_mode() ? vga().vesa_mode() : peek8(kMode));
      r.set_ax(0x004F);
      break;
    case 0x05:
      // BH = 0 sets the bank for window 0 or 1, which share one bank, and BH = 1 reads it back
      // into DX. Any other BH, or a window above 1, fails with 014Fh.
      if (r.bh() == 0) {
        if (r.bl() > 1) {
          r.set_ax(0x014F);
          break;
        }
        vga().set_bank(r.dx());  // granularity 64: position = bank; A and B are one window
      } else if (r.bh() == 1) {
        r.set_dx(vga().bank());
      } else {
        r.set_ax(0x014F);
        break;
      }
      r.set_ax(0x004F);
      break;
    default: break;  // not offered: registers unchanged
  }
}

// --- palette functions (AH = 10h) ----------------------------------------------------

void palette(Regs& r) {
  // AL selects the attribute controller registers: 0-15 are the palette, 11h the overscan colour
  // and 10h the mode control. Unknown AL values leave the registers alone.
  Vga& v = vga();
  switch (r.al()) {
    case 0x00:
      // Palette registers take six bits, and indices of 16 and up are ignored.
      if (r.bl() < 16) v.set_ac(r.bl(), r.bh() & 0x3F);
      break;
    case 0x01: v.set_ac(0x11, r.bh()); break;
    case 0x02: {
      uint32_t a = service_linear(r.es, r.edx);
      // The 17-byte table at ES:DX holds 16 palette values followed by the overscan colour.
      for (int i = 0; i < 16; ++i) v.set_ac(i, peek8(a + i) & 0x3F);
      v.set_ac(0x11, peek8(a + 16));
      break;
    }
    case 0x03:
      // Sets bit 3 of mode control when BL is nonzero and clears it otherwise, keeping the other
      // bits.
      v.set_ac(0x10, uint8_t((v.ac(0x10) & ~0x08) | (r.bl() ? 0x08 : 0)));
      break;
    case 0x07:
      if (r.bl() < 16) r.set_bh(v.ac(r.bl()));
      break;
    case 0x08: r.set_bh(v.ac(0x11)); break;
    case 0x09: {
      uint32_t a = service_linear(r.es, r.edx);
      for (int i = 0; i < 16; ++i) poke8(a + i, v.ac(i));
      poke8(a + 16, v.ac(0x11));
      break;
    }
    case 0x10: v.set_dac(r.bx() & 0xFF, r.dh(), r.ch(), r.cl()); break;
    case 0x12: {
      uint32_t a = service_linear(r.es, r.edx);
      // Loads CX colour triplets of three bytes each, starting at entry BX and stopping after
      // entry 255. BX = 250 with CX = 10, for example, loads only 6.
      for (uint32_t i = 0; i < r.cx() && r.bx() + i < 256; ++i)
        v.set_dac(int(r.bx() + i), peek8(a + 3 * i), peek8(a + 3 * i + 1), peek8(a + 3 * i + 2));
      break;
    }
    case 0x15: {
      // Reads one DAC entry, with BX masked to 0-255, returning red in DH, green in CH and blue in
      // CL.
      const uint8_t* c = v.dac()[r.bx() & 0xFF];
      r.set_dh(c[0]);
      r.set_ch(c[1]);
      r.set_cl(c[2]);
      break;
    }
    case 0x17: {
      uint32_t a = service_linear(r.es, r.edx);
      for (uint32_t i = 0; i < r.cx() && r.bx() + i < 256; ++i)
        for (int c = 0; c < 3; ++c) poke8(a + 3 * i + c, v.dac()[r.bx() + i][c]);
      break;
    }
    case 0x1A:
      r.set_bx(0);
      break;
    default: break;
  }
}

// AL bit 1 selects a string of character and attribute pairs; without it, every character uses
// attribute BL. Bit 0 leaves the cursor after the string; otherwise the cursor is put back where
// it was.
void write_string(Regs& r) {
  uint8_t page = r.bh(), mode = r.al();
  uint32_t a = service_linear(r.es, r.ebp);
  uint8_t save_row = cursor_row(page), save_col = cursor_col(page);
  video_set_cursor(page, r.dh(), r.dl());
  for (uint32_t i = 0; i < r.cx(); ++i) {
    // With pairs, character i sits at 2i and its attribute at 2i + 1.
    uint8_t ch = peek8(a + (mode & 2 ? 2 * i : i));
    uint8_t attr = (mode & 2) ? peek8(a + 2 * i + 1) : r.bl();
    // The four control codes go through teletype, so they move the cursor rather than being
    // printed.
    if (ch == 0x07 || ch == 0x08 || ch == 0x0A || ch == 0x0D) {
      teletype(page, ch, attr);
      continue;
    }
    // Other characters always store the attribute in text mode, unlike teletype, which keeps the
    // cell's old one.
    write_char(page, cursor_row(page), cursor_col(page), ch, attr, true);
    int row = cursor_row(page), col = cursor_col(page) + 1;
    if (col >= columns()) {
      col = 0;
      // Wrapping past the last row scrolls the page, filling it with the current attribute.
      if (++row >= rows()) {
        scroll(page, 1, attr, 0, 0, rows() - 1, columns() - 1);
        row = rows() - 1;
      }
    }
    video_set_cursor(page, uint8_t(row), uint8_t(col));
  }
  if (!(mode & 1)) video_set_cursor(page, save_row, save_col);
}

}  // namespace

void video_set_cursor(uint8_t page, uint8_t row, uint8_t col) {
  // Pages out of range wrap into 0-7.
  page &= 7;
  poke8(kCursorPos + 2 * page, col);
  poke8(kCursorPos + 2 * page + 1, row);
  if (page == active_page()) update_hardware_cursor();
}

void video_set_mode(uint8_t al) {
  // Bit 7 of al keeps video memory, and it is also copied into bit 7 of 0487h so AH = 0Fh can
  // report it.
  uint8_t mode = al & 0x7F;
  const ModeGeometry* g = geometry(mode);
  if (!g) return;  // a mode this adapter lacks: nothing changes
  Vga& v = vga();
  v.load_standard_mode(mode);
  // When bit 3 of 0489h is set, the current palette is kept.
  if (!(peek8(kVgaFlags) & 0x08)) v.load_default_palette(mode);
  if (!(al & 0x80)) {
    // Text modes fill every cell with 0720h, a space with attribute 07h.
    if (mode <= 3) v.clear_text_memory(0x0720);
    else v.clear_graphics_memory();
  }
  // Resets the data area for the new mode: the columns, the page size, page 0 at offset 0, and all
  // eight cursors at 0,0.
  poke8(kMode, mode);
  poke16(kColumns, g->columns);
  poke16(kPageSize, g->page_size);
  poke16(kPageOffset, 0);
  for (int p = 0; p < 8; ++p) poke16(kCursorPos + 2 * p, 0);
  poke8(kActivePage, 0);
  poke16(kCrtcPort, 0x3D4);
  poke8(kModeSelect, mode <= 3 ? 0x29 : 0x09);
  poke8(kRowsMinus1, uint8_t(g->rows - 1));
  poke8(kCharHeight, g->char_height);
  poke8(kVideoControl, uint8_t((peek8(kVideoControl) & 0x7F) | (al & 0x80)));
  poke8(kCursorShape, 0x07);
  poke8(kCursorShape + 1, 0x06);
  // Moves the hardware cursor to 0,0 on page 0; this does nothing in graphics modes.
  update_hardware_cursor();
  if (tracing(kTraceServices)) trace_line("video mode %02X", mode);
}

void video_teletype(uint8_t ch, uint8_t colour) { teletype(active_page(), ch, colour); }

void video_bios_int10(Regs& r) {
  // Teletype calls are left out of the trace.
  if (tracing(kTraceServices) && r.ah() != 0x0E) trace_line("int 10 ax=%04X bx=%04X", r.ax(), r.bx());
  switch (r.ah()) {
    case 0x00: video_set_mode(r.al()); break;
    case 0x01: set_cursor_shape(r.ch(), r.cl()); break;
    case 0x02: video_set_cursor(r.bh(), r.dh(), r.dl()); break;
    case 0x03:
      // Returns page BH's cursor and the raw shape as AH = 01h stored it, and sets AX to 0.
      r.set_dl(cursor_col(r.bh()));
      r.set_dh(cursor_row(r.bh()));
      r.set_cl(peek8(kCursorShape));
      r.set_ch(peek8(kCursorShape + 1));
      r.set_ax(0);
      break;
    case 0x05:
      // Page switching works only in text modes and for pages 0-7. The CRTC start address is in
      // characters, so page 2 of mode 3, at byte 2000h, starts at 1000h.
      if (text_mode() && r.al() < 8) {
        poke8(kActivePage, r.al());
        poke16(kPageOffset, uint16_t(r.al() * peek16(kPageSize)));
        uint16_t start = uint16_t(peek16(kPageOffset) / 2);
        vga().set_crtc(0x0C, uint8_t(start >> 8));
        vga().set_crtc(0x0D, uint8_t(start));
        update_hardware_cursor();
      }
      break;
    case 0x06:
    case 0x07:
      // AH = 06h scrolls up by AL lines and AH = 07h scrolls down, with AL = 0 clearing. Both
      // always work on the active page and fill with attribute BH.
      scroll(active_page(), r.ah() == 0x06 ? r.al() : -int(r.al()), r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
      break;
    case 0x08:
      if (text_mode()) {
        // Reading a cell works only in text mode; in graphics it returns AX = 0.
        const uint8_t* c = cell(r.bh() & 7, cursor_row(r.bh() & 7), cursor_col(r.bh() & 7));
        r.set_al(c[0]);
        r.set_ah(c[1]);
      } else {
        r.set_ax(0);
      }
      break;
    case 0x09:
    case 0x0A: {
      // In graphics only page 0 is drawn. The CX copies run to the right and wrap to the next row,
      // stopping at the bottom without scrolling, and the cursor never moves.
      uint8_t page = text_mode() ? (r.bh() & 7) : 0;
      int row = cursor_row(page), col = cursor_col(page);
      for (uint32_t i = 0; i < r.cx(); ++i) {
        // AH = 0Ah keeps the text attributes, while in graphics BL is always the colour.
        write_char(page, row, col, r.al(), r.bl(), r.ah() == 0x09 || !text_mode());
        if (++col >= columns()) {
          col = 0;
          if (++row >= rows()) break;
        }
      }
      break;
    }
    case 0x0C:
      // In planar mode the colour is masked to four bits and bit 7 of AL selects XOR; the other
      // kinds write AL as it is.
      if (!text_mode()) put_pixel(r.cx(), r.dx(), r.al() & (vga().kind() == VideoKind::Planar16 ? 0x0F : 0xFF),
                                  (r.al() & 0x80) && vga().kind() == VideoKind::Planar16);
      break;
    case 0x0D: r.set_al(text_mode() ? 0 : get_pixel(r.cx(), r.dx())); break;
    case 0x0E: teletype(active_page(), r.al(), r.bl()); break;
    case 0x0F:
      // AL combines the mode with the keep-memory bit from 0487h.
      r.set_al(uint8_t(peek8(kMode) | (peek8(kVideoControl) & 0x80)));
      r.set_ah(columns());
      r.set_bh(active_page());
      break;
    case 0x10: palette(r); break;
    case 0x11:
      // Only AL = 30h is answered: CX gets the cell height, DL the last row and ES:BP 0:0.
      if (r.al() == 0x30) {
        r.set_cx(char_height());
        r.set_dl(uint8_t(rows() - 1));
        r.es = 0;
        r.set_bp(0);
      }
      break;
    case 0x12:
      if (r.bl() == 0x10) {
        r.set_bh(0);     // colour
        r.set_bl(3);     // 256 KiB
        r.set_cx(0x0009);
      }
      break;
    case 0x13: write_string(r); break;
    case 0x1A:
      if (r.al() == 0x00) {
        r.set_al(0x1A);
        r.set_bx(0x0008);  // VGA with a colour display
      }
      break;
    case 0x4F: vesa(r); break;
    default: break;
  }
}

void video_bios_install() {
  // The data-area bytes are written before mode 3 is set, so with 0489h at 11h, whose bit 3 is
  // clear, mode 3 loads its default palette.
  set_vector(0x10, register_handler(video_bios_int10, "bios int 10"));
  set_real_vector_stand_in(0x10);
  write_rom_tables();
  poke8(kSwitches, 0x09);
  poke8(kVgaFlags, 0x11);
  poke8(kDccIndex, 0x0B);
  poke8(kVideoControl, 0x60);
  video_set_mode(0x03);
}

}  // namespace pc
