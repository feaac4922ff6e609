// The seven sound effects on a Sound Blaster.
#pragma once
#include <cstdint>

namespace ztxb {

void init_digital_sound();
void shutdown_digital_sound();
void play_effect(int effect);
void load_sounds();
void scale_effect_volumes();

}  // namespace ztxb
