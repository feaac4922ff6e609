// The pointing device behind the mouse driver: reports of motion and buttons
// that raise IRQ 12 one at a time, at most 100 a second, as a PS/2 mouse
// does. Only the platform's mouse driver reads them (it has no ports here).
//
// Motion comes in mickeys (a real mouse), in screen pixels of the current
// mode (the window, so that the pointer keeps pace with the host's), or as an
// absolute screen pixel (the input script): the driver turns each into its
// own coordinates.
#pragma once
#include <cstdint>
#include <deque>

#include "platform/machine/clock.h"

namespace pc {

struct MouseReport {
  bool absolute = false;
  bool pixels = false;     // relative motion in screen pixels, not mickeys
  int32_t dx = 0, dy = 0;  // mickeys (or pixels), when relative
  int32_t x = 0, y = 0;    // screen pixels, when absolute
  bool moved = false;
  uint8_t buttons = 0;     // bit 0 left, 1 right, 2 middle
};

class Mouse {
 public:
  static constexpr int kIrq = 12;
  Mouse();
  void reset(bool fitted);
  bool fitted() const { return fitted_; }

  // From the host.
  void move(int32_t dx, int32_t dy);         // mickeys
  void move_pixels(int32_t dx, int32_t dy);  // screen pixels of the current mode
  void move_to(int32_t x, int32_t y);        // to a screen pixel
  void set_buttons(uint8_t buttons);
  uint8_t buttons() const { return buttons_; }

  // For the driver's interrupt handler: the oldest report, false when none.
  bool take(MouseReport& out);
  size_t pending() const { return queue_.size(); }

 private:
  void push(const MouseReport& r);
  void signal();

  bool fitted_ = true;
  uint8_t buttons_ = 0;
  std::deque<MouseReport> queue_;
  bool irq_raised_ = false;
  Event sample_;
};

Mouse& mouse();

}  // namespace pc
