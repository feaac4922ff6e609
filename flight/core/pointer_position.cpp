// Moving the mouse pointer from the game: the driver's own position and
// range, in its units (eight times finer in 640 x 480).
#include "flight/core/input_state.h"
#include "flight/core/screen_mode.h"
#include "flight/core/world_queries.h"
#include "platform/machine/cpu.h"

namespace flight {

namespace {

void int33(uint16_t ax, uint16_t cx, uint16_t dx) {
  pc::Regs r;
  r.set_ax(ax);
  r.set_cx(cx);
  r.set_dx(dx);
  pc::int386(0x33, r);
}

}  // namespace

void set_pointer_limits() {
  if (screen_mode_flags & kScreenMode640) {
    int33(0x07, 0, 5120);  // eight driver units a pixel
    int33(0x08, 0, 3840);
  } else {
    int33(0x07, 0, 640);
    int33(0x08, 0, 400);
  }
}

void set_pointer_position(int x, int y) {
  if (pointer_active <= 0 || x == -1) return;
  bool high = (screen_mode_flags & kScreenMode640) != 0;
  // 0 keeps the stored value, so neither axis can be set to 0 (kept as it was).
  if (x > 0) pointer_x = int16_t(x < 638 ? x : 638);
  if (y > 0) {
    int limit = high ? 478 : 398;
    pointer_y = int16_t(y < limit ? y : limit);
  }
  int scale = high ? 8 : 1;
  int33(4, uint16_t(pointer_x * scale), uint16_t(pointer_y * scale));
}

void centre_pointer() {
  set_pointer_position(320, (screen_mode_flags & kScreenMode640) ? 240 : 200);
}

}  // namespace flight
