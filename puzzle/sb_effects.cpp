#include "puzzle/sb_effects.h"

#include "puzzle/puzzle_state.h"

namespace ztxb {

void init_digital_sound() {}
void shutdown_digital_sound() {}
void play_effect(int effect) {}
void load_sounds() {}
void scale_effect_volumes() {}
void load_sample(crt::FILE* f, EffectSample& sample) {}
void scale_effect_volume(EffectSample& sample) {}
// No card has been looked for yet.
bool reset_dsp() { return false; }
void dsp_write(uint8_t value) {}
void start_dma_playback(uint32_t address, uint16_t length, int rate) {}

}  // namespace ztxb
