// Music and effects through the MOD kit.
#include "fight/sound_glue.h"

#include "fight/character_data.h"
#include "fight/game_flow.h"

namespace kelvar {

uint16_t mod_card_port;
uint8_t mod_card_irq, mod_card_dma;
int32_t sound_card_found;
ModSample* hit_sample;
ModSong* current_module;
int32_t music_playing;

void init_sound() {
  // A return of 0 from mod_detect marks a card as found; the port, IRQ and DMA it fills in are
  // what play_music passes to mod_play.
  if (mod_detect(&mod_card_port, &mod_card_irq, &mod_card_dma) == 0) sound_card_found = 1;
  hit_sample = load_wav_sample("HIT.WAV");
  mod_effects_volume(250);
}

void stop_music_module() {
  if (music_playing != 1) return;
  mod_stop();
  free_mod_module(current_module);
  current_module = nullptr;
  music_playing = 0;
}

void play_music(const char* file) {
  // Only one module plays at a time: the old one is stopped and freed first, and a file that fails
  // to load leaves music_playing at 0.
  stop_music_module();
  if (music_off == 1) return;
  current_module = load_mod_module(file);
  if (!current_module) return;
  mod_play(current_module, 5, 11000, mod_card_port, mod_card_irq, mod_card_dma);
  music_playing = 1;
}

}  // namespace kelvar
