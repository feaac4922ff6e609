#include "flight/frontend/network_lobby.h"

#include "flight/core/world.h"
#include "flight/frontend/front_end.h"

namespace flight {

// The lobby is built with the rest of this file; until then it is left at
// once as when no game is started: the level of the menu comes back.
void network_lobby_init() {}

void network_lobby_screen() {
  game_state->level = game_state->lobby_level;
  front_end_screen = kScreenMainMenu;
}

}  // namespace flight
