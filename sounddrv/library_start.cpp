// Starting the library from a configuration file and taking it down again.
#include <cstdio>
#include <cstring>

#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "sounddrv/cards/codec.h"
#include "sounddrv/cards/emu8000.h"
#include "sounddrv/cards/mpu401.h"
#include "sounddrv/cards/multisound.h"
#include "sounddrv/cards/ultrasound.h"
#include "sounddrv/config_reader.h"
#include "sounddrv/digital_engine.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/fm_voices.h"
#include "sounddrv/library_state.h"
#include "sounddrv/opl_registers.h"
#include "sounddrv/songs.h"
#include "sounddrv/system_queries.h"
#include "sounddrv/timer_service.h"

namespace sounddrv {

// Holds the driver directory that sound_start copies in, cut to 79 characters, and that
// sound_library_reset empties.
char sound_driver_directory[80];

namespace {

// The BIOS tick counter goes back to zero once a day after this many ticks, so bios_ticks_since
// adds it back when the count has wrapped.
constexpr uint32_t BIOS_TICKS_A_DAY = 1573040;
// About one second at the BIOS clock's rate of roughly 18.2 ticks a second.
constexpr uint32_t STOP_WAIT_TICKS = 18;
// The BIOS clock may stand still (its interrupt hooked and never chained);
// the wait must end all the same.
constexpr int STOP_WAIT_IDLES = 100000;

// The stack region locked by lock_stack; a size of 0 means nothing is locked.
uint32_t stack_lock_base = 0, stack_lock_size = 0;

uint32_t bios_ticks_since(uint32_t start) {
  uint32_t now = pc::peek32(pc::kBdaTickCount);
  // Across the wrap: start 1573000 and now 30 give 30 + 1573040 - 1573000 = 70 ticks.
  return now >= start ? now - start : now + BIOS_TICKS_A_DAY - start;
}

}  // namespace

// Keeps the path up to and including its last backslash: "C:\SND\DRV.EXE" gives "C:\SND\". A null
// path or one with no backslash gives an empty string, and a long one is cut to size - 1 bytes;
// size must be at least 1.
void directory_part(const char* path, char* out, size_t size) {
  const char* last = path ? std::strrchr(path, '\\') : nullptr;
  size_t n = last ? size_t(last - path + 1) : 0;
  if (n >= size) n = size - 1;
  if (n) std::memcpy(out, path, n);
  out[n] = 0;
}

int sound_open_from_config(const char* config_file, const char* driver_path) {
  // A config file that cannot be read fails the start before any device is touched.
  if (!read_sound_config(config_file)) return 0;
  char directory[sizeof sound_driver_directory];
  directory_part(driver_path, directory, sizeof directory);
  return sound_start(directory);
}

int sound_start(const char* driver_directory) {
  std::snprintf(sound_driver_directory, sizeof sound_driver_directory, "%s", driver_directory ? driver_directory : "");
  locate_dos_busy_flag();
  if (sound_config.pas_present) pas_driver_reset();
  // On a failure here, sound_running stays 0 and the stack is not locked.
  if (!sound_config.midi_none && !music_devices_open(driver_directory)) return 0;
  if (!sound_config.wave_none) {
    if (!wave_driver_open(driver_directory)) return 0;
  } else {
    lock_driver_memory();
  }
  sound_config.sound_running = 1;
  lock_stack();
  return 1;
}

int music_devices_open(const char* driver_directory) {
  SoundDriverConfig& c = sound_config;
  c.external_midi_active = 0;
  int result = 1;

  // awe says whether the EMU8000 plays the music, not what the file asked for.
  uint8_t emu8000_started = 0;
  // Tried only for an sb_type of 6 or more, and only if the file left awe out or set it.
  if (c.sb_type >= 6 && (!c.awe_given || c.awe)) {
    emu8000_rom_tables();
    emu8000_voice_count = 30;
    if (emu8000_detect(c.emu_port) == 0 && emu8000_init() == 0) {
      emu8000_midi_init();
      emu8000_nrpn_init();
      c.midi_fm = c.midi_opl3 = 0;
      emu8000_started = 1;
    }
  }
  c.awe = emu8000_started;

  // The UART mode is tried twice before MPU music is given up.
  if (c.midi_mpu && !mpu_init_uart() && !mpu_init_uart()) {
    c.midi_mpu = 0;
    result = 0;
  }

  // This assignment replaces whatever result the steps above left.
  if (c.gus_present) result = gus_midi_open(c.ultramid, c.ultrasnd, c.ultradir);

  if (c.midi_fm) {
    // Base delays are 32 and 32 for OPL3 and 12 and 84 for OPL2, scaled by fm_speed / 256 and held
    // in 1..0xFFFF. With fm_speed 512 on OPL2 they become 24 and 168.
    uint32_t first = c.midi_opl3 ? 32 : 12, second = c.midi_opl3 ? 32 : 84;
    first = first * c.fm_speed / 256;
    second = second * c.fm_speed / 256;
    opl_delay_first = uint16_t(first ? (first > 0xFFFF ? 0xFFFF : first) : 1);
    opl_delay_second = uint16_t(second ? (second > 0xFFFF ? 0xFFFF : second) : 1);
    if (opl_detect() != 0) {
      c.midi_fm = c.midi_opl3 = 0;
      result = 0;
    } else {
      if (c.midi_opl3) {
        opl_write_reg(0x01, 0x00, 0);
        opl_write_reg(0x05, 0x01, 1);
        opl_write_reg(0x04, 0x00, 1);
      } else {
        opl_write_reg(0x01, 0x20, 0);
      }
      opl_write_reg(0xBD, 0xC0, 0);
      opl_write_reg(0x08, 0x40, 0);
      // Each FM voice is marked free only after the chip is detected and set up.
      fm_voices_free_all();
    }
  }

  if (c.msnd_present && !msnd_open()) {
    c.msnd_present = 0;
    result = 0;
  }

  // This stays 0 when no AWE, MPU, GUS or MultiSound device is left running.
  if (c.awe || c.midi_mpu || c.gus_present || c.msnd_present) c.external_midi_active = 1;
  return result;
}

void sound_stop(const char* path) {
  SoundDriverConfig& c = sound_config;
  c.sound_running = 0;
  if (c.midi_none) return;
  // The sequencer's last interrupt-time send may still be under way.
  uint32_t start = pc::peek32(pc::kBdaTickCount);
  // The wait ends after 18 ticks, or after 100000 idles if the clock does not move.
  for (int n = 0; bios_ticks_since(start) < STOP_WAIT_TICKS && n < STOP_WAIT_IDLES; ++n) pc::idle();
  if (c.awe) {
    // The EMU8000 is shut down with interrupts off, and the saved flags are restored afterwards.
    uint32_t flags = pc::save_flags_cli();
    emu8000_shutdown();
    pc::restore_flags(flags);
  }
  if (c.midi_opl3) {
    // These write 0 to the same two registers that the OPL3 opening set.
    opl_write_reg(0x04, 0x00, 1);
    opl_write_reg(0x05, 0x00, 1);
  }
  if (c.midi_mpu) mpu_leave_uart();
  if (gus_midi_opened) {
    gus_midi_close();
    // Clearing the flag means a second stop does not close the GUS MIDI again.
    gus_midi_opened = 0;
  }
  if (c.msnd_present) msnd_close();
}

void sound_close(const char* path) {
  // Notes, voices and the timer stop before the devices and the wave driver close.
  midi_all_notes_off();
  stop_all_voices();
  stop_timer_service();
  sound_stop(path);
  wave_driver_close();
}

void pas_driver_reset() {
  // Opened as an existing file only: a missing driver must not leave a file of its name.
  int handle = crt::open("MVPROAS", crt::O_WRONLY | crt::O_BINARY);
  if (handle < 0) return;
  crt::write(handle, "RESET\n", 6);
  crt::close(handle);
}

void lock_stack() {
  // A start after a close without the release: the earlier region gives way.
  unlock_stack();
  // The locked region reaches from the current stack pointer down by the free stack plus
  // STACK_LOCK_MARGIN.
  uint32_t size = stack_available() + STACK_LOCK_MARGIN;
  uint32_t base = current_stack_pointer() - size;
  // The region is recorded only when the lock succeeds, so unlock_stack releases only what was
  // really locked.
  if (lock_region(base, size)) {
    stack_lock_base = base;
    stack_lock_size = size;
  }
}

void unlock_stack() {
  if (!stack_lock_size) return;
  unlock_region(stack_lock_base, stack_lock_size);
  stack_lock_base = stack_lock_size = 0;
}

void sound_library_reset() {
  sound_config = SoundDriverConfig{};
  sound_driver_directory[0] = 0;
  // The stack lock is forgotten here, not unlocked.
  stack_lock_base = stack_lock_size = 0;
  opl_delay_first = opl_delay_second = 1;
  opl_register_set = 0;
  wave_opened = 0;
  gus_midi_opened = 0;
  emu8000_reset();
  songs_reset();
  fm_voices_free_all();
  // The banks were in the memory of the PC before: forgotten, not freed.
  for (FmBankSlot& s : fm_bank_slots) s = FmBankSlot{};
  timer_service_reset();
  dma_ring_reset();
  sound_irq_reset();
  system_queries_reset();
  sound_blaster_reset();
  digital_engine_reset();
  effect_list_reset();
  codec_reset();
  ultrasound_reset();
  msnd_reset();
  rap10_reset();
}

}  // namespace sounddrv
