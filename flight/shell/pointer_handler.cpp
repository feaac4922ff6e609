// The mouse driver's event routine and the button latches. In 640 x 480 the
// routine redraws the pointer in its own VESA bank and selects the main
// loop's bank again before it returns.
#include <algorithm>
#include <cstring>

#include "flight/core/memory_pool.h"
#include "flight/render/mouse_pointer.h"
#include "flight/render/video.h"
#include "flight/shell/input_handlers.h"
#include "platform/machine/cpu.h"

namespace flight {

namespace {


bool in_640() { return screen_mode_flags & kScreenMode640; }

uint16_t int33(uint16_t ax, uint16_t cx = 0, uint16_t dx = 0) {
  pc::Regs r;
  r.set_ax(ax);
  r.set_cx(cx);
  r.set_dx(dx);
  pc::int386(0x33, r);
  return r.ax();
}

void press(int16_t& down, int16_t& clicked, int16_t x, int16_t y) {
  if (down == 0 && clicked == 0) {
    clicked = 1;
    click_x = x;
    click_y = y;
  }
  down = 1;
}

}  // namespace

int pointer_device_init() {
  pointer_active = 0;
  if (int33(0x00) != 0xFFFF) return 0;
  pc::FarPtr handler = pc::register_handler(pointer_event_handler, "main pointer_event_handler");
  pc::Regs r;
  r.set_ax(0x0C);
  r.set_cx(0x7F);  // movement, press and release of all three buttons
  r.es = handler.selector;
  r.edx = handler.offset;
  pc::int386(0x33, r);
  set_pointer_limits();
  if (!pointer_image) pointer_image = static_cast<uint8_t*>(heap_alloc(kPointerBufferSize));
  if (!pointer_background) pointer_background = static_cast<uint8_t*>(heap_alloc(kPointerBufferSize));
  if (!pointer_image || !pointer_background) return 0;
  pointer_image_width = 0;
  pointer_image_height = 0;
  std::memset(pointer_image, kPointerTransparent, kPointerBufferSize);
  int33(0x02);
  if (in_640()) int33(0x0F, 1, 1);  // a mickey is one pixel after the division by 8
  pointer_active = 1;
  return 1;
}

void pointer_event_handler(pc::Regs& r) {
  if (!pointer_active) return;
  int16_t x = int16_t(r.cx()), y = int16_t(r.dx());
  if (in_640()) {
    x = int16_t(x >> 3);
    y = int16_t(y >> 3);
  }
  // The driver keeps to the ranges we set; a position below them is held at
  // 0 all the same, since the pointer is drawn at it.
  pointer_x = std::clamp<int16_t>(x, 0, 638);
  pointer_y = std::clamp<int16_t>(y, 0, 478);
  uint16_t events = r.ax();
  if (events & 0x02) press(left_button_down, left_button_clicked, x, y);
  if (events & 0x08) press(right_button_down, right_button_clicked, x, y);
  if (events & 0x20) press(middle_button_down, middle_button_clicked, x, y);
  if (events & 0x04) left_button_down = 0;
  if (events & 0x10) right_button_down = 0;
  if (events & 0x40) middle_button_down = 0;
  if (pointer_frozen) return;
  pointer_saved_bank = uint16_t(current_display_bank);
  pointer_erase_on_screen();
  pointer_draw_on_screen();
  if (in_640()) set_display_bank(int16_t(pointer_saved_bank));
}

}  // namespace flight
