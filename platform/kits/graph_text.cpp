/*
 * Keeps a 1-based text position of its own and prints each byte through video BIOS calls, so text
 * shows in both text and graphics modes. The first call that needs the position seeds it from the
 * BIOS cursor. Every public call shares the single static State. out_text places the BIOS cursor
 * before each character, wraps past the last column, and scrolls the screen up one line past the
 * last row.
 */
#include "platform/kits/graph_text.h"

#include <algorithm>

#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"

namespace crt {

namespace {

struct State {
  bool started = false;
  int16_t row = 1, col = 1;
  int16_t colour = -1;
};

State& st() {
  static State s;
  return s;
}

// Columns come from the BIOS data area word at 0x44A and are never less than 1, so clamps and
// cursor columns stay valid. Rows come from the byte at 0x484, which holds the last row index,
// hence the plus one.
int16_t columns() { return int16_t(std::max<uint16_t>(1, pc::peek16(0x44A))); }
int16_t rows() { return int16_t(pc::peek8(0x484) + 1); }
bool text_mode() {
  pc::Regs r;
  r.set_ah(0x0F);
  pc::int386(0x10, r);
  uint8_t m = r.al() & 0x7F;
  return m <= 3 || m == 7;
}

void start() {
  State& s = st();
  if (s.started) return;
  pc::Regs r;
  r.set_ah(0x03);
  pc::int386(0x10, r);
  s.row = int16_t(r.dh() + 1);
  s.col = int16_t(r.dl() + 1);
  s.started = true;
}

void place_bios_cursor() {
  pc::Regs r;
  r.set_ah(0x02);
  r.set_bh(0);
  r.set_dh(uint8_t(st().row - 1));
  // After the last character of a row the column sits one past the right edge. The min keeps the
  // BIOS cursor on the last column until the next printed byte wraps.
  r.set_dl(uint8_t(std::min(st().col, columns()) - 1));
  pc::int386(0x10, r);
}

void new_line() {
  State& s = st();
  s.col = 1;
  if (++s.row > rows()) {
    s.row = rows();
    pc::Regs r;
    r.set_ax(0x0601);
    r.set_bh(text_mode() ? 0x07 : 0x00);
    r.set_cx(0);
    r.set_dh(uint8_t(rows() - 1));
    r.set_dl(uint8_t(columns() - 1));
    pc::int386(0x10, r);
  }
}

}  // namespace

TextPosition set_text_position(int16_t row, int16_t col) {
  start();
  TextPosition old{st().row, st().col};
  st().row = std::clamp<int16_t>(row, 1, rows());
  st().col = std::clamp<int16_t>(col, 1, columns());
  place_bios_cursor();
  return old;
}

TextPosition get_text_position() {
  start();
  return TextPosition{st().row, st().col};
}

int16_t set_text_colour(int16_t colour) {
  int16_t old = st().colour;
  st().colour = colour;
  return old;
}

void out_text(const char* text) {
  start();
  State& s = st();
  bool text_screen = text_mode();
  // A negative colour means none was set: 7 on text screens, 15 on graphics ones.
  uint8_t colour = uint8_t(s.colour >= 0 ? s.colour : (text_screen ? 7 : 15));
  for (const char* p = text; *p; ++p) {
    uint8_t ch = uint8_t(*p);
    if (ch == '\n') {
      new_line();
      continue;
    }
    if (ch == '\r') {
      s.col = 1;
      continue;
    }
    if (s.col > columns()) new_line();
    place_bios_cursor();
    pc::Regs r;
    r.set_ah(0x09);
    r.set_al(ch);
    r.set_bh(0);
    r.set_bl(colour);
    r.set_cx(1);
    pc::int386(0x10, r);
    ++s.col;
  }
  place_bios_cursor();
}

void graph_text_reset() { st() = State{}; }

}  // namespace crt
