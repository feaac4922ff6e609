// The game screen: the 3D view with the HUD and the pages over it.
#pragma once

namespace flight {

void draw_game_screen();

}  // namespace flight
