// Scenery objects (class 2): trees, stones, dolmens and houses.
#pragma once
#include <cstdint>

#include "flight/core/world.h"

namespace flight {

// State handlers.
void tree_standing_state(Thing* t);
void tree_burning_state(Thing* t);
void tree_burnt_state(Thing* t);
void stone_state(Thing* t);
void dolmen_state(Thing* t);
void bad_stone_state(Thing* t);
void scenery_idle_state(Thing* t);

// Creators.
Thing* create_tree(const Position& pos);
Thing* create_stone(const Position& pos);
Thing* create_dolmen(const Position& pos);
Thing* create_bad_stone(const Position& pos);
Thing* create_house(const Position& pos);
Thing* create_house_b(const Position& pos);

}  // namespace flight
