// The game screen: the 3D view with the HUD and the pages over it.
#pragma once

void draw_game_screen();
