// The own IRQ0 timer handler (when no sound driver keeps the game tick) and
// the IRQ1 keyboard handler. Both save the vector they replace and chain to
// it with the interrupt frame intact.
#include <cstring>

#include "flight/core/world.h"
#include "flight/render/video.h"
#include "flight/shell/input_handlers.h"
#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"
#include "platform/machine/ports.h"

namespace flight {

uint8_t timer_installed = 0;
uint8_t previous_scan_byte = 0;
uint8_t key_chain_active = 0;

namespace {

pc::FarPtr saved_timer_vector;
pc::FarPtr saved_key_vector;


void end_of_interrupt() { pc::outp(0x20, 0x20); }

}  // namespace

// --- timer ------------------------------------------------------------------------

void install_timer() {
  game_state->timer_divisor = kTimerDivisor;
  game_state->timer_count_sum = 0u;
  saved_timer_vector = crt::_dos_getvect(0x08);
  pc::outp(0x43, 0x36);  // channel 0, low then high byte, square wave
  pc::outp(0x40, uint8_t(kTimerDivisor & 0xFF));
  pc::outp(0x40, uint8_t(kTimerDivisor >> 8));
  crt::_dos_setvect(0x08, pc::register_handler(timer_interrupt, "main timer_interrupt"));
  timer_installed = 1;
}

void remove_timer() {
  if (timer_installed == 1) {
    pc::outp(0x43, 0x36);
    pc::outp(0x40, 0);  // 0, 0: divisor 65536, the BIOS rate
    pc::outp(0x40, 0);
    crt::_dos_setvect(0x08, saved_timer_vector);
  }
  timer_installed = 0;
}

// The BIOS handler keeps its own 18.2 Hz clock: it runs each time the counts
// of our faster ticks add up to one of its periods, and acknowledges the
// interrupt controller itself.
void timer_interrupt() {
  ++tick_count;
  uint32_t sum = game_state->timer_count_sum + game_state->timer_divisor;
  if (sum >= 0x10000) {
    game_state->timer_count_sum = sum - 0x10000;
    pc::call_vector(saved_timer_vector);
    return;
  }
  game_state->timer_count_sum = sum;
  end_of_interrupt();
}

// --- keyboard ------------------------------------------------------------------------

void install_key_handler() {
  std::memset(key_down, 0, sizeof key_down);
  saved_key_vector = crt::_dos_getvect(0x09);
  own_key_handler = pc::register_handler(key_irq_handler, "main key_irq_handler");
  crt::_dos_setvect(0x09, own_key_handler);
}

void remove_key_handler() {
  if (saved_key_vector) crt::_dos_setvect(0x09, saved_key_vector);  // never a null vector
}

void key_irq_handler() {
  uint8_t byte = pc::inp(0x60);
  last_scan_code = byte;
  if (previous_scan_byte == 0xE0 && (byte == 0x2A || byte == 0xAA)) {
    // The fake left shift around the grey keys.
    previous_scan_byte = byte;
    last_scan_code = 0x80;
  } else {
    // E0-prefixed keys share the slot of their base code on purpose; the
    // prefix itself clears slot 60h.
    previous_scan_byte = byte;
    key_down[byte & 0x7F] = byte <= 0x7F ? 1 : 0;
  }
  uint8_t port_b = pc::inp(0x61);
  pc::outp(0x61, uint8_t(port_b | 0x80));
  pc::outp(0x61, port_b);
  if (byte == 0x0F && game_state && (game_state->flags0 & kFlags0Debug)) {
    set_dac_colour(0, 63, 0, 0);
    key_chain_active = 1;
  }
  if (key_chain_active)
    pc::call_vector(saved_key_vector);
  else
    end_of_interrupt();
}

}  // namespace flight
