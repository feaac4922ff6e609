#include "flight/frontend/game_screen.h"

namespace flight {

// The screen is composed with the rest of this file; until then a frame
// shows what the screen buffer holds.
void draw_game_screen() {}

}  // namespace flight
