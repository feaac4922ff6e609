// The graphics kit's DAC blocks, delays and clock ticks, text cursor and joystick.
#include "platform/kits/gfx_internal.h"
#include "platform/kits/gfx_kit.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"

namespace {

// Delay units are microseconds: 54,925 of them make a BIOS clock tick.
constexpr int32_t kUnitsPerTick = 54925;
// Reads of the game port before an axis counts as not there.
constexpr int kStickTimeout = 4000;

// Its callback does nothing. gfx_stall schedules it for the tick its wait ends on and cancels it
// once the wait is over.
pc::Event& stall_wake() {
  static pc::Event e([] {}, "gfx-stall");
  return e;
}

// Counts reads of the game port until the stick's two axis bits fall.
bool read_stick(int stick, int* x, int* y) {
  // Writing port 0x201 starts the axis timers. Bits 0 and 1 are stick 1, bits 2 and 3 stick 2, and
  // the number of reads while a bit stays high measures that axis. An axis still high after
  // kStickTimeout reads fails the whole reading.
  int xbit = stick == 2 ? 4 : 1, ybit = stick == 2 ? 8 : 2;
  pc::outp(0x201, 0);
  int cx = 0, cy = 0;
  bool xdone = false, ydone = false;
  for (int i = 0; i < kStickTimeout && !(xdone && ydone); ++i) {
    uint8_t v = pc::inp(0x201);
    if (!xdone) {
      if (v & xbit) ++cx;
      else xdone = true;
    }
    if (!ydone) {
      if (v & ybit) ++cy;
      else ydone = true;
    }
  }
  *x = cx;
  *y = cy;
  return xdone && ydone;
}

}  // namespace

void gfx_get_dacs(int start, int count, uint8_t* rgb) {
  gfx::service();
  // The read index advances after each blue, so count entries come back in order.
  pc::outp(0x3C7, uint8_t(start));
  for (int i = 0; i < count * 3; ++i) rgb[i] = pc::inp(0x3C9);
}

void gfx_set_dacs(int start, int count, const uint8_t* rgb) {
  gfx::service();
  pc::outp(0x3C8, uint8_t(start));
  // The DAC takes 6-bit values, so higher bits are dropped.
  for (int i = 0; i < count * 3; ++i) pc::outp(0x3C9, uint8_t(rgb[i] & 63));
}

int32_t gfx_measure() {
  gfx::service();
  // A fixed number, not a measurement: units are always microseconds.
  return kUnitsPerTick;
}

void gfx_stall(int32_t units) {
  gfx::service();
  if (units <= 0) return;
  int64_t until = pc::now_subticks() + pc::ns_to_subticks(int64_t(units) * 1000);
  // The tick is rounded up, so the event is no earlier than the wait's end.
  stall_wake().schedule_at((until + pc::kSubTicks - 1) / pc::kSubTicks);
  while (pc::now_subticks() < until) pc::idle();
  stall_wake().cancel();
}

void gfx_wait_ticks(int ticks) {
  gfx::service();
  // Counts changes of the BIOS tick counter, so the first tick may be partial. A wait of 1 ends at
  // the next change, anywhere up to one tick later; 0 or less returns at once.
  uint32_t last = pc::peek32(pc::kBdaTickCount);
  while (ticks > 0) {
    pc::idle();
    uint32_t t = pc::peek32(pc::kBdaTickCount);
    if (t != last) {
      --ticks;
      last = t;
    }
  }
}

void gfx_locate(int row, int col) {
  gfx::service();
  pc::Regs r;
  r.set_ah(0x02);
  r.set_bh(0);
  r.set_dh(uint8_t(row));
  r.set_dl(uint8_t(col));
  pc::int386(0x10, r);
}

void gfx_set_text_attr(int foreground, int background, int blink) {
  // For example, foreground 14, background 1 and blink 1 give 14 | 256 | 65536 = 65806.
  gfx::kit().text_attr = (foreground & 0xFF) | ((background & 0xFF) << 8) | ((blink & 1) << 16);
}

int gfx_text_attr() { return gfx::kit().text_attr; }

int gfx_init_joystick(int stick) {
  gfx::service();
  if (stick != 1 && stick != 2) return -1;
  int i = stick - 1, x, y;
  gfx::KitState& k = gfx::kit();
  // A reading of 0 on either axis counts as no stick. The centre is stored even when the stick
  // fails.
  k.stick_ready[i] = read_stick(stick, &x, &y) && x > 0 && y > 0;
  k.stick_centre_x[i] = x;
  k.stick_centre_y[i] = y;
  return k.stick_ready[i] ? 0 : -1;
}

int gfx_joystick_keys(int stick) {
  gfx::service();
  if (stick != 1 && stick != 2) return 0;
  int i = stick - 1, x, y;
  gfx::KitState& k = gfx::kit();
  if (!k.stick_ready[i] || !read_stick(stick, &x, &y)) return 0;
  // A third of the way from the centre to either end counts as pushed.
  int cx = k.stick_centre_x[i], cy = k.stick_centre_y[i];
  // With a centre of 300, x below 200 is left and x above 400 is right.
  int h = x * 3 < cx * 2 ? -1 : x * 3 > cx * 4 ? 1 : 0;
  int v = y * 3 < cy * 2 ? -1 : y * 3 > cy * 4 ? 1 : 0;
  static const int codes[3][3] = {{71, 72, 73}, {75, 0, 77}, {79, 80, 81}};
  return codes[v + 1][h + 1];
}

int gfx_joystick_buttons(int stick) {
  gfx::service();
  if (stick != 1 && stick != 2) return 0;
  uint8_t v = pc::inp(0x201);
  int shift = stick == 2 ? 6 : 4;
  // Stick 1's buttons are bits 4 and 5 and stick 2's are bits 6 and 7, each low while held. No
  // gfx_init_joystick is needed.
  bool b1 = !((v >> shift) & 1), b2 = !((v >> (shift + 1)) & 1);
  return b2 ? 2 : b1 ? 1 : 0;
}
