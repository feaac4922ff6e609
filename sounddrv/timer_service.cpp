// The timer service: the sequencer's clock from the library's own INT 8
// handler at the tempo's divisor, or divided down from the host's fast timer.
#include "sounddrv/timer_service.h"

#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"
#include "platform/machine/ports.h"
#include "platform/services/dpmi.h"
#include "sounddrv/cards/emu8000.h"
#include "sounddrv/cards/mpu401.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/sequencer.h"
#include "sounddrv/sound_config.h"

namespace sounddrv {

// Clocks the sequencer in one of two ways, chosen by timer_tick_increment. When it is 0,
// start_timer_service hooks INT 8 and programs the timer at driver_timer_divisor, so
// sound_timer_isr runs once per sequencer tick. Otherwise the host's handler calls
// sound_timer_service on each of its ticks, which turns accumulated counts into sequencer ticks.
// Starting locks the sequencer regions, plus the MPU or EMU8000 code when configured, and stopping
// unlocks them. Both paths go through run_sequencer's reentry guard.
uint32_t timer_tick_increment = 0;
uint32_t external_timer_divisor = 0;
uint8_t driver_timer_active = 0;
pc::FarPtr driver_old_int8;
uint16_t driver_timer_divisor = DEFAULT_SEQUENCER_DIVISOR;
uint32_t sequencer_ticks = 0;
uint32_t elapsed_counts_a = 0, elapsed_counts_b = 0;

namespace {

// Host counts not yet turned into a tick. With an increment of 6000 and a divisor of 10000, the
// first call leaves 6000 and no tick. The second reaches 12000, gives one tick and keeps 2000.
uint32_t service_accumulator = 0;
// A 16-bit countdown of timer counts. With divisor 16384 it wraps on every fourth tick (0, then
// 49152, 32768, 16384). With divisor 0 (65536 counts) it wraps on every tick.
uint16_t chain_counter = 0;
uint16_t reentry_count = 0;

struct Region {
  const char* name;
  uint32_t size;
};
constexpr Region SEQUENCER_REGIONS[] = {
    {"OPL register layer", OPL_LAYER_LOCK_SIZE},
    {"sequencer data", SEQUENCER_DATA_LOCK_SIZE},
    {"sequencer code", SEQUENCER_CODE_LOCK_SIZE},
    {"timer stack", TIMER_STACK_SIZE},
};
// How many regions, taken in table order, are locked now, so unlock_sequencer releases only those
// and releases the last first.
int sequencer_locks_held = 0;
bool mpu_locked = false, emu_locked = false;

// A divisor of 0 is 65536 counts to the timer.
uint32_t divisor_counts() { return driver_timer_divisor ? driver_timer_divisor : 0x10000; }

void program_timer(uint16_t divisor) {
  // Channel 0, low byte then high byte, mode 3.
  pc::outp(0x43, 0x36);
  pc::outp(0x40, uint8_t(divisor));
  pc::outp(0x40, uint8_t(divisor >> 8));
}

// One sequencer tick on the service's own stack; a tick that arrives while the
// last still runs only counts.
void run_sequencer() {
  // Only the outermost entry runs the sequencer.
  if (++reentry_count == 1) seq_tick_all();
  --reentry_count;
}

void unlock_all() {
  unlock_sequencer();
  if (mpu_locked) unlock_mpu_output();
  if (emu_locked) unlock_emu8000_module();
  mpu_locked = emu_locked = false;
}

}  // namespace

int lock_sequencer() {
  for (const Region& r : SEQUENCER_REGIONS) {
    // A failed lock releases the regions already held before returning 0.
    if (!lock_region(pc::dpmi_named_region(r.name, r.size), r.size)) {
      unlock_sequencer();
      return 0;
    }
    ++sequencer_locks_held;
  }
  return 1;
}

void unlock_sequencer() {
  while (sequencer_locks_held > 0) {
    const Region& r = SEQUENCER_REGIONS[--sequencer_locks_held];
    unlock_region(pc::dpmi_named_region(r.name, r.size), r.size);
  }
}

int start_timer_service() {
  uint32_t flags = pc::save_flags_cli();
  if (driver_timer_active) {
    pc::restore_flags(flags);
    return 1;
  }
  bool locked = lock_sequencer();
  // The flags record which modules unlock_all must release.
  if (locked && sound_config.midi_mpu) locked = mpu_locked = lock_mpu_output();
  if (locked && sound_config.awe) locked = emu_locked = lock_emu8000_module();
  if (!locked) {
    unlock_all();
    pc::restore_flags(flags);
    return 0;
  }
  service_accumulator = 0;
  // INT 8 is hooked only when the host is not driving the clock.
  if (!timer_tick_increment) {
    driver_old_int8 = crt::_dos_getvect(0x08);
    crt::_dos_setvect(0x08, pc::register_handler(sound_timer_isr, "sound_timer_isr"));
    program_timer(driver_timer_divisor);
  }
  driver_timer_active = 1;
  pc::restore_flags(flags);
  return 1;
}

void stop_timer_service() {
  uint32_t flags = pc::save_flags_cli();
  if (!driver_timer_active) {
    pc::restore_flags(flags);
    return;
  }
  if (!timer_tick_increment) {
    crt::_dos_setvect(0x08, driver_old_int8);
    program_timer(0xFFFF);
    driver_old_int8 = pc::FarPtr();
  }
  unlock_all();
  driver_timer_active = 0;
  pc::restore_flags(flags);
}

void set_sequencer_divisor(uint16_t divisor) {
  driver_timer_divisor = divisor;
  // With the host driving, the new divisor takes effect through divisor_counts in
  // sound_timer_service.
  if (timer_tick_increment) return;
  uint32_t flags = pc::save_flags_cli();
  program_timer(divisor);
  pc::restore_flags(flags);
}

void sound_timer_service() {
  elapsed_counts_a += timer_tick_increment;
  elapsed_counts_b += timer_tick_increment;
  // The elapsed counters advance even while the service is stopped.
  if (!driver_timer_active) return;
  uint32_t flags = pc::save_flags_cli();
  service_accumulator += timer_tick_increment;
  if (service_accumulator < divisor_counts()) {
    pc::restore_flags(flags);
    return;
  }
  // One host tick may cover several divisors; all of them are counted, but the sequencer runs
  // once.
  while (service_accumulator >= divisor_counts()) {
    ++sequencer_ticks;
    service_accumulator -= divisor_counts();
  }
  pc::restore_flags(flags);
  run_sequencer();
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
  // Interrupts are open again while the sequencer runs, so a timer tick arriving in that time is
  // counted without nesting the sequencer.
  pc::sti();
  if (songs_running()) run_sequencer();
}

void timer_service_reset() {
  timer_tick_increment = external_timer_divisor = 0;
  driver_timer_active = 0;
  driver_old_int8 = pc::FarPtr();
  driver_timer_divisor = DEFAULT_SEQUENCER_DIVISOR;
  sequencer_ticks = elapsed_counts_a = elapsed_counts_b = 0;
  service_accumulator = 0;
  chain_counter = 0;
  reentry_count = 0;
  sequencer_locks_held = 0;
  mpu_locked = emu_locked = false;
}

}  // namespace sounddrv
