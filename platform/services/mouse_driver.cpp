/*
 * Emulates an int 33h mouse driver whose whole state lives in one shared Driver record.
 * mouse_irq12 takes reports from the pointing device and passes them to apply(), which moves the
 * position in virtual-screen units, keeps motion and button counters and calls a program's event
 * handler. mouse_int33 reads and rewrites the same record for the program. The pointer is drawn
 * over each presented frame through the overlay callbacks draw_pointer, pointer_state and
 * pointer_extent. mouse_driver_install must run first: it resets the record, hooks the vectors and
 * registers the overlay.
 */
#include "platform/services/mouse_driver.h"

#include <algorithm>
#include <cstring>

#include "platform/devices/mouse.h"
#include "platform/devices/screen.h"
#include "platform/devices/vga.h"
#include "platform/machine/fnv_hash.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "platform/machine/trace.h"
#include "platform/services/dpmi.h"

namespace pc {

namespace {

// Our default pointer: '#' white, 'X' black, '.' the screen shows through.
constexpr const char* kArrow[16] = {
    "X...............", "XX..............", "X#X.............", "X##X............",
    "X###X...........", "X####X..........", "X#####X.........", "X######X........",
    "X#######X.......", "X####XXXXX......", "X##X##X.........", "X#X.X##X........",
    "XX..X##X........", "X....X##X.......", ".....X##X.......", "......XX........",
};

// Driver state shared by the interrupt handlers and the overlay callbacks; positions and ranges
// are in virtual-screen units, not screen pixels.
struct Driver {
  bool fitted = true;
  bool in_use = false;
  int32_t x = 0, y = 0;
  int32_t xmin = 0, xmax = 639, ymin = 0, ymax = 199;
  int shown = -1;  // the pointer shows at 0 and above
  uint8_t buttons = 0;
  uint16_t presses[3] = {}, releases[3] = {};
  int32_t press_x[3] = {}, press_y[3] = {}, release_x[3] = {}, release_y[3] = {};
  int32_t ratio_x = 8, ratio_y = 16;  // mickeys per 8 units
  int32_t frac_x = 0, frac_y = 0;
  int32_t motion_x = 0, motion_y = 0;  // mickeys since function 0Bh last read them
  int32_t raw_x = 0, raw_y = 0;        // mickeys since the reset, for the event handler
  uint16_t event_mask = 0;
  FarPtr handler;
  int hot_x = 0, hot_y = 0;
  uint16_t screen_mask[16] = {}, cursor_mask[16] = {};
  // Text pointer: the character/attribute cell under the pointer is ANDed with text_screen, then
  // XORed with text_cursor.
  uint16_t text_screen = 0x77FF, text_cursor = 0x7700;
};

// One function-local static, so every entry point here works on the same record.
Driver& drv() {
  static Driver d;
  return d;
}

// Bit 15 of a mask word is the leftmost column. 'X' clears both bits, so that pixel is drawn
// black: row "XX.............." gives screen mask 3FFFh and cursor mask 0.
void default_pointer(Driver& d) {
  d.hot_x = d.hot_y = 0;
  for (int r = 0; r < 16; ++r) {
    uint16_t s = 0, c = 0;
    for (int b = 0; b < 16; ++b) {
      char ch = kArrow[r][b];
      uint16_t bit = uint16_t(0x8000 >> b);
      if (ch == '.') s |= bit;
      if (ch == '#') c |= bit;
    }
    d.screen_mask[r] = s;
    d.cursor_mask[r] = c;
  }
  d.text_screen = 0x77FF;
  d.text_cursor = 0x7700;
}

// The driver's virtual screen for the current mode.
void virtual_screen(int& w, int& h) {
  const Vga& v = vga();
  w = 640;
  // Text mode uses 8 units per row, so 25 rows give a height of 200. Graphics heights below 400
  // count as 200.
  if (v.kind() == VideoKind::Text) h = v.height() * 8;
  else h = v.height() >= 400 ? v.height() : 200;
}

void clamp(Driver& d) {
  d.x = std::clamp(d.x, d.xmin, d.xmax);
  d.y = std::clamp(d.y, d.ymin, d.ymax);
}

void reset(Driver& d) {
  int w, h;
  virtual_screen(w, h);
  d.in_use = true;
  d.xmin = 0;
  d.xmax = w - 1;
  d.ymin = 0;
  d.ymax = h - 1;
  // Starts centred: 320,100 on a 640 x 200 virtual screen.
  d.x = w / 2;
  d.y = h / 2;
  d.shown = -1;
  std::memset(d.presses, 0, sizeof d.presses);
  std::memset(d.releases, 0, sizeof d.releases);
  std::memset(d.press_x, 0, sizeof d.press_x);
  std::memset(d.press_y, 0, sizeof d.press_y);
  std::memset(d.release_x, 0, sizeof d.release_x);
  std::memset(d.release_y, 0, sizeof d.release_y);
  d.ratio_x = 8;
  d.ratio_y = 16;
  d.frac_x = d.frac_y = 0;
  d.motion_x = d.motion_y = 0;
  d.event_mask = 0;
  d.handler = FarPtr();
  default_pointer(d);
}

void draw_pointer(Frame& f) {
  Driver& d = drv();
  if (!d.fitted || !d.in_use || d.shown < 0) return;
  const Vga& v = vga();
  int w, h;
  virtual_screen(w, h);
  if (v.kind() == VideoKind::Text) {
    // 8 units per cell, so x 0..639 maps to columns 0..79. Cells beyond the mode's columns or rows
    // draw nothing.
    int col = d.x / 8, row = d.y / 8;
    if (col >= v.text_columns() || row >= v.height()) return;
    uint32_t off = (uint32_t(v.latched_start()) * 2 + uint32_t(row) * v.row_pitch() * 2 + uint32_t(col) * 2) &
                   (Vga::kTextSize - 1);
    uint16_t cell = uint16_t(v.text()[off] | (v.text()[off + 1] << 8));
    // Low byte is the character and high byte the attribute. With the defaults, attribute 07h
    // becomes (07h & 77h) ^ 77h = 70h.
    cell = uint16_t((cell & d.text_screen) ^ d.text_cursor);
    draw_text_cell(f, col, row, uint8_t(cell), uint8_t(cell >> 8));
    return;
  }
  // Scales virtual units to frame pixels: x 320 of 640 on a 320-pixel frame lands at 160.
  int sx = d.x * f.width / w, sy = d.y * f.height / h;
  for (int r = 0; r < 16; ++r) {
    int py = sy - d.hot_y + r;
    if (py < 0 || py >= f.height) continue;
    for (int b = 0; b < 16; ++b) {
      int px = sx - d.hot_x + b;
      if (px < 0 || px >= f.width) continue;
      uint16_t bit = uint16_t(0x8000 >> b);
      uint32_t& p = f.at(px, py);
      // Screen bit 1 and cursor bit 0 leaves the pixel alone; 0 and 0 makes it black; 0 and 1
      // makes it white; 1 and 1 inverts it.
      if (!(d.screen_mask[r] & bit)) p = 0;
      if (d.cursor_mask[r] & bit) p ^= 0xFFFFFF;
    }
  }
}

// Where draw_pointer draws on `f` now.
FrameRect pointer_extent(const Frame& f) {
  const Driver& d = drv();
  if (!d.fitted || !d.in_use || d.shown < 0) return FrameRect{};
  const Vga& v = vga();
  if (v.kind() == VideoKind::Text) {
    // The cell width doubles when bit 08h of sequencer register 1 is set. The rectangle covers one
    // whole text cell.
    const int ch = v.text_char_height(), cw = v.text_char_width() * ((v.seq(1) & 0x08) ? 2 : 1);
    const int col = d.x / 8, row = d.y / 8;
    return FrameRect{col * cw, row * ch, (col + 1) * cw, (row + 1) * ch};
  }
  int w, h;
  virtual_screen(w, h);
  const int left = d.x * f.width / w - d.hot_x, top = d.y * f.height / h - d.hot_y;
  return FrameRect{left, top, left + 16, top + 16};
}

// What draw_pointer draws from.
uint64_t pointer_state() {
  const Driver& d = drv();
  if (!d.fitted || !d.in_use || d.shown < 0) return 0;
  // Holds 5 scalar fields and 16 mask rows. The |1 keeps a visible pointer's hash from being 0,
  // the value returned while hidden.
  uint32_t state[21] = {uint32_t(d.x), uint32_t(d.y), uint32_t(d.hot_x), uint32_t(d.hot_y),
                        uint32_t(d.text_screen) << 16 | d.text_cursor};
  for (int r = 0; r < 16; ++r) state[5 + r] = uint32_t(d.screen_mask[r]) << 16 | d.cursor_mask[r];
  return fnv1a(state, sizeof state) | 1;
}

void call_handler(Driver& d, uint16_t events, int32_t raw_dx, int32_t raw_dy) {
  // Nothing is called when no handler is set or the events miss the mask, so a mask of 0 silences
  // the handler.
  if (!d.handler || !(events & d.event_mask)) return;
  Regs r;
  r.set_ax(events);
  r.set_bx(d.buttons);
  r.set_cx(uint16_t(d.x));
  r.set_dx(uint16_t(d.y));
  r.set_si(uint16_t(raw_dx));
  r.set_di(uint16_t(raw_dy));
  if (tracing(kTraceServices))
    trace_line("mouse event %02X at %d,%d buttons %d -> %s", events, d.x, d.y, d.buttons, handler_name(d.handler));
  call_vector(d.handler, r);
}

void apply(const MouseReport& rep) {
  Driver& d = drv();
  // Before a reset, only the buttons are followed, so the first report after a reset sees real
  // button changes.
  if (!d.in_use) {
    d.buttons = rep.buttons;
    return;
  }
  uint16_t events = 0;
  int32_t old_x = d.x, old_y = d.y;
  int32_t mx = 0, my = 0;
  if (rep.moved) {
    if (rep.absolute) {
      int ux, uy;
      mouse_units_per_pixel(ux, uy);
      if (vga().kind() == VideoKind::Text) {
        // Text mode snaps to whole cells: rep.x 20 with 8-pixel characters gives 2 * 8 = 16.
        d.x = rep.x / vga().text_char_width() * 8;
        d.y = rep.y / vga().text_char_height() * 8;
      } else {
        d.x = rep.x * ux;
        d.y = rep.y * uy;
      }
      // Mickeys are derived from the change in units: an 8-unit vertical move with ratio_y 16
      // gives 16.
      mx = (d.x - old_x) * d.ratio_x / 8;
      my = (d.y - old_y) * d.ratio_y / 8;
    } else if (rep.pixels) {
      int ux, uy;
      mouse_units_per_pixel(ux, uy);
      d.x += rep.dx * ux;
      d.y += rep.dy * uy;
      mx = rep.dx * ux * d.ratio_x / 8;
      my = rep.dy * uy * d.ratio_y / 8;
    } else {
      mx = rep.dx;
      my = rep.dy;
      // The remainder is carried in frac. With ratio_y 16, dy 3 gives ty 24, moves 1 unit and
      // keeps 8; a later dy 1 gives 16 and moves 1 more unit.
      int32_t tx = mx * 8 + d.frac_x, ty = my * 8 + d.frac_y;
      d.x += tx / d.ratio_x;
      d.y += ty / d.ratio_y;
      d.frac_x = tx % d.ratio_x;
      d.frac_y = ty % d.ratio_y;
    }
    // Clamping applies to the position only; the motion counters keep the unclamped mickeys.
    clamp(d);
    d.motion_x += mx;
    d.motion_y += my;
    d.raw_x += mx;
    d.raw_y += my;
    if (mx || my || d.x != old_x || d.y != old_y) events |= 0x01;
  }
  uint8_t changed = uint8_t(d.buttons ^ rep.buttons);
  d.buttons = rep.buttons;
  for (int b = 0; b < 3; ++b) {
    if (!(changed & (1 << b))) continue;
    if (rep.buttons & (1 << b)) {
      // A press of button b sets bit 1+2b (left 02h, right 08h, middle 20h); a release sets the
      // bit above it. The counts stop at FFFFh.
      events |= uint16_t(1 << (1 + 2 * b));
      if (d.presses[b] < 0xFFFF) ++d.presses[b];
      d.press_x[b] = d.x;
      d.press_y[b] = d.y;
    } else {
      events |= uint16_t(1 << (2 + 2 * b));
      if (d.releases[b] < 0xFFFF) ++d.releases[b];
      d.release_x[b] = d.x;
      d.release_y[b] = d.y;
    }
  }
  // All events of one report reach the handler in a single call.
  if (events) call_handler(d, events, d.raw_x, d.raw_y);
}

void button_info(Driver& d, Regs& r, bool press) {
  int b = r.bx();
  // BX above 2 falls back to the left button. AX returns the current buttons, and the count read
  // is cleared.
  if (b > 2) b = 0;
  r.set_ax(d.buttons);
  if (press) {
    r.set_bx(d.presses[b]);
    r.set_cx(uint16_t(d.press_x[b]));
    r.set_dx(uint16_t(d.press_y[b]));
    d.presses[b] = 0;
  } else {
    r.set_bx(d.releases[b]);
    r.set_cx(uint16_t(d.release_x[b]));
    r.set_dx(uint16_t(d.release_y[b]));
    d.releases[b] = 0;
  }
}

}  // namespace

void mouse_units_per_pixel(int& ux, int& uy) {
  const Vga& v = vga();
  const Driver& d = drv();
  int w, h;
  virtual_screen(w, h);
  int sw = std::max(1, v.width()), sh = std::max(1, v.height());
  if (v.kind() == VideoKind::Text) {
    ux = uy = 1;
    return;
  }
  // Screen pixels to units, times the range width over the virtual width. A range of 0..5120 on
  // 640 gives 1 * 8 = 8; in mode 13h, 640 / 320 gives 2.
  ux = std::max(1, w / sw) * std::max(1, (d.xmax - d.xmin) / w);
  uy = std::max(1, h / sh) * std::max(1, (d.ymax - d.ymin) / h);
}

void mouse_irq12() {
  MouseReport rep;
  // Takes at most one report per interrupt, then sends end-of-interrupt to the slave PIC and then
  // the master.
  if (mouse().take(rep)) apply(rep);
  outp(0xA0, 0x20);
  outp(0x20, 0x20);
}

void mouse_int33(Regs& r) {
  Driver& d = drv();
  if (!d.fitted) {
    // Without a mouse, a reset returns AX 0 and every other function leaves the registers
    // untouched.
    if (r.ax() == 0x0000 || r.ax() == 0x0021) r.set_ax(0);
    return;
  }
  if (tracing(kTraceServices) && r.ax() != 0x0003) trace_line("int 33 ax=%04X cx=%04X dx=%04X", r.ax(), r.cx(), r.dx());
  switch (r.ax()) {
    case 0x00:
    case 0x21:
      reset(d);
      // AX FFFFh reports the driver present; BX gives the number of buttons.
      r.set_ax(0xFFFF);
      r.set_bx(2);
      break;
    case 0x01:
      // Show only counts up to 0, so n hides need n shows, but extra shows do not pile up.
      if (d.shown < 0) ++d.shown;
      break;
    case 0x02: --d.shown; break;
    case 0x03:
      r.set_bx(d.buttons);
      r.set_cx(uint16_t(d.x));
      r.set_dx(uint16_t(d.y));
      break;
    case 0x04:
      d.x = int16_t(r.cx());
      d.y = int16_t(r.dx());
      clamp(d);
      break;
    case 0x05: button_info(d, r, true); break;
    case 0x06: button_info(d, r, false); break;
    case 0x07:
      // CX and DX are read as signed and may come in either order.
      d.xmin = std::min<int16_t>(int16_t(r.cx()), int16_t(r.dx()));
      d.xmax = std::max<int16_t>(int16_t(r.cx()), int16_t(r.dx()));
      clamp(d);
      break;
    case 0x08:
      d.ymin = std::min<int16_t>(int16_t(r.cx()), int16_t(r.dx()));
      d.ymax = std::max<int16_t>(int16_t(r.cx()), int16_t(r.dx()));
      clamp(d);
      break;
    case 0x09: {
      d.hot_x = int16_t(r.bx());
      d.hot_y = int16_t(r.cx());
      // ES:EDX points at 16 screen-mask words, followed by 16 cursor-mask words 32 bytes on.
      uint32_t a = service_linear(r.es, r.edx);
      for (int i = 0; i < 16; ++i) {
        d.screen_mask[i] = peek16(a + 2 * i);
        d.cursor_mask[i] = peek16(a + 32 + 2 * i);
      }
      break;
    }
    case 0x0A:
      // Only BX 0 (the software text pointer) is taken; any other BX is ignored.
      if (r.bx() == 0) {
        d.text_screen = r.cx();
        d.text_cursor = r.dx();
      }
      break;
    case 0x0B:
      // Counters are truncated to 16 bits and cleared on each read.
      r.set_cx(uint16_t(d.motion_x));
      r.set_dx(uint16_t(d.motion_y));
      d.motion_x = d.motion_y = 0;
      break;
    case 0x0C:
      d.event_mask = r.cx();
      // CX is the event mask; ES:EDX is the handler's address.
      d.handler = FarPtr(r.es, r.edx);
      if (d.handler && !is_handler(d.handler)) d.handler = FarPtr();  // no code there to call
      break;
    case 0x0F:
      // A 0 leaves the ratio as it was, which keeps apply() from dividing by zero.
      if (r.cx()) d.ratio_x = r.cx();
      if (r.dx()) d.ratio_y = r.dx();
      break;
    default: break;  // not this driver's: every register as it was
  }
}

void mouse_driver_install(bool fitted) {
  Driver& d = drv();
  // A value-initialised Driver has all-zero masks, so default_pointer has to rebuild the arrow.
  d = Driver{};
  d.fitted = fitted;
  default_pointer(d);
  mouse().reset(fitted);
  // Int 33h is hooked even without a mouse so that resets can answer 0; IRQ 12 at vector 74h is
  // hooked only when a mouse is fitted.
  set_vector(0x33, register_handler(mouse_int33, "mouse int 33"));
  if (fitted) {
    set_real_vector_stand_in(0x33);
    set_vector(0x74, register_handler(mouse_irq12, "mouse irq 12"));
  }
  set_frame_overlay(draw_pointer, pointer_state, pointer_extent);
}

// in_use is set only by functions 00h and 21h.
bool mouse_driver_in_use() { return drv().fitted && drv().in_use; }
int mouse_driver_x() { return drv().x; }
int mouse_driver_y() { return drv().y; }
bool mouse_pointer_shown() { return drv().in_use && drv().shown >= 0; }

}  // namespace pc
