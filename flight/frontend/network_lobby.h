// The network lobby, front-end screen 4: the players of a network game meet
// and join before it starts.
#pragma once

namespace flight {

void network_lobby_init();
void network_lobby_screen();

}  // namespace flight
