#include "flight/frontend/front_end.h"

namespace flight {

uint8_t front_end_start_game = 0;
uint8_t front_end_reload = 0;

// The screens are built with the rest of this file; until then the front end
// starts the game at its first frame.
void front_end_init() {}
void front_end_frame() { front_end_start_game = 1; }

}  // namespace flight
