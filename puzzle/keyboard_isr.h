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
  uint8_t extended_prefix;  // 0 or 0x80
};
extern KeyboardState keys;

// Scan codes the game names.
constexpr uint8_t kKeyEsc = 0x01;
constexpr uint8_t kKeyEnter = 0x1C;
constexpr uint8_t kKeyLeftShift = 0x2A;
constexpr uint8_t kKeyRightShift = 0x36;
constexpr uint8_t kKeyCapsLock = 0x3A;
constexpr uint8_t kKeyNumLock = 0x45;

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
