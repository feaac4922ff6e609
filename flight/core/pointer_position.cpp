// Moving the mouse pointer from the game: the driver's own position, in the
// units its range was set to (eight times finer in 640 x 480).
#include "flight/core/input_handlers.h"
#include "flight/core/world_queries.h"
#include "flight/render/video.h"
#include "platform/machine/cpu.h"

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
  pc::Regs r;
  r.set_ax(4);
  r.set_cx(uint16_t(pointer_x * scale));
  r.set_dx(uint16_t(pointer_y * scale));
  pc::int386(0x33, r);
}

void centre_pointer() {
  set_pointer_position(320, (screen_mode_flags & kScreenMode640) ? 240 : 200);
}
