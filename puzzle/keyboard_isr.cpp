/*
 * Reads each keyboard byte from port 0x60 in the interrupt handler and keeps which keys are down.
 * It toggles Num Lock and Caps Lock, with their LEDs and BIOS flags, and posts presses into a
 * mailbox that the main loop empties one code at a time through read_key. Handler and main loop
 * share the keys structure. Installing also registers remove_key_isr with atexit. Every path
 * through the handler acknowledges the interrupt controller before it returns.
 */
#include "puzzle/keyboard_isr.h"

#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"

namespace ztxb {

KeyboardState keys;

namespace {

pc::FarPtr old_key_vector;
bool installed = false;

// The keyboard answers the LED command at once; a keyboard that never does
// must not hang the handler.
constexpr int kAcknowledgePolls = 4096;

void wait_for_acknowledge() {
  for (int i = 0; i < kAcknowledgePolls; ++i)
    if (pc::inp(0x60) == 0xFA) return;
}

// Sends the LED command 0xED, then the lock bits of led_state, each followed by the wait for 0xFA.
// Interrupts stay off for both bytes, so no other write to the port comes between them.
void set_keyboard_leds() {
  uint32_t flags = pc::save_flags_cli();
  pc::outp(0x60, 0xED);
  wait_for_acknowledge();
  pc::outp(0x60, keys.led_state);
  wait_for_acknowledge();
  pc::restore_flags(flags);
}

// Keeps the BIOS shift-flag byte in step with the handler: bit 0x20 follows Num Lock and 0x40
// follows Caps Lock.
void set_bios_flag(uint8_t bit, bool on) {
  uint8_t v = pc::peek8(pc::kBdaShiftFlags);
  pc::poke8(pc::kBdaShiftFlags, on ? uint8_t(v | bit) : uint8_t(v & ~bit));
}

}  // namespace

void key_isr() {
  uint8_t byte = pc::inp(0x60);
  // Any byte from 0xE0 up only marks the next code as extended; it is not counted as a key.
  if (byte >= 0xE0) {
    keys.extended_prefix = kExtended;
    pc::outp(0x20, 0x20);
    return;
  }
  // A prefixed key and its release land on the same code: E0 48 gives 0x48 + 0x80 = 0xC8, and E0
  // C8 gives (0xC8 & 0x7F) + 0x80 = 0xC8.
  uint8_t code = uint8_t((byte & 0x7F) + keys.extended_prefix);
  keys.extended_prefix = 0;
  if (byte & 0x80) {
    // A key that went down before the handler was installed was never counted.
    if (keys.key_down[code]) keys.keys_held--;
    keys.key_down[code] = 0;
    keys.key_repeat[code] = 0;
    pc::outp(0x20, 0x20);
    return;
  }
  // Typematic repeats send more make codes while the key stays down, so keys_held grows only on
  // the first one.
  if (!keys.key_down[code]) keys.keys_held++;
  keys.key_down[code] = 1;
  if (code == kScanNumLock || code == kScanCapsLock) {
    if (code == kScanNumLock) {
      keys.num_lock_on ^= 1;
      set_bios_flag(0x20, keys.num_lock_on);
      keys.led_state = uint8_t(keys.num_lock_on ? keys.led_state | 0x02 : keys.led_state & ~0x02);
    } else {
      keys.caps_lock_on ^= 1;
      set_bios_flag(0x40, keys.caps_lock_on);
      keys.led_state = uint8_t(keys.caps_lock_on ? keys.led_state | 0x04 : keys.led_state & ~0x04);
    }
    set_keyboard_leds();
  }
  // The mailbox holds at most one unread press: the head moves only when it
  // was empty, so a later press overwrites a slot nobody reads.
  uint8_t head = keys.mailbox_head;
  if (uint8_t(head + 1) != keys.mailbox_tail) {
    bool empty = head == keys.mailbox_tail;
    keys.key_mailbox[head] = code;
    if (empty) keys.mailbox_head = uint8_t(head + 1);
    if (keys.key_repeat[code] < 2) keys.key_repeat[code]++;
  }
  pc::outp(0x20, 0x20);
}

void hook_key_vector() {
  if (installed) return;
  installed = true;
  pc::cli();
  old_key_vector = crt::_dos_getvect(0x09);
  crt::_dos_setvect(0x09, pc::register_handler(key_isr, "ztxb key isr"));
  pc::sti();
}

void unhook_key_vector() {
  if (!installed) return;
  installed = false;
  crt::_dos_setvect(0x09, old_key_vector);
}

bool key_isr_installed() { return installed; }

// Drops a press not yet read by moving the tail onto the head.
void clear_key_buffer() {
  keys.mailbox_tail = keys.mailbox_head;
  keys.last_key = 0;
}

void pop_scan_code() {
  if (keys.mailbox_head == keys.mailbox_tail) {
    keys.last_key = 0;
    return;
  }
  keys.last_key = keys.key_mailbox[keys.mailbox_tail];
  keys.mailbox_tail = uint8_t(keys.mailbox_tail + 1);
  if (keys.last_key == kScanEsc && keys.key_repeat[kScanEsc] >= 2) keys.last_key = 0;  // a held Esc counts once
}

void install_key_isr() {
  hook_key_vector();
  clear_key_buffer();
  // Every way out of the program, the error ends too, gives the vector back.
  crt::atexit(remove_key_isr);
}

void remove_key_isr() { unhook_key_vector(); }

// With Num Lock on or a Shift held, unprefixed keypad keys become digits, e.g. Up (72) becomes
// kScan8. Prefixed codes never match those cases, so the grey arrows and grey Enter pass to the
// second switch and come out as the plain codes.
void read_key() {
  pop_scan_code();
  uint8_t code = keys.last_key;
  if (keys.num_lock_on || keys.key_down[kScanLeftShift] || keys.key_down[kScanRightShift]) {
    switch (code) {
      case kScanHome: keys.last_key = kScan7; return;
      case kScanUp: keys.last_key = kScan8; return;
      case kScanPgUp: keys.last_key = kScan9; return;
      case kScanLeft: keys.last_key = kScan4; return;
      case kScanPad5: keys.last_key = kScan5; return;
      case kScanRight: keys.last_key = kScan6; return;
      case kScanEnd: keys.last_key = kScan1; return;
      case kScanDown: keys.last_key = kScan2; return;
      case kScanPgDn: keys.last_key = kScan3; return;
      case kScanIns: keys.last_key = kScan0; return;
      case kScanDel: keys.last_key = kScanPeriod; return;
      default: break;
    }
  }
  switch (code) {
    case kExtended + kScanEnter: keys.last_key = kScanEnter; break;
    case kExtended + kScanUp: keys.last_key = kScanUp; break;
    case kExtended + kScanLeft: keys.last_key = kScanLeft; break;
    case kExtended + kScanRight: keys.last_key = kScanRight; break;
    case kExtended + kScanDown: keys.last_key = kScanDown; break;
    default: break;
  }
}

}  // namespace ztxb
