// The timer service's hand-over values and its two timer entry points. The
// sequencer is not built yet, so no song is ever running for them to advance.
#include "sounddrv/timer_service.h"

#include "platform/machine/cpu.h"
#include "platform/machine/ports.h"
#include "sounddrv/dma_ring.h"
#include "platform/kits/crt.h"

namespace sounddrv {

uint32_t timer_tick_increment = 0;
uint32_t external_timer_divisor = 0;
uint8_t driver_timer_active = 0;
pc::FarPtr driver_old_int8;
uint16_t driver_timer_divisor = 0;
uint32_t sequencer_ticks = 0;
uint32_t elapsed_counts_a = 0, elapsed_counts_b = 0;

namespace {

uint32_t service_accumulator = 0;
uint16_t chain_counter = 0;

uint32_t divisor_counts() { return driver_timer_divisor ? driver_timer_divisor : 0x10000; }

}  // namespace

void sound_timer_service() {
  elapsed_counts_a += timer_tick_increment;
  elapsed_counts_b += timer_tick_increment;
  if (!driver_timer_active) return;
  uint32_t flags = pc::save_flags_cli();
  service_accumulator += timer_tick_increment;
  if (service_accumulator < divisor_counts()) {
    pc::restore_flags(flags);
    return;
  }
  while (service_accumulator >= divisor_counts()) {
    ++sequencer_ticks;
    service_accumulator -= divisor_counts();
  }
  pc::restore_flags(flags);
}

void sound_timer_isr() {
  ++sequencer_ticks;
  elapsed_counts_a += divisor_counts();
  elapsed_counts_b += divisor_counts();
  // The old handler (which keeps the BIOS clock) once per 65536 counts.
  bool wraps = chain_counter < divisor_counts();
  chain_counter = uint16_t(chain_counter - divisor_counts());
  if (wraps && driver_old_int8) pc::call_vector(driver_old_int8);
  else pc::outp(0x20, 0x60);
  pc::sti();
}

void stop_timer_service() {
  if (!driver_timer_active) return;
  uint32_t flags = pc::save_flags_cli();
  if (!timer_tick_increment) {
    crt::_dos_setvect(0x08, driver_old_int8);
    pc::outp(0x43, 0x36);
    pc::outp(0x40, 0xFF);
    pc::outp(0x40, 0xFF);
    driver_old_int8 = pc::FarPtr();
  }
  driver_timer_active = 0;
  pc::restore_flags(flags);
}

}  // namespace sounddrv
