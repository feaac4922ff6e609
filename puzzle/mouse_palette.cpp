/*
 * Drives the mouse through the interrupt 0x33 driver and the VGA through BIOS interrupt 0x10 and
 * its ports, and draws the game's digit and letter glyphs. init_mouse resets the driver once and
 * installs an arrow pointer built from a character picture. cursor_shown mirrors the pointer's
 * visibility, so show_cursor and hide_cursor reach the driver only on a change. Palette routines
 * load all 256 DAC entries through the BIOS, or write entries directly through ports 0x3C8 and
 * 0x3C9. Glyph bitmaps and sizes come from the shared puzzle state, and free_glyphs releases them.
 */
#include "puzzle/mouse_palette.h"

#include <cstdio>
#include <cstring>

#include "platform/devices/vga.h"
#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "platform/services/dpmi.h"
#include "puzzle/main_loop.h"
#include "puzzle/puzzle_state.h"
#include "puzzle/rasteriser.h"

namespace ztxb {

namespace {

bool cursor_shown = false;
// Set after the first successful reset, so init_mouse probes the driver only once until
// forget_mouse clears it.
bool driver_reset = false;

// The driver's graphics pointer: 16 rows of the screen mask, then 16 of the
// cursor mask, leftmost pixel in the top bit.
struct PointerShape {
  pc::U16 screen_mask[16];
  pc::U16 cursor_mask[16];
};
pc::Static<PointerShape> pointer_shape;

// An arrow with its tip on the hotspot (6, 3): '#' black edge, 'o' white.
const char* const kPointer[16] = {
    "", "", "", "      #", "      ##", "      #o#", "      #oo#", "      #ooo#", "      #oooo#",
    "      #ooooo#", "      #oo####", "      #o#", "      ##", "      #", "", "",
};

// A '#' or 'o' clears its screen bit and an 'o' also sets its cursor bit. For example, row 5 "
// #o#" gives screen 0xFC7F and cursor 0x0100.
void fill_pointer_shape() {
  for (int row = 0; row < 16; ++row) {
    uint16_t screen = 0xFFFF, cursor = 0;
    // The loop stops at the string's end, so empty rows keep screen 0xFFFF and cursor 0 and stay
    // transparent.
    for (int col = 0; col < 16 && kPointer[row][col]; ++col) {
      uint16_t bit = uint16_t(0x8000 >> col);
      char c = kPointer[row][col];
      if (c == '#' || c == 'o') screen = uint16_t(screen & ~bit);
      if (c == 'o') cursor = uint16_t(cursor | bit);
    }
    pointer_shape->screen_mask[row] = screen;
    pointer_shape->cursor_mask[row] = cursor;
  }
}

// Passes the function in AX and its arguments in BX, CX and DX, then returns the registers the
// driver left.
pc::Regs mouse_call(uint16_t function, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  pc::Regs r;
  r.eax = function;
  r.ebx = bx;
  r.ecx = cx;
  r.edx = dx;
  pc::int386(0x33, r);
  return r;
}

// BIOS function 0x1012 loads 256 entries of three bytes each, starting at entry 0, from the linear
// address in `table`.
void set_dac_from(uint32_t table) {
  pc::Regs r;
  r.eax = 0x1012;
  r.ebx = 0;
  r.ecx = 256;
  r.edx = table;
  r.es = pc::kFlatDataSelector;
  pc::int386(0x10, r);
}

}  // namespace

// Waits out any retrace already under way, so the caller starts at the beginning of a fresh one.
void wait_retrace_start() {
  while (pc::inp(0x3DA) & 0x08) pc::idle();
  while (!(pc::inp(0x3DA) & 0x08)) pc::idle();
}

void init_mouse() {
  if (!driver_reset) {
    // Reset returns AX 0 when no driver is present.
    if (mouse_call(0x0000).ax() == 0) exit_no_mouse();
    driver_reset = true;
  }
  fill_pointer_shape();
  pc::Regs r;
  // Function 9 sets the graphics pointer; BX and CX give the hotspot (6, 3), the arrow's tip.
  r.eax = 0x0009;
  r.ebx = 6;
  r.ecx = 3;
  r.edx = pointer_shape.addr();
  r.es = pc::kFlatDataSelector;
  pc::int386(0x33, r);
}

void reset_mouse() {
  mouse_call(0x0000);
  cursor_shown = false;  // the driver hides its pointer on a reset
}

MouseButton read_mouse_button(int button) {
  pc::Regs r = mouse_call(0x0005, uint16_t(button));
  MouseButton b;
  b.presses = r.bx();
  // Button 0 is tested on status bit 1 and any other button on bit 2.
  b.held = (r.ax() & (button == 0 ? 1 : 2)) ? 1 : 0;
  // The horizontal coordinate is halved, so 638 becomes 319.
  b.x = r.cx() / 2;
  b.y = r.dx();
  return b;
}

// Reading both press counts discards clicks that are already pending.
void flush_mouse_buttons() {
  read_mouse_button(0);
  read_mouse_button(1);
}

void show_cursor() {
  if (cursor_shown) return;
  cursor_shown = true;
  mouse_call(0x0001);
}

void hide_cursor() {
  if (!cursor_shown) return;
  cursor_shown = false;
  mouse_call(0x0002);
}

bool cursor_is_shown() { return cursor_shown; }

void forget_mouse() {
  cursor_shown = false;
  driver_reset = false;
}

void set_mouse_limits(int x0, int y0, int x1, int y1) {
  mouse_call(0x0007, 0, uint16_t(x0), uint16_t(x1));
  mouse_call(0x0008, 0, uint16_t(y0), uint16_t(y1));
}

void set_mouse_position(int x, int y) { mouse_call(0x0004, 0, uint16_t(x), uint16_t(y)); }

void get_mouse_position(int* x, int* y) {
  pc::Regs r = mouse_call(0x0003);
  *x = r.cx() / 2;
  *y = r.dx();
}

void set_video_mode(int mode) {
  pc::Regs r;
  // Only the low byte is kept, so AH is 0, the set-mode call.
  r.eax = uint8_t(mode);
  pc::int386(0x10, r);
}

void upload_dac_palette() { set_dac_from(puzzle.addr() + offsetof(PuzzleState, palette)); }

void set_dac_block(const uint8_t* palette) { set_dac_from(lin(palette)); }

void set_dac_entry(int index, int red, int green, int blue) {
  pc::outp(0x3C8, uint8_t(index));
  pc::outp(0x3C9, uint8_t(red));
  pc::outp(0x3C9, uint8_t(green));
  pc::outp(0x3C9, uint8_t(blue));
}

void glow_palette() {
  const U8* pal = puzzle->palette;
  // The DAC index auto-increments, so the 48 writes below fill entries 240 to 255.
  pc::outp(0x3C8, 240);
  for (int i = 240; i < 256; ++i) {
    // The loop waits for a retrace before entries 240 and 248, sending eight entries in each.
    if (i == 240 || i == 248) wait_retrace_start();
    for (int c = 0; c < 3; ++c) {
      // The highlight pulse may push a value out of the DAC's range.
      int v = int8_t(pal[i * 3 + c]);
      pc::outp(0x3C9, uint8_t(v < 0 ? 0 : v > 63 ? 63 : v));
    }
  }
}

// Each digit advances by its width plus 8 pixels, even when its glyph is missing. For example, -12
// draws 1 and 2.
void draw_number(int value, int x, int y, uint32_t target, int stride) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') continue;  // no glyph for a sign
    int d = *p - '0';
    const uint8_t* glyph = puzzle->digit_glyph[d].get();
    int w = puzzle->digit_width[d], h = puzzle->digit_height[d];
    if (glyph) blit_transparent(glyph, target, x, y, w, h, stride);
    x += w + 8;
  }
}

