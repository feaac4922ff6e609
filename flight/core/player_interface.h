// What the player commands change outside the world: the local player's
// pointer image and stereo view when its page changes, the lock-step exchange
// of a network game's records and the end of a leaving player's sessions. The
// layers above do these, so the commands call through this table, which the
// shell fills when the game starts (shell/layer_links.cpp); until then, as in
// tests of the simulation alone, a call does nothing.
#pragma once
#include <cstdint>

namespace flight {

struct PlayerInterface {
  void (*show_pointer)(int sprite);  // row of the pointer sprite table
  void (*suspend_stereo_mode)();
  void (*resume_stereo_mode)();
  // One record per player, `size` bytes each, from `records` on: every
  // machine's own sent, every other machine's received.
  void (*net_exchange_turn)(void* records, uint16_t size);
  void (*net_player_left)(int player);
};
extern PlayerInterface player_interface;

}  // namespace flight
