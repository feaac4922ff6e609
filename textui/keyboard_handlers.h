// The keyboard side shared by setup and install: a key-state table kept by an
// IRQ 1 handler of our own, do-nothing Ctrl-C and Ctrl-Break handlers, the
// BIOS shift flags, key waiting and the beep.
#pragma once
#include <cstdint>

#include "platform/machine/types.h"

namespace textui {

constexpr int KEY_STATES = 128;
// Key states: released, pressed and not yet reported, pressed and reported.
constexpr uint8_t KEY_RELEASED = 0, KEY_PRESSED = 1, KEY_REPORTED = 2;
constexpr int SCAN_ESCAPE = 0x01, SCAN_ENTER = 0x1C;
// wait_key without the handler: control and extended keys come back as 1000 + code.
constexpr int KEY_CODE_OFFSET = 1000;

extern volatile uint8_t key_state_table[KEY_STATES];
extern volatile uint16_t last_scan_code;
extern bool key_handler_installed;
extern pc::FarPtr saved_int9;
extern bool break_handlers_installed;
extern pc::FarPtr saved_int23, saved_int1b;
extern uint8_t saved_shift_flags;
extern bool shift_flags_saved;

void install_key_state_handler();
void remove_key_state_handler();
void key_state_isr();
void wait_keys_released();
int wait_key();
int key_is_down(int scan_code);
void clear_key_table();

void install_break_handlers();
void break_isr();

void save_shift_flags();
// Writes the kept byte back, only when save_shift_flags kept one.
void restore_shift_flags();

void beep();

}  // namespace textui
