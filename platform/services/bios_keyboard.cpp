/*
 * Keeps the keyboard state in the BIOS data area, so a program that reads those bytes directly
 * sees what int 16h sees. The INT 9 handler reads one byte from port 60h and tracks the E0h and
 * E1h prefixes. It updates the shift, lock and held bits and stores translated keys at the buffer
 * tail. int 16h and the exported functions take keys from the head. Head and tail are offsets from
 * 400h that wrap between the start and end words at 480h and 482h. Every path through the handler
 * sends end-of-interrupt (20h to port 20h).
 */
#include "platform/services/bios_keyboard.h"

#include "platform/devices/keyboard.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "platform/machine/trace.h"
#include "platform/services/dpmi.h"

namespace pc {

namespace {

// Linear BDA addresses: the two shift-flag bytes, the Alt+keypad accumulator, buffer head and
// tail, the break flag, the buffer bounds, the extended status byte and the LED byte.
constexpr uint32_t kFlags = kBdaShiftFlags;
constexpr uint32_t kFlags2 = 0x418;
constexpr uint32_t kAltKeypad = 0x419;
constexpr uint32_t kHead = kBdaKeyBufferHead;
constexpr uint32_t kTail = 0x41C;
constexpr uint32_t kBreakFlag = 0x471;
constexpr uint32_t kBufStart = 0x480;
constexpr uint32_t kBufEnd = 0x482;
constexpr uint32_t kKbdStatus = 0x496;
constexpr uint32_t kLedFlags = 0x497;

// 417h
constexpr uint8_t kRShift = 0x01, kLShift = 0x02, kCtrl = 0x04, kAlt = 0x08;
constexpr uint8_t kScrollOn = 0x10, kNumOn = 0x20, kCapsOn = 0x40, kInsertOn = 0x80;
// 418h
constexpr uint8_t kLCtrl = 0x01, kLAlt = 0x02, kScrollHeld = 0x10, kNumHeld = 0x20, kCapsHeld = 0x40,
                  kInsertHeld = 0x80;
// 496h (bit 0: the last code was E1h, not kept)
constexpr uint8_t kLastE0 = 0x02, kRCtrl = 0x04, kRAlt = 0x08, kEnhanced = 0x10;

// What each key gives: normal, with Shift, with Ctrl, with Alt (scan code in
// the high byte, character in the low; 0 = nothing).
struct KeyRow {
  uint16_t normal, shift, ctrl, alt;
};
// Indexed by make code 00h-58h; translate refuses codes past the end. A zero entry means the key
// stores nothing in that state, which covers the modifier and lock keys and keys that have no Ctrl
// or Alt form.
constexpr KeyRow kKeys[0x59] = {
    {0, 0, 0, 0},
    {0x011B, 0x011B, 0x011B, 0x0100},  // 01 Esc
    {0x0231, 0x0221, 0, 0x7800},       // 1 !
    {0x0332, 0x0340, 0x0300, 0x7900},  // 2 @
    {0x0433, 0x0423, 0, 0x7A00},       // 3 #
    {0x0534, 0x0524, 0, 0x7B00},       // 4 $
    {0x0635, 0x0625, 0, 0x7C00},       // 5 %
    {0x0736, 0x075E, 0x071E, 0x7D00},  // 6 ^
    {0x0837, 0x0826, 0, 0x7E00},       // 7 &
    {0x0938, 0x092A, 0, 0x7F00},       // 8 *
    {0x0A39, 0x0A28, 0, 0x8000},       // 9 (
    {0x0B30, 0x0B29, 0, 0x8100},       // 0 )
    {0x0C2D, 0x0C5F, 0x0C1F, 0x8200},  // - _
    {0x0D3D, 0x0D2B, 0, 0x8300},       // = +
    {0x0E08, 0x0E08, 0x0E7F, 0x0E00},  // Backspace
    {0x0F09, 0x0F00, 0x9400, 0xA500},  // Tab
    {0x1071, 0x1051, 0x1011, 0x1000},  // q
    {0x1177, 0x1157, 0x1117, 0x1100},  // w
    {0x1265, 0x1245, 0x1205, 0x1200},  // e
    {0x1372, 0x1352, 0x1312, 0x1300},  // r
    {0x1474, 0x1454, 0x1414, 0x1400},  // t
    {0x1579, 0x1559, 0x1519, 0x1500},  // y
    {0x1675, 0x1655, 0x1615, 0x1600},  // u
    {0x1769, 0x1749, 0x1709, 0x1700},  // i
    {0x186F, 0x184F, 0x180F, 0x1800},  // o
    {0x1970, 0x1950, 0x1910, 0x1900},  // p
    {0x1A5B, 0x1A7B, 0x1A1B, 0x1A00},  // [ {
    {0x1B5D, 0x1B7D, 0x1B1D, 0x1B00},  // ] }
    {0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},  // Enter
    {0, 0, 0, 0},                      // 1D Ctrl
    {0x1E61, 0x1E41, 0x1E01, 0x1E00},  // a
    {0x1F73, 0x1F53, 0x1F13, 0x1F00},  // s
    {0x2064, 0x2044, 0x2004, 0x2000},  // d
    {0x2166, 0x2146, 0x2106, 0x2100},  // f
    {0x2267, 0x2247, 0x2207, 0x2200},  // g
    {0x2368, 0x2348, 0x2308, 0x2300},  // h
    {0x246A, 0x244A, 0x240A, 0x2400},  // j
    {0x256B, 0x254B, 0x250B, 0x2500},  // k
    {0x266C, 0x264C, 0x260C, 0x2600},  // l
    {0x273B, 0x273A, 0, 0x2700},       // ; :
    {0x2827, 0x2822, 0, 0x2800},       // ' "
    {0x2960, 0x297E, 0, 0x2900},       // ` ~
    {0, 0, 0, 0},                      // 2A Left Shift
    {0x2B5C, 0x2B7C, 0x2B1C, 0x2B00},  // backslash |
    {0x2C7A, 0x2C5A, 0x2C1A, 0x2C00},  // z
    {0x2D78, 0x2D58, 0x2D18, 0x2D00},  // x
    {0x2E63, 0x2E43, 0x2E03, 0x2E00},  // c
    {0x2F76, 0x2F56, 0x2F16, 0x2F00},  // v
    {0x3062, 0x3042, 0x3002, 0x3000},  // b
    {0x316E, 0x314E, 0x310E, 0x3100},  // n
    {0x326D, 0x324D, 0x320D, 0x3200},  // m
    {0x332C, 0x333C, 0, 0x3300},       // , <
    {0x342E, 0x343E, 0, 0x3400},       // . >
    {0x352F, 0x353F, 0, 0x3500},       // / ?
    {0, 0, 0, 0},                      // 36 Right Shift
    {0x372A, 0x372A, 0x9600, 0x3700},  // keypad *
    {0, 0, 0, 0},                      // 38 Alt
    {0x3920, 0x3920, 0x3920, 0x3920},  // Space
    {0, 0, 0, 0},                      // 3A Caps Lock
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},  // F2
    {0x3D00, 0x5600, 0x6000, 0x6A00},  // F3
    {0x3E00, 0x5700, 0x6100, 0x6B00},  // F4
    {0x3F00, 0x5800, 0x6200, 0x6C00},  // F5
    {0x4000, 0x5900, 0x6300, 0x6D00},  // F6
    {0x4100, 0x5A00, 0x6400, 0x6E00},  // F7
    {0x4200, 0x5B00, 0x6500, 0x6F00},  // F8
    {0x4300, 0x5C00, 0x6600, 0x7000},  // F9
    {0x4400, 0x5D00, 0x6700, 0x7100},  // F10
    {0, 0, 0, 0},                      // 45 Num Lock
    {0, 0, 0, 0},                      // 46 Scroll Lock
    {0x4700, 0x4737, 0x7700, 0},       // keypad 7 Home
    {0x4800, 0x4838, 0x8D00, 0},       // keypad 8 Up
    {0x4900, 0x4939, 0x8400, 0},       // keypad 9 PgUp
    {0x4A2D, 0x4A2D, 0x8E00, 0x4A00},  // keypad -
    {0x4B00, 0x4B34, 0x7300, 0},       // keypad 4 Left
    {0x4C00, 0x4C35, 0x8F00, 0},       // keypad 5
    {0x4D00, 0x4D36, 0x7400, 0},       // keypad 6 Right
    {0x4E2B, 0x4E2B, 0x9000, 0x4E00},  // keypad +
    {0x4F00, 0x4F31, 0x7500, 0},       // keypad 1 End
    {0x5000, 0x5032, 0x9100, 0},       // keypad 2 Down
    {0x5100, 0x5133, 0x7600, 0},       // keypad 3 PgDn
    {0x5200, 0x5230, 0x9200, 0},       // keypad 0 Ins
    {0x5300, 0x532E, 0x9300, 0},       // keypad . Del
    {0, 0, 0, 0},                      // 54 SysRq
    {0, 0, 0, 0},
    {0x565C, 0x567C, 0, 0},            // the 102nd key
    {0x8500, 0x8700, 0x8900, 0x8B00},  // F11
    {0x8600, 0x8800, 0x8A00, 0x8C00},  // F12
};

// The grey keys behind E0h, with Alt: their own codes.
uint16_t grey_alt(uint8_t code) {
  // Only the grey cursor and editing keys have entries. A nonzero result is also how translate
  // tells them apart from other E0h keys.
  switch (code) {
    case 0x47: return 0x9700;
    case 0x48: return 0x9800;
    case 0x49: return 0x9900;
    case 0x4B: return 0x9B00;
    case 0x4D: return 0x9D00;
    case 0x4F: return 0x9F00;
    case 0x50: return 0xA000;
    case 0x51: return 0xA100;
    case 0x52: return 0xA200;
    case 0x53: return 0xA300;
    default: return 0;
  }
}

// The letter rows q-p, a-l and z-m: the only keys for which Caps Lock inverts Shift.
bool is_letter(uint8_t code) {
  return (code >= 0x10 && code <= 0x19) || (code >= 0x1E && code <= 0x26) || (code >= 0x2C && code <= 0x32);
}

// Keypad keys that Alt+keypad entry and Num Lock treat as digits. Returns -1 for the rest,
// including Del (53h), which translate checks on its own.
int keypad_digit(uint8_t code) {
  switch (code) {
    case 0x47: return 7;
    case 0x48: return 8;
    case 0x49: return 9;
    case 0x4B: return 4;
    case 0x4C: return 5;
    case 0x4D: return 6;
    case 0x4F: return 1;
    case 0x50: return 2;
    case 0x51: return 3;
    case 0x52: return 0;
    default: return -1;
  }
}

// An E1h byte sets this to 2, and the handler then drops the next two bytes, one per interrupt.
uint8_t e1_bytes_left = 0;  // the rest of the Pause sequence to skip
// Set once a keypad digit is typed with Alt held. Releasing Alt stores the accumulated code only
// when this is set, so a bare Alt press stores nothing.
bool alt_keypad_used = false;

// Read-modify-write of one bit of a BDA byte.
void set_bit(uint32_t addr, uint8_t bit, bool on) { poke8(addr, on ? uint8_t(peek8(addr) | bit) : uint8_t(peek8(addr) & ~bit)); }

void update_leds() {
  // Bits 4-6 of 417h hold Scroll, Num and Caps Lock. Shifted down they become the LED bits 0-2,
  // which go both to the keyboard device and into 497h; the other bits of 497h are kept.
  uint8_t leds = uint8_t((peek8(kFlags) >> 4) & 7);
  keyboard().set_leds(leds);
  poke8(kLedFlags, uint8_t((peek8(kLedFlags) & ~7) | leds));
}

void ctrl_break() {
  // Head and tail are both set to the buffer start, emptying the buffer before 0000h is stored, so
  // 0000h is the first word read.
  poke16(kHead, peek16(kBufStart));
  poke16(kTail, peek16(kBufStart));
  bios_store_key(0x0000);
  poke8(kBreakFlag, uint8_t(peek8(kBreakFlag) | 0x80));
  if (tracing(kTraceServices)) trace_line("ctrl-break: int 1B");
  // Its only caller has already sent end-of-interrupt, so INT 1Bh runs with the controller
  // acknowledged.
  Regs r;
  int386(0x1B, r);
}

// Picks one column of kKeys by priority: Alt, then Ctrl, then Shift combined with the lock states;
// 0 means store nothing. Example: scan 1Eh with Caps Lock on and Shift held gives upper = false,
// so 1E61h.
uint16_t translate(uint8_t code, bool ext) {
  uint8_t f = peek8(kFlags);
  bool shift = f & (kLShift | kRShift), ctrl = f & kCtrl, alt = f & kAlt;
  if (ext) {
    // Grey Enter and grey / put E0h in the scan byte to stay apart from the main keys; to_standard
    // maps them back.
    if (code == 0x1C) return alt ? 0xA600 : ctrl ? 0xE00A : 0xE00D;  // grey Enter
    if (code == 0x35) return alt ? 0xA400 : ctrl ? 0x9500 : 0xE02F;  // grey /
    if (grey_alt(code)) {
      if (alt) return grey_alt(code);
      uint16_t base = ctrl ? kKeys[code].ctrl : kKeys[code].normal;
      // The other grey keys keep their keypad twin's scan code (its Ctrl code when Ctrl is held)
      // with E0h as the character. Grey Home gives 47E0h, Ctrl+grey Home gives 77E0h, and Num Lock
      // and Shift have no effect.
      return uint16_t((base & 0xFF00) | 0xE0);
    }
    // Any other E0h-prefixed key stores nothing.
    return 0;
  }
  if (code >= 0x59) return 0;
  const KeyRow& k = kKeys[code];
  if (alt) return k.alt;
  if (ctrl) return k.ctrl;
  // For the keypad digit keys and Del, Num Lock and Shift cancel each other out, so Num Lock on
  // with Shift held gives the cursor code.
  if (keypad_digit(code) >= 0 || code == 0x53) {
    bool digits = bool(f & kNumOn) != shift;
    return digits ? k.shift : k.normal;
  }
  bool upper = shift;
  // Caps Lock inverts Shift for letters only, so a letter typed with both is lower case.
  if (is_letter(code) && (f & kCapsOn)) upper = !upper;
  return upper ? k.shift : k.normal;
}

// Keys that only the extended functions (10h, 11h) report.
bool extended_only(uint16_t key) {
  // Functions 00h and 01h skip such keys. Example: F11 is 8500h, with character 0 and scan 85h
  // above 84h, so only 10h/11h see it; F10 (4400h) goes to both.
  uint8_t scan = uint8_t(key >> 8), ch = uint8_t(key);
  if (scan == 0xE0) return false;  // grey Enter and /: mapped back for the old functions
  // Grey cursor keys (xxE0h) are shown to the old functions too, with the E0h removed by
  // to_standard.
  if (ch == 0xE0 && scan) return false;
  return ch == 0 && scan > 0x84;
}

uint16_t to_standard(uint16_t key) {
  uint8_t scan = uint8_t(key >> 8), ch = uint8_t(key);
  // Grey / (E02Fh) becomes 352Fh, and grey Enter (E00Dh/E00Ah) becomes 1C0Dh/1C0Ah. A grey key
  // xxE0h loses its E0h, so 47E0h becomes 4700h.
  if (scan == 0xE0) return uint16_t(((ch == 0x2F) ? 0x3500 : 0x1C00) | ch);
  if (ch == 0xE0 && scan) return uint16_t(scan << 8);
  return key;
}

}  // namespace

