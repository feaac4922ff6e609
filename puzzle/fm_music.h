// FM music on an OPL2 chip, driven by the program's own timer interrupt.
#pragma once
#include <cstdint>

#include "platform/kits/crt.h"

namespace ztxb {

void init_fm_music();
// True when music is on and the chip answered.
bool fm_music_available();
void load_song(int song);
void start_board_song();
void stop_music();
void shutdown_music();
void set_music_volume(int32_t step);
void load_instruments(crt::FILE* f);

}  // namespace ztxb