void draw_letter(int letter, int x, int y, uint32_t target, int stride) {
  if (letter < 'A' || letter > 'Z') return;
  int i = letter - 'A';
  const uint8_t* glyph = puzzle->letter_glyph[i].get();
  if (glyph) blit_transparent(glyph, target, x, y, puzzle->letter_width[i], puzzle->letter_height[i], stride);
}

void draw_glyph_text(const char* text, int x, int y, uint32_t target, int stride) {
  for (const char* p = text; *p; ++p) {
    char c = *p;
    if (c >= 'A' && c <= 'Z') {
      draw_letter(c, x, y, target, stride);
      x += puzzle->letter_width[c - 'A'];
    } else if (c >= '0' && c <= '9') {
      draw_number(c - '0', x, y, target, stride);
      x += puzzle->digit_width[c - '0'];
    } else {
      // Any character other than A-Z or 0-9 leaves a 10-pixel gap.
      x += 10;
    }
  }
}

void draw_planar_bitmap(const uint8_t* bitmap, uint32_t target, int x, int y, int width, int height) {
  // Selects the sequencer's map mask. Each nonzero pixel then enables only plane (x+j)&3 at byte
  // 80*row+x/4, so x=5 writes plane 1, byte 1.
  pc::outp(0x3C4, 2);
  for (int i = 0; i < height; ++i)
    for (int j = 0; j < width; ++j) {
      uint8_t v = bitmap[i * width + j];
      if (!v) continue;
      pc::outp(0x3C5, uint8_t(1 << ((x + j) & 3)));
      pc::vga_write8(target + uint32_t(80 * (y + i) + (x + j) / 4), v);
    }
}

void free_glyphs() {
  for (auto& g : puzzle->digit_glyph) {
    crt::free(g.get());
    // Nulled so the draw routines skip the glyph afterwards.
    g = nullptr;
  }
  for (auto& g : puzzle->letter_glyph) {
    crt::free(g.get());
    g = nullptr;
  }
}

}  // namespace ztxb
