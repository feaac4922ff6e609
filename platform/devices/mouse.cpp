/*
 * Gathers host pointer input into MouseReports and passes them to the mouse driver one interrupt
 * at a time. push merges motion into the last waiting report or adds a new one, keeping at most
 * 256. signal raises IRQ 12 only while no earlier interrupt is still untaken. take, called from
 * the driver's handler, clears that flag, pops the oldest report and, if more wait, signals again
 * 10 ms later, which keeps the rate at 100 reports a second.
 */
#include "platform/devices/mouse.h"

#include "platform/devices/pic.h"

namespace pc {

namespace {
constexpr Ticks kSampleTicks = kPitHz / 100;
constexpr size_t kMaxQueue = 256;
}  // namespace

Mouse::Mouse() {
  sample_.set_callback([this] { signal(); }, "mouse-sample");
}

Mouse& mouse() {
  static Mouse m;
  return m;
}

void Mouse::reset(bool fitted) {
  fitted_ = fitted;
  buttons_ = 0;
  queue_.clear();
  irq_raised_ = false;
  sample_.cancel();
}

void Mouse::push(const MouseReport& r) {
  if (!fitted_) return;
  // Motion merges into a waiting report of the same buttons, as a mouse
  // accumulates motion between samples; button changes are never merged.
  if (!queue_.empty()) {
    MouseReport& last = queue_.back();
    // They merge when the buttons match and either report has no motion or both use the same kind
    // of motion. For example, relative moves (3, 0) and (2, 1) become (5, 1), while an absolute
    // move replaces the position.
    if (last.buttons == r.buttons &&
        (!r.moved || !last.moved || (last.absolute == r.absolute && last.pixels == r.pixels))) {
      if (r.moved) {
        if (r.absolute) {
          last.x = r.x;
          last.y = r.y;
        } else {
          last.dx += r.dx;
          last.dy += r.dy;
        }
        last.absolute = r.absolute;
        last.pixels = r.pixels;
        last.moved = true;
      }
      return;
    }
  }
  // When the queue is full, the oldest report is dropped.
  if (queue_.size() >= kMaxQueue) queue_.pop_front();
  queue_.push_back(r);
  if (!irq_raised_ && !sample_.pending()) sample_.schedule_in(0);
}

void Mouse::signal() {
  if (queue_.empty() || irq_raised_) return;
  irq_raised_ = true;
  raise_irq(kIrq);
}

void Mouse::move(int32_t dx, int32_t dy) {
  // Zero motion is ignored, but move_to queues even a repeated point.
  if (!dx && !dy) return;
  MouseReport r;
  r.dx = dx;
  r.dy = dy;
  r.moved = true;
  r.buttons = buttons_;
  push(r);
}

void Mouse::move_pixels(int32_t dx, int32_t dy) {
  if (!dx && !dy) return;
  MouseReport r;
  r.pixels = true;
  r.dx = dx;
  r.dy = dy;
  r.moved = true;
  r.buttons = buttons_;
  push(r);
}

void Mouse::move_to(int32_t x, int32_t y) {
  MouseReport r;
  r.absolute = true;
  r.x = x;
  r.y = y;
  r.moved = true;
  r.buttons = buttons_;
  push(r);
}

void Mouse::set_buttons(uint8_t b) {
  b &= 7;
  if (b == buttons_) return;
  buttons_ = b;
  MouseReport r;
  r.buttons = b;
  push(r);
}

bool Mouse::take(MouseReport& out) {
  // The flag is cleared even when the queue is empty, so the next push can signal again.
  irq_raised_ = false;
  if (queue_.empty()) return false;
  out = queue_.front();
  queue_.pop_front();
  if (!queue_.empty()) sample_.schedule_in(kSampleTicks);
  return true;
}

}  // namespace pc
