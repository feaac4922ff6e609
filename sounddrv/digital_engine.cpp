// The digital engine. Its voices and the per-card output starts are not built
// yet: no wave back end opens, so no output runs and no voice can start.
#include "sounddrv/digital_engine.h"

#include "sounddrv/config_reader.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/effect_list.h"
#include "sounddrv/opl_registers.h"
#include "sounddrv/songs.h"
#include "sounddrv/sound_config.h"
#include "sounddrv/system_queries.h"

namespace sounddrv {

uint8_t wave_opened = 0;

int wave_driver_open(const char* driver_directory) {
  wave_opened = 0;
  return 0;
}

void wave_driver_close() {
  if (!wave_opened) {
    unlock_driver_memory();
    return;
  }
  remove_sound_irq();
  if (ring_vds_locked) {
    vds_enable_translation(sound_config.sb_dma);
    if (sound_config.sb_dma16) vds_enable_translation(sound_config.sb_dma16);
  }
  wave_opened = 0;
}

uint16_t play_sample(uint32_t sample, uint32_t length, int volume, int note_offset, int pan, int channels, int bits,
                     int loop) {
  return NO_VOICE;
}

void stop_voice(uint16_t handle) {}

void stop_all_voices() {}

void sound_free_resources() {
  load_effect_list(nullptr, nullptr);
  fm_banks_free();
  unlock_stack();
  release_song_buffer();
  release_dma_ring();
  // Located once per start; given back here so that nothing stays locked at the end.
  release_dos_busy_flag();
}

}  // namespace sounddrv
