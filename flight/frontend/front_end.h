// The front end: its screens run one frame at a time until a game starts.
#pragma once
#include <cstdint>

namespace flight {

extern uint8_t front_end_start_game;
extern uint8_t front_end_reload;  // the common front-end files are loaded again at the next frame

void front_end_init();
void front_end_frame();

}  // namespace flight
