#include "flight/frontend/network_session.h"

namespace flight {

// Network play is built with the rest of this file; until then the layer
// does not start.
uint8_t net_initialised = 0;
int net_init() { return -1; }
void net_shutdown() {}
void net_exchange_turn(void*, uint16_t) {}
void net_player_left(int) {}

}  // namespace flight
