// The player wizard (class 3 models 0 and 1): creation, flight, hits, death
// and respawn.
#pragma once
#include <cstdint>

#include "flight/core/world.h"

namespace flight {

// State handlers.
void player_wizard_state(Thing* t);
void wizard_falling_state(Thing* t);
void wizard_dead_state(Thing* t);

// Creators.
Thing* create_player_wizard(const Position& pos);
Thing* create_computer_wizard(const Position& pos);

// Models 4..11: store the position as player (model - 4)'s start; make nothing.
Thing* create_player_start(const Position& pos, int player);
template <int Player>
Thing* create_player_start_n(const Position& pos) {
  return create_player_start(pos, Player);
}
void respawn_player_wizard(PlayerRecord* player, Thing* wizard);

// The local player's level statistics, when a level is won.
void compute_level_statistics();

}  // namespace flight
