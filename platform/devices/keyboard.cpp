/*
 * Turns host key events into set-1 scan code bytes and hands them to programs one at a time
 * through the 8042's output buffer. make_sequence and break_sequence build each key's bytes and
 * send appends them to queue_, while command answers go to replies_. deliver moves one byte into
 * out_, taking replies_ first and without an interrupt, and raises IRQ 1 for keyboard bytes only
 * when command byte bit 0 is set. Reading port 60h empties the buffer and schedules the next byte.
 * A write to 64h can leave a controller command waiting for the next 60h write, and
 * keyboard_command can likewise wait for its data byte.
 */
#include "platform/devices/keyboard.h"

#include "platform/devices/pic.h"
#include "platform/machine/trace.h"

namespace pc {

namespace {

constexpr uint16_t kDataPort = 0x60;
constexpr uint16_t kCommandPort = 0x64;  // reads the status

// Controller commands (written to 64h).
constexpr uint8_t kReadCommandByte = 0x20;
constexpr uint8_t kWriteCommandByte = 0x60;
constexpr uint8_t kSelfTest = 0xAA;
constexpr uint8_t kInterfaceTest = 0xAB;
constexpr uint8_t kDisableKeyboard = 0xAD;
constexpr uint8_t kEnableKeyboard = 0xAE;
constexpr uint8_t kWriteOutputPort = 0xD1;
constexpr uint8_t kWriteKeyboardOutput = 0xD2;

// Keyboard commands (written to 60h) and its answers.
constexpr uint8_t kSetLeds = 0xED;
constexpr uint8_t kEcho = 0xEE;
constexpr uint8_t kScanCodeSet = 0xF0;
constexpr uint8_t kIdentify = 0xF2;
constexpr uint8_t kSetTypematic = 0xF3;
constexpr uint8_t kEnableScanning = 0xF4;
constexpr uint8_t kDisableScanning = 0xF5;
constexpr uint8_t kSetDefaults = 0xF6;
constexpr uint8_t kResetKeyboard = 0xFF;
constexpr uint8_t kAck = 0xFA;
constexpr uint8_t kSelfTestPassed = 0xAA;

// Status bits (read from 64h).
constexpr uint8_t kStatusOutputFull = 0x01;
constexpr uint8_t kStatusSystemFlag = 0x04;
constexpr uint8_t kStatusLastWasCommand = 0x08;
constexpr uint8_t kStatusNotInhibited = 0x10;
constexpr uint8_t kCommandByteDisabled = 0x10;  // command byte bit: keyboard disabled
constexpr uint8_t kDefaultTypematic = 0x2B;

// One byte on the keyboard's serial line takes about a millisecond.
constexpr Ticks kByteTicks = kPitHz / 1000;

// True only with E0h: the same codes without E0h are keypad keys, and 4Ah, 4Ch and 4Eh are left
// out.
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

// The right Ctrl and Alt keys share the left ones' codes and differ only by E0h.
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

// Both events are cancelled so that no delivery or repeat left over from before the reset fires
// afterwards.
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
  typematic_ = kDefaultTypematic;
  held_.reset();
  repeat_active_ = false;
  deliver_event_.cancel();
  repeat_event_.cancel();
}

// Bits 5-6 pick (n + 1) x 250 ms: the default 2Bh has n = 1, so 500 ms.
Ticks Keyboard::typematic_delay() const { return kPitHz * 250 * (((typematic_ >> 5) & 3) + 1) / 1000; }

Ticks Keyboard::typematic_period() const {
  // (8 + A) x 2^B x 4.17 ms, A = bits 0-2, B = bits 3-4.
  int a = typematic_ & 7, b = (typematic_ >> 3) & 3;
  // Multiplying before dividing keeps the fraction of 4.17 ms. For 2Bh, A = 3 and B = 1, so 11 x 2
  // x 4.17 = 91.7 ms, about 10.9 repeats a second.
  return kPitHz * (8 + a) * (1 << b) * 417 / 100000;
}

void Keyboard::send(std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) queue_.push_back(b);
  // Keeps only the newest 4096 bytes, dropping from the front.
  if (queue_.size() > 4096) queue_.erase(queue_.begin(), queue_.begin() + long(queue_.size() - 4096));
  // Delivery starts here only when the buffer is empty and none is scheduled; otherwise read8
  // chains on to the next byte.
  if (!obf_ && !deliver_event_.pending()) schedule_delivery(0);
}

