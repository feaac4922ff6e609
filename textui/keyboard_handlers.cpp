// The key-state handler, the break handlers, the shift flags and key waiting.
#include "textui/keyboard_handlers.h"

#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"

namespace textui {

// Indexed by scan code 0-127 and holding KEY_RELEASED, KEY_PRESSED or KEY_REPORTED; the handler
// writes it while wait_key and wait_keys_released poll it, so it must stay volatile.
volatile uint8_t key_state_table[KEY_STATES];
volatile uint16_t last_scan_code = 0;
bool key_handler_installed = false;
pc::FarPtr saved_int9;
bool break_handlers_installed = false;
pc::FarPtr saved_int23, saved_int1b;
uint8_t saved_shift_flags = 0;
bool shift_flags_saved = false;

namespace {

// Set by a 0xE0 byte and cleared by the byte that follows, so only that next code is checked for
// the grey-key shift.
bool e0_prefix = false;

void keyboard_service(uint8_t function) {
  pc::Regs r;
  r.set_ah(function);
  pc::int386(0x16, r);
}

}  // namespace


// --- the key-state handler ---------------------------------------------------------------

void key_state_isr() {
  pc::sti();
  uint8_t code = pc::inp(0x60);
  if (code == 0xE0) {
    e0_prefix = true;
  } else {
    bool skip = false;
    if (e0_prefix) {
      e0_prefix = false;
      skip = (code & 0x7F) == 0x2A;  // the shift a keyboard sends around grey keys
    }
    if (!skip) {
      // A byte with the top bit set releases code & 0x7F: 0x9C, for example, releases Enter
      // (0x1C).
      if (code & 0x80) {
        key_state_table[code & 0x7F] = KEY_RELEASED;
      } else if (key_state_table[code] == KEY_RELEASED) {
        key_state_table[code] = KEY_PRESSED;
        last_scan_code = code;
      }
    }
  }
  // The BIOS handler is not called: its buffer stays empty meanwhile.
  pc::outp(0x20, 0x20);
}

void install_key_state_handler() {
  if (key_handler_installed) return;
  // A prefix left over from an earlier install would otherwise drop the first code of this one.
  e0_prefix = false;
  saved_int9 = crt::_dos_getvect(0x09);
  crt::_dos_setvect(0x09, pc::register_handler(key_state_isr, "key_state_isr"));
  key_handler_installed = true;
}

void remove_key_state_handler() {
  if (!key_handler_installed) return;
  crt::_dos_setvect(0x09, saved_int9);
  key_handler_installed = false;
  // A later install then starts with every key released instead of keys held at removal.
  clear_key_table();
}

void clear_key_table() {
  for (auto& state : key_state_table) state = KEY_RELEASED;
}

int key_is_down(int scan_code) {
  if (!key_handler_installed || scan_code < 0 || scan_code >= KEY_STATES) return 0;
  return key_state_table[scan_code];
}

void wait_keys_released() {
  if (!key_handler_installed) return;
  // Interrupts must be on while polling, or the handler could never mark the keys released.
  pc::sti();
  while (true) {
    bool any = false;
    for (uint8_t state : key_state_table) any = any || state != KEY_RELEASED;
    if (!any) return;
    pc::idle();
  }
}

int wait_key() {
  if (key_handler_installed) {
    while (true) {
      for (int code = 0; code < KEY_STATES; ++code)
        if (key_state_table[code] & 1) {
          key_state_table[code] = KEY_REPORTED;
          return code;
        }
      pc::idle();
    }
  }
  int key = crt::getch();
  // Extended keys come as 0 then a code: F1 (0, 59) gives 1059, and Ctrl-A (1) gives 1001 below.
  if (key == 0) return KEY_CODE_OFFSET + crt::getch();
  if (key >= 1 && key <= 31) return KEY_CODE_OFFSET + key;
  return key;
}

// --- break handlers ------------------------------------------------------------------------

void break_isr() {}

void install_break_handlers() {
  if (break_handlers_installed) return;
  pc::FarPtr handler = pc::register_handler(break_isr, "break_isr");
  saved_int23 = crt::_dos_getvect(0x23);
  saved_int1b = crt::_dos_getvect(0x1B);
  crt::_dos_setvect(0x23, handler);
  crt::_dos_setvect(0x1B, handler);
  break_handlers_installed = true;
}

// --- shift flags ------------------------------------------------------------------------------

void save_shift_flags() {
  // The original byte is kept before the flags are cleared, and shift_flags_saved lets
  // restore_shift_flags know it may write it back.
  saved_shift_flags = pc::peek8(pc::kBdaShiftFlags);
  shift_flags_saved = true;
  pc::poke8(pc::kBdaShiftFlags, 0);
  keyboard_service(0x01);
}

// Every way out calls this, also those taken before the flags were saved:
// writing a byte never read would switch off Num Lock and Caps Lock.
void restore_shift_flags() {
  if (!shift_flags_saved) return;
  pc::poke8(pc::kBdaShiftFlags, saved_shift_flags);
  keyboard_service(0x01);
}

void beep() {
  pc::Regs r;
  r.set_ah(0x02);
  r.set_dl(7);
  // DOS function 02 prints the character in DL; character 7 is the bell, which sounds the beep.
  pc::int386(0x21, r);
}

}  // namespace textui
