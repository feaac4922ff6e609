// The seven sound effects on a Sound Blaster.
#pragma once
#include <cstdint>

#include "platform/kits/crt.h"

namespace ztxb {

struct EffectSample;

void init_digital_sound();
void shutdown_digital_sound();
void play_effect(int effect);
void load_sounds();
void scale_effect_volumes();
// One record of SOUNDS.DAT into its source buffer and its playable copy.
void load_sample(crt::FILE* f, EffectSample& sample);
// Refills the copy from the source at the working effects volume.
void scale_effect_volume(EffectSample& sample);
// True when a card answers at the configured port.
bool reset_dsp();
void dsp_write(uint8_t value);
// Plays once, by single-cycle DMA on channel 1, from a copy in DOS memory.
void start_dma_playback(uint32_t address, uint16_t length, int rate);

// What start-up found, for tests.
bool effects_card_answered();
const EffectSample& effect_sample(int effect);
// Back to the state of a program that has just started.
void forget_digital_sound();

}  // namespace ztxb