// Equal head and tail mean the buffer is empty.
bool bios_key_available() { return peek16(kHead) != peek16(kTail); }

// Head and tail hold offsets from 400h, so the word at 400h + head is the oldest key.
uint16_t bios_peek_key() { return bios_key_available() ? peek16(0x400 + peek16(kHead)) : 0; }

uint16_t bios_read_key() {
  if (!bios_key_available()) return 0;
  uint16_t head = peek16(kHead);
  uint16_t k = peek16(0x400 + head);
  head = uint16_t(head + 2);
  // A head that moves past the last slot goes back to the start offset kept at 480h.
  if (head >= peek16(kBufEnd)) head = peek16(kBufStart);
  poke16(kHead, head);
  return k;
}

bool bios_store_key(uint16_t key) {
  uint16_t tail = peek16(kTail);
  uint16_t next = uint16_t(tail + 2);
  if (next >= peek16(kBufEnd)) next = peek16(kBufStart);
  // One slot always stays unused, because a full buffer with tail equal to head would read as
  // empty. With start 1Eh and end 3Eh that is 16 slots holding 15 keys.
  if (next == peek16(kHead)) return false;
  poke16(0x400 + tail, key);
  poke16(kTail, next);
  return true;
}

void bios_keyboard_isr() {
  uint8_t b = inp(0x60);
  auto done = [] { outp(0x20, 0x20); };
  // Bytes that follow E1h are dropped, but each still gets its end-of-interrupt.
  if (e1_bytes_left) {
    --e1_bytes_left;
    return done();
  }
  if (b == 0xE0) {
    // The prefix is kept in the BDA byte rather than a local, because it applies to the byte of
    // the next interrupt.
    set_bit(kKbdStatus, kLastE0, true);
    return done();
  }
  if (b == 0xE1) {
    e1_bytes_left = 2;  // Pause: not emulated (the machine is never halted)
    return done();
  }
  // The E0h flag lasts for one byte: it is read, then cleared before the key is handled.
  bool ext = peek8(kKbdStatus) & kLastE0;
  set_bit(kKbdStatus, kLastE0, false);
  bool make = !(b & 0x80);
  uint8_t code = b & 0x7F;

  switch (code) {
    case 0x2A:
    case 0x36:
      if (!ext) set_bit(kFlags, code == 0x2A ? kLShift : kRShift, make);  // E0-prefixed shifts are fake
      return done();
    case 0x1D:
      if (ext) set_bit(kKbdStatus, kRCtrl, make);
      else set_bit(kFlags2, kLCtrl, make);
      // Ctrl in 417h is the OR of the left bit (418h) and the right bit (496h), so releasing one
      // Ctrl while the other is still held keeps Ctrl set. Alt below works the same way.
      set_bit(kFlags, kCtrl, (peek8(kKbdStatus) & kRCtrl) || (peek8(kFlags2) & kLCtrl));
      return done();
    case 0x38:
      if (ext) set_bit(kKbdStatus, kRAlt, make);
      else set_bit(kFlags2, kLAlt, make);
      set_bit(kFlags, kAlt, (peek8(kKbdStatus) & kRAlt) || (peek8(kFlags2) & kLAlt));
      // When the last Alt goes up, a pending Alt+keypad value is stored with scan 0. The
      // accumulator is cleared in every case.
      if (!make && !(peek8(kFlags) & kAlt)) {
        if (alt_keypad_used) bios_store_key(peek8(kAltKeypad));
        alt_keypad_used = false;
        poke8(kAltKeypad, 0);
      }
      return done();
    case 0x3A:
      // The held bit stops typematic repeats of the make code from toggling again, so only a fresh
      // press toggles the lock.
      if (make && !(peek8(kFlags2) & kCapsHeld)) {
        poke8(kFlags, uint8_t(peek8(kFlags) ^ kCapsOn));
        update_leds();
      }
      set_bit(kFlags2, kCapsHeld, make);
      return done();
    case 0x45:
      // An E0h-prefixed 45h leaves Num Lock and its held bit alone.
      if (!ext) {
        if (make && !(peek8(kFlags2) & kNumHeld)) {
          poke8(kFlags, uint8_t(peek8(kFlags) ^ kNumOn));
          update_leds();
        }
        set_bit(kFlags2, kNumHeld, make);
      }
      return done();
    case 0x46:
      // End-of-interrupt goes out before ctrl_break, and this path returns without the final done,
      // so it is sent once.
      if (make && (peek8(kFlags) & kCtrl)) {  // Ctrl+Break (E0 46), or Ctrl+Scroll Lock
        outp(0x20, 0x20);
        ctrl_break();
        return;
      }
      if (!ext) {
        if (make && !(peek8(kFlags2) & kScrollHeld)) {
          poke8(kFlags, uint8_t(peek8(kFlags) ^ kScrollOn));
          update_leds();
        }
        set_bit(kFlags2, kScrollHeld, make);
      }
      return done();
    default: break;
  }
  // Break codes of the other keys store nothing; the only change is that Insert's held bit is
  // cleared.
  if (!make) {
    if (code == 0x52) set_bit(kFlags2, kInsertHeld, false);
    return done();
  }
  uint8_t f = peek8(kFlags);
  if ((f & kAlt) && !(f & kCtrl) && !ext && keypad_digit(code) >= 0) {
    // Alt+keypad digits build a decimal byte. Alt, 6, 5 gives 6, then 6*10+5 = 65, stored as 0041h
    // when Alt is released. The byte wraps: 2, 5, 6 gives 256 mod 256 = 0.
    poke8(kAltKeypad, uint8_t(peek8(kAltKeypad) * 10 + keypad_digit(code)));
    alt_keypad_used = true;
    return done();
  }
  if ((f & kCtrl) && (f & kAlt) && code == 0x53) return done();  // never a reboot
  // Insert toggles its lock bit on a fresh press only. The key is then still translated and
  // stored.
  if (code == 0x52 && !(f & kAlt)) {
    if (!(peek8(kFlags2) & kInsertHeld)) poke8(kFlags, uint8_t(peek8(kFlags) ^ kInsertOn));
    set_bit(kFlags2, kInsertHeld, true);
  }
  uint16_t key = translate(code, ext);
  if (key) bios_store_key(key);
  done();
}

