#include "platform/devices/keyboard.h"

#include "platform/devices/pic.h"
#include "platform/machine/trace.h"

namespace pc {

namespace {

// One byte on the keyboard's serial line takes about a millisecond.
constexpr Ticks kByteTicks = kPitHz / 1000;

bool is_grey_navigation(PcKey k) {
  if (!k.extended) return false;
  switch (k.code) {
    case 0x47: case 0x48: case 0x49: case 0x4B: case 0x4D:
    case 0x4F: case 0x50: case 0x51: case 0x52: case 0x53:
      return true;
    default:
      return false;
  }
}

constexpr PcKey kLeftShift{0x2A, false}, kRightShift{0x36, false};
constexpr PcKey kLeftCtrl{0x1D, false}, kRightCtrl{0x1D, true};
constexpr PcKey kLeftAlt{0x38, false}, kRightAlt{0x38, true};

}  // namespace

Keyboard::Keyboard() {
  deliver_event_.set_callback([this] { deliver(); }, "kbd-byte");
  repeat_event_.set_callback([this] { typematic(); }, "kbd-repeat");
}

Keyboard& keyboard() {
  static Keyboard k;
  return k;
}

void Keyboard::reset() {
  queue_.clear();
  replies_.clear();
  out_ = 0;
  obf_ = false;
  command_byte_ = 0x45;
  pending_controller_cmd_ = pending_keyboard_cmd_ = 0;
  last_write_command_ = false;
  scanning_ = true;
  leds_ = 0;
  typematic_ = 0x2B;
  held_.reset();
  repeat_active_ = false;
  deliver_event_.cancel();
  repeat_event_.cancel();
}

Ticks Keyboard::typematic_delay() const { return kPitHz * 250 * (((typematic_ >> 5) & 3) + 1) / 1000; }

Ticks Keyboard::typematic_period() const {
  // (8 + A) x 2^B x 4.17 ms, A = bits 0-2, B = bits 3-4.
  int a = typematic_ & 7, b = (typematic_ >> 3) & 3;
  return kPitHz * (8 + a) * (1 << b) * 417 / 100000;
}

void Keyboard::send(std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) queue_.push_back(b);
  if (queue_.size() > 4096) queue_.erase(queue_.begin(), queue_.begin() + long(queue_.size() - 4096));
  if (!obf_ && !deliver_event_.pending()) schedule_delivery(0);
}

void Keyboard::make_sequence(PcKey k, bool repeat) {
  const uint8_t c = k.code;
  if (k == kKeyPause) {
    if (repeat) return;
    if (held(kLeftCtrl) || held(kRightCtrl)) send({0xE0, 0x46, 0xE0, 0xC6});  // Ctrl+Pause is Break
    else send({0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5});
    return;
  }
  if (k == kKeyPrintScreen) {
    if (held(kLeftAlt) || held(kRightAlt)) send({0x54});  // Alt+Print Screen is SysRq
    else if (repeat || held(kLeftShift) || held(kRightShift) || held(kLeftCtrl) || held(kRightCtrl)) send({0xE0, 0x37});
    else send({0xE0, 0x2A, 0xE0, 0x37});
    return;
  }
  if (!k.extended) {
    send({c});
    return;
  }
  bool lshift = held(kLeftShift), rshift = held(kRightShift);
  bool shifted_key = is_grey_navigation(k) || c == 0x35;  // grey '/' too
  if (!repeat && shifted_key && (lshift || rshift)) {
    // The keyboard takes the shift away so that the key keeps its meaning.
    if (lshift) send({0xE0, 0xAA});
    if (rshift) send({0xE0, 0xB6});
  } else if (!repeat && is_grey_navigation(k) && (leds_ & 2)) {
    // With Num Lock on it adds a shift, so that the key is not a digit.
    send({0xE0, 0x2A});
  }
  send({0xE0, c});
}

void Keyboard::break_sequence(PcKey k) {
  const uint8_t c = uint8_t(k.code | 0x80);
  if (k == kKeyPause) return;  // Pause sends nothing when released
  if (k == kKeyPrintScreen) {
    if (held(kLeftAlt) || held(kRightAlt)) send({0xD4});
    else if (held(kLeftShift) || held(kRightShift) || held(kLeftCtrl) || held(kRightCtrl)) send({0xE0, 0xB7});
    else send({0xE0, 0xB7, 0xE0, 0xAA});
    return;
  }
  if (!k.extended) {
    send({c});
    return;
  }
  send({0xE0, c});
  bool lshift = held(kLeftShift), rshift = held(kRightShift);
  bool shifted_key = is_grey_navigation(k) || k.code == 0x35;
  if (shifted_key && (lshift || rshift)) {
    if (rshift) send({0xE0, 0x36});
    if (lshift) send({0xE0, 0x2A});
  } else if (is_grey_navigation(k) && (leds_ & 2)) {
    send({0xE0, 0xAA});
  }
}

