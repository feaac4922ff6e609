// The keyboard interrupt handler: keys held, auto-repeat, Num Lock and Caps
// Lock with their LEDs, and at most one unread key press for the game.
#pragma once
#include <cstdint>

namespace ztxb {

// Shared between the handler and the main loop, one byte at a time.
struct KeyboardState {
  uint8_t key_down[256];    // by key code: scan code without bit 7, + 0x80 behind E0h
  uint8_t key_repeat[256];  // presses since the key went down, at most 2
  uint8_t keys_held;
  uint8_t last_key;         // what the game reads; 0 none
  uint8_t key_mailbox[256];
  uint8_t mailbox_head, mailbox_tail;
  uint8_t num_lock_on, caps_lock_on;
  uint8_t led_state;        // bit 1 Num Lock, bit 2 Caps Lock
  uint8_t extended_prefix;  // 0 or kExtended
};
extern KeyboardState keys;

// Scan codes the game names. A key behind E0h has kExtended added to its code.
constexpr uint8_t kExtended = 0x80;
enum Scan : uint8_t {
  kScanEsc = 1,
  kScan1 = 2,
  kScan2 = 3,
  kScan3 = 4,
  kScan4 = 5,
  kScan5 = 6,
  kScan6 = 7,
  kScan7 = 8,
  kScan8 = 9,
  kScan9 = 10,
  kScan0 = 11,
  kScanBackspace = 14,
  kScanTab = 15,
  kScanQ = 16,
  kScanW = 17,
  kScanE = 18,
  kScanR = 19,
  kScanT = 20,
  kScanY = 21,
  kScanU = 22,
  kScanO = 24,
  kScanP = 25,
  kScanLeftBracket = 26,
  kScanRightBracket = 27,
  kScanEnter = 28,
  kScanLeftCtrl = 29,
  kScanA = 30,
  kScanS = 31,
  kScanD = 32,
  kScanF = 33,
  kScanH = 35,
  kScanL = 38,
  kScanLeftShift = 42,
  kScanV = 47,
  kScanB = 48,
  kScanN = 49,
  kScanM = 50,
  kScanPeriod = 52,
  kScanRightShift = 54,
  kScanLeftAlt = 56,
  kScanSpace = 57,
  kScanCapsLock = 58,
  kScanF1 = 59,
  kScanF4 = 62,
  kScanNumLock = 69,
  kScanHome = 71,
  kScanUp = 72,
  kScanPgUp = 73,
  kScanPadMinus = 74,
  kScanLeft = 75,
  kScanPad5 = 76,
  kScanRight = 77,
  kScanPadPlus = 78,
  kScanEnd = 79,
  kScanDown = 80,
  kScanPgDn = 81,
  kScanIns = 82,
  kScanDel = 83,
};

void key_isr();
void hook_key_vector();
void unhook_key_vector();
void clear_key_buffer();
void pop_scan_code();
void install_key_isr();
void remove_key_isr();
void read_key();
bool key_isr_installed();

}  // namespace ztxb