void bios_int16(Regs& r) {
  // The LEDs are refreshed from 417h on every call, so lock bits a program wrote there directly
  // reach the keyboard.
  update_leds();
  switch (r.ah()) {
    case 0x00:
    case 0x10: {
      bool enhanced = r.ah() == 0x10;
      // Interrupts are enabled before the wait, since the buffer is filled only by INT 9.
      sti();
      for (;;) {
        while (!bios_key_available()) idle();
        uint16_t k = bios_read_key();
        if (enhanced) {
          r.set_ax(k);
          return;
        }
        // For 00h an extended-only key is taken out of the buffer and dropped, and the wait goes
        // on.
        if (extended_only(k)) continue;
        r.set_ax(to_standard(k));
        return;
      }
    }
    case 0x01:
    case 0x11: {
      bool enhanced = r.ah() == 0x11;
      if (!enhanced)
        while (bios_key_available() && extended_only(bios_peek_key())) bios_read_key();
      if (!bios_key_available()) {
        // ZF set means there is no key; AX is left unchanged.
        r.set_zero(true);
        return;
      }
      uint16_t k = bios_peek_key();
      r.set_ax(enhanced ? k : to_standard(k));
      r.set_zero(false);
      return;
    }
    case 0x02: r.set_al(peek8(kFlags)); return;
    case 0x12: {
      uint8_t s = peek8(kKbdStatus), f2 = peek8(kFlags2);
      r.set_al(peek8(kFlags));
      // AH holds the left Ctrl/Alt bits 0-1 from 418h, the right Ctrl/Alt bits 2-3 from 496h, and
      // the held-key bits 4-7 from 418h.
      r.set_ah(uint8_t((f2 & (kLCtrl | kLAlt)) | (s & kRCtrl) | (s & kRAlt) | (f2 & 0xF0)));
      return;
    }
    case 0x03: return;  // typematic rate: kept by the keyboard
    // Stores CX as a key; AL is 1 when the buffer is full.
    case 0x05: r.set_al(bios_store_key(r.cx()) ? 0 : 1); return;
    default: return;
  }
}

void bios_keyboard_install() {
  set_vector(0x09, register_handler(bios_keyboard_isr, "bios int 09"));
  set_vector(0x16, register_handler(bios_int16, "bios int 16"));
  set_real_vector_stand_in(0x16);
  // The buffer covers offsets 1Eh-3Dh (16 words). Head and tail start equal, so it starts empty.
  poke16(kBufStart, 0x001E);
  poke16(kBufEnd, 0x003E);
  poke16(kHead, 0x001E);
  poke16(kTail, 0x001E);
  poke8(kFlags, 0);
  poke8(kFlags2, 0);
  // Only the enhanced-keyboard bit is set; the E0h prefix and the right Ctrl/Alt bits start
  // cleared.
  poke8(kKbdStatus, kEnhanced);
  e1_bytes_left = 0;
  alt_keypad_used = false;
  update_leds();
}

}  // namespace pc
