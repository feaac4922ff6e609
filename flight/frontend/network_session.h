// NetBIOS network play: the layer's start and stop.
#pragma once
#include <cstdint>

namespace flight {

int net_init();  // 1 ok, -1 failure
extern uint8_t net_initialised;  // 1 once the layer has been started
void net_shutdown();
// The lock-step exchange of one record per player.
void net_exchange_turn(void* records, uint16_t size);
// Closes the sessions of a leaving player (all of them for the own index).
void net_player_left(int player);

}  // namespace flight