void Keyboard::key_event(PcKey k, bool down) {
  int i = index(k);
  if (down) {
    if (held_[i]) return;  // the host's own repeats: the keyboard makes its own
    if (scanning_) make_sequence(k, false);
    held_[i] = true;
    if (k == kKeyPause) {
      repeat_active_ = false;
      repeat_event_.cancel();
      return;
    }
    repeating_ = k;
    repeat_active_ = true;
    repeat_event_.schedule_in(typematic_delay());
  } else {
    if (!held_[i]) return;
    held_[i] = false;
    if (scanning_) break_sequence(k);
    if (repeat_active_ && repeating_ == k) {
      repeat_active_ = false;
      repeat_event_.cancel();
    }
  }
}

void Keyboard::release_all() {
  for (int i = 0; i < 256; ++i)
    if (held_[i]) key_event(PcKey{uint8_t(i & 0x7F), i >= 128}, false);
}

void Keyboard::typematic() {
  if (!repeat_active_ || !held(repeating_)) return;
  // A typematic burst is not queued behind an unread backlog.
  if (scanning_ && queue_.size() < 16) make_sequence(repeating_, true);
  repeat_event_.schedule_in(typematic_period());
}

void Keyboard::schedule_delivery(Ticks delay) { deliver_event_.schedule_in(delay); }

void Keyboard::deliver() {
  if (obf_) return;
  if (!replies_.empty()) {
    out_ = replies_.front();
    replies_.pop_front();
    obf_ = true;
    return;
  }
  if (queue_.empty() || (command_byte_ & 0x10)) return;  // nothing, or the keyboard is disabled
  out_ = queue_.front();
  queue_.pop_front();
  obf_ = true;
  if (command_byte_ & 0x01) raise_irq(1);
}

void Keyboard::reply(std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) replies_.push_back(b);
  if (!obf_) deliver();
}

void Keyboard::keyboard_command(uint8_t v) {
  if (pending_keyboard_cmd_) {
    uint8_t cmd = pending_keyboard_cmd_;
    pending_keyboard_cmd_ = 0;
    if (cmd == 0xED) leds_ = v & 7;
    else if (cmd == 0xF3) typematic_ = v & 0x7F;
    reply({0xFA});
    return;
  }
  switch (v) {
    case 0xED: case 0xF3: case 0xF0:
      pending_keyboard_cmd_ = v;
      reply({0xFA});
      break;
    case 0xEE: reply({0xEE}); break;
    case 0xF2: reply({0xFA, 0xAB, 0x83}); break;
    case 0xF4: scanning_ = true; reply({0xFA}); break;
    case 0xF5: scanning_ = false; queue_.clear(); reply({0xFA}); break;
    case 0xF6: typematic_ = 0x2B; leds_ = 0; reply({0xFA}); break;
    case 0xFF:
      queue_.clear();
      typematic_ = 0x2B;
      leds_ = 0;
      reply({0xFA, 0xAA});
      break;
    default: reply({0xFA}); break;
  }
}

uint8_t Keyboard::read8(uint16_t port) {
  if (port == 0x60) {
    uint8_t v = out_;
    if (obf_) {
      obf_ = false;
      if (!replies_.empty() || !queue_.empty()) schedule_delivery(replies_.empty() ? kByteTicks : 0);
    }
    return v;
  }
  if (port == 0x64) {
    // Output buffer full, system flag, not inhibited, last write a command.
    return uint8_t((obf_ ? 0x01 : 0) | 0x04 | (last_write_command_ ? 0x08 : 0) | 0x10);
  }
  return 0xFF;
}

void Keyboard::write8(uint16_t port, uint8_t v) {
  if (port == 0x60) {
    last_write_command_ = false;
    uint8_t cmd = pending_controller_cmd_;
    pending_controller_cmd_ = 0;
    switch (cmd) {
      case 0x60: command_byte_ = v; return;
      case 0xD1: return;  // output port (gate A20): always on here
      case 0xD2:          // as if the keyboard had sent it
        queue_.push_front(v);
        if (!obf_) deliver();
        return;
      default: keyboard_command(v); return;
    }
  }
  if (port == 0x64) {
    last_write_command_ = true;
    switch (v) {
      case 0x20: reply({command_byte_}); break;
      case 0x60: case 0xD1: case 0xD2: pending_controller_cmd_ = v; break;
      case 0xAA: reply({0x55}); break;  // self-test passed
      case 0xAB: reply({0x00}); break;  // interface test passed
      case 0xAD: command_byte_ |= 0x10; break;
      case 0xAE:
        command_byte_ &= uint8_t(~0x10);
        if (!obf_ && !queue_.empty()) schedule_delivery(0);
        break;
      default: break;  // a reset pulse (FEh) and the rest: nothing this PC can do
    }
    if (tracing(kTraceDevices)) trace_line("kbd controller command %02X", v);
  }
}

}  // namespace pc
