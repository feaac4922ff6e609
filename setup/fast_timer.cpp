// The 200 Hz timer and the hand-over of INT 8 to the sound library.
#include "setup/fast_timer.h"

#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "sounddrv/mixer.h"
#include "sounddrv/timer_service.h"
#include "textui/keyboard_handlers.h"
#include "platform/kits/crt.h"

namespace setup {

uint8_t fast_timer_running = 0;
pc::FarPtr fast_timer_saved_int8;
uint16_t bios_tick_accumulator = 0;

namespace {

constexpr uint32_t BIOS_TICKS_A_DAY = 0x1800B0;

void program_pit(uint16_t divisor) {
  pc::outp(0x43, 0x36);
  pc::outp(0x40, uint8_t(divisor));
  pc::outp(0x40, uint8_t(divisor >> 8));
}

}  // namespace

void start_fast_timer() {
  sounddrv::timer_tick_increment = sounddrv::external_timer_divisor = FAST_TIMER_DIVISOR;
  fast_timer_install(FAST_TIMER_DIVISOR);
  fast_timer_running = 1;
}

void stop_fast_timer() {
  if (!fast_timer_running) return;
  pc::cli();
  program_pit(0);  // 65536
  pc::sti();
  fast_timer_running = 0;
  fast_timer_remove();
}

void fast_timer_install(uint32_t divisor) {
  uint32_t flags = pc::save_flags_cli();
  sounddrv::timer_tick_increment = sounddrv::external_timer_divisor = divisor;
  // When the library hooked INT 8 first, its saved vector is the one to give back.
  if (sounddrv::driver_old_int8) fast_timer_saved_int8 = sounddrv::driver_old_int8;
  else fast_timer_saved_int8 = crt::_dos_getvect(0x08);
  crt::_dos_setvect(0x08, pc::register_handler(fast_timer_isr, "fast_timer_isr"));
  program_pit(uint16_t(divisor));
  pc::restore_flags(flags);
}

void fast_timer_remove() {
  uint32_t flags = pc::save_flags_cli();
  sounddrv::timer_tick_increment = 0;
  if (sounddrv::driver_timer_active) {
    sounddrv::driver_old_int8 = fast_timer_saved_int8;
    crt::_dos_setvect(0x08, pc::register_handler(sounddrv::sound_timer_isr, "sound_timer_isr"));
    program_pit(sounddrv::driver_timer_divisor);
  } else {
    crt::_dos_setvect(0x08, fast_timer_saved_int8);
    // 65535, not 65536, as the setup always left it: kept on purpose.
    program_pit(0xFFFF);
  }
  pc::restore_flags(flags);
}

void fast_timer_isr() {
  pc::sti();
  pc::outp(0x20, 0x60);
  // One BIOS tick per 65536 timer counts: 18.2 a second at any divisor.
  uint16_t before = bios_tick_accumulator;
  bios_tick_accumulator = uint16_t(before - sounddrv::timer_tick_increment);
  if (sounddrv::timer_tick_increment > before) {
    uint32_t ticks = pc::peek32(pc::kBdaTickCount) + 1;
    pc::poke32(pc::kBdaTickCount, ticks >= BIOS_TICKS_A_DAY ? 0 : ticks);
  }
  sounddrv::sound_timer_service();
  sounddrv::mix_service_tick();
}

}  // namespace setup
