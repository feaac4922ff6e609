// Music and effects through the MOD kit: start-up with card detection and the
// hit sample, a module file as music, and stopping it.
#pragma once
#include <cstdint>

#include "platform/kits/mod_player.h"

namespace kelvar {

extern uint16_t mod_card_port;
extern uint8_t mod_card_irq, mod_card_dma;
extern int32_t sound_card_found;
extern ModSample* hit_sample;
extern ModSong* current_module;
extern int32_t music_playing;

void init_sound();
void play_music(const char* file);
void stop_music_module();

}  // namespace kelvar