void Keyboard::make_sequence(PcKey k, bool repeat) {
  const uint8_t c = k.code;
  // Pause never repeats and sends no break code; Ctrl+Pause sends make and break of E0h 46h
  // together.
  if (k == kKeyPause) {
    if (repeat) return;
    if (held(kLeftCtrl) || held(kRightCtrl)) send({0xE0, 0x46, 0xE0, 0xC6});  // Ctrl+Pause is Break
    else send({0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5});
    return;
  }
  // Without Alt, a press with Shift or Ctrl held, or a repeat, sends E0h 37h alone; a plain first
  // press adds the fake shift E0h 2Ah in front.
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
  // Fake shifts go only before the first make, never before repeats. For example, grey Home with
  // Num Lock on and no shift sends E0h 2Ah E0h 47h.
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
  // The key's own break comes first and then the fake shift is undone in reverse: shift pressed
  // again, or the added shift released with E0h AAh.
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

// The held bit is kept even while scanning is off, so that releases and typematic still track the
// key.
void Keyboard::key_event(PcKey k, bool down) {
  int i = index(k);
  if (down) {
    // The repeating key changes to each newly pressed key.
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
    // Releasing some other key leaves the repeat running.
    if (repeat_active_ && repeating_ == k) {
      repeat_active_ = false;
      repeat_event_.cancel();
    }
  }
}

// Rebuilds each key from its index (bit 7 is E0h), the inverse of index().
void Keyboard::release_all() {
  for (int i = 0; i < 256; ++i)
    if (held_[i]) key_event(PcKey{uint8_t(i & 0x7F), i >= 128}, false);
}

void Keyboard::typematic() {
  // The repeat ends itself once the key is released or the repeat is cancelled.
  if (!repeat_active_ || !held(repeating_)) return;
  // A typematic burst is not queued behind an unread backlog.
  if (scanning_ && queue_.size() < 16) make_sequence(repeating_, true);
  // The repeat is rescheduled even when a byte was skipped, so repeating resumes once the backlog
  // clears.
  repeat_event_.schedule_in(typematic_period());
}

void Keyboard::schedule_delivery(Ticks delay) { deliver_event_.schedule_in(delay); }

// Replies still get through while the keyboard is disabled; only keyboard bytes wait for it to be
// enabled again.
void Keyboard::deliver() {
  if (obf_) return;
  if (!replies_.empty()) {
    out_ = replies_.front();
    replies_.pop_front();
    obf_ = true;
    return;
  }
  if (queue_.empty() || (command_byte_ & kCommandByteDisabled)) return;  // nothing, or the keyboard is disabled
  out_ = queue_.front();
  queue_.pop_front();
  obf_ = true;
  if (command_byte_ & 0x01) raise_irq(1);
}

// The answer is put in the buffer at once rather than through the event, so a program polling
// right after its write finds it.
void Keyboard::reply(std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) replies_.push_back(b);
  if (!obf_) deliver();
}

void Keyboard::keyboard_command(uint8_t v) {
  // Second byte of a two-byte command: the LEDs keep 3 bits and the rate 7 bits, and the F0h data
  // is accepted but changes nothing.
  if (pending_keyboard_cmd_) {
    uint8_t cmd = pending_keyboard_cmd_;
    pending_keyboard_cmd_ = 0;
    if (cmd == kSetLeds) leds_ = v & 7;
    else if (cmd == kSetTypematic) typematic_ = v & 0x7F;
    reply({kAck});
    return;
  }
  switch (v) {
    case kSetLeds: case kSetTypematic: case kScanCodeSet:  // a data byte follows
      pending_keyboard_cmd_ = v;
      reply({kAck});
      break;
    case kEcho: reply({kEcho}); break;
    case kIdentify: reply({kAck, 0xAB, 0x83}); break;  // an MF2 keyboard
    case kEnableScanning: scanning_ = true; reply({kAck}); break;
    // Disabling scanning also drops the bytes not yet delivered.
    case kDisableScanning: scanning_ = false; queue_.clear(); reply({kAck}); break;
    case kSetDefaults: typematic_ = kDefaultTypematic; leds_ = 0; reply({kAck}); break;
    case kResetKeyboard:
      queue_.clear();
      typematic_ = kDefaultTypematic;
      leds_ = 0;
      // Reset answers FAh and then AAh, both as replies without an interrupt.
      reply({kAck, kSelfTestPassed});
      break;
    default: reply({kAck}); break;
  }
}

void Keyboard::claim() {
  claim_ports(kDataPort, 1, this);
  claim_ports(kCommandPort, 1, this);
}

uint8_t Keyboard::read8(uint16_t port) {
  if (port == kDataPort) {
    // A read with the buffer empty returns the last byte again.
    uint8_t v = out_;
    if (obf_) {
      obf_ = false;
      // Replies come out at once; keyboard bytes one byte time (about 1 ms) later.
      if (!replies_.empty() || !queue_.empty()) schedule_delivery(replies_.empty() ? kByteTicks : 0);
    }
    return v;
  }
  if (port == kCommandPort) {
    // Bits 2 and 4 are always set; bit 3 tells whether the last write went to 64h.
    return uint8_t((obf_ ? kStatusOutputFull : 0) | kStatusSystemFlag | (last_write_command_ ? kStatusLastWasCommand : 0) |
                   kStatusNotInhibited);
  }
  return 0xFF;
}

void Keyboard::write8(uint16_t port, uint8_t v) {
  if (port == kDataPort) {
    last_write_command_ = false;
    // A pending controller command applies to this one data byte only.
    uint8_t cmd = pending_controller_cmd_;
    pending_controller_cmd_ = 0;
    switch (cmd) {
      case kWriteCommandByte: command_byte_ = v; return;
      case kWriteOutputPort: return;  // gate A20: always on here
      case kWriteKeyboardOutput:      // as if the keyboard had sent it
        // Pushed in at the front, so it comes out ahead of queued keys but still after any replies
        // waiting.
        queue_.push_front(v);
        if (!obf_) deliver();
        return;
      default: keyboard_command(v); return;
    }
  }
  if (port == kCommandPort) {
    last_write_command_ = true;
    switch (v) {
      case kReadCommandByte: reply({command_byte_}); break;
      // These three take their data from the next write to 60h.
      case kWriteCommandByte: case kWriteOutputPort: case kWriteKeyboardOutput: pending_controller_cmd_ = v; break;
      case kSelfTest: reply({0x55}); break;      // passed
      case kInterfaceTest: reply({0x00}); break;  // passed
      case kDisableKeyboard: command_byte_ |= kCommandByteDisabled; break;
      case kEnableKeyboard:
        command_byte_ &= uint8_t(~kCommandByteDisabled);
        // deliver skipped keyboard bytes while they were disabled, so delivery is restarted here.
        if (!obf_ && !queue_.empty()) schedule_delivery(0);
        break;
      default: break;  // a reset pulse (FEh) and the rest: nothing this PC can do
    }
    if (tracing(kTraceDevices)) trace_line("kbd controller command %02X", v);
  }
}

}  // namespace pc
