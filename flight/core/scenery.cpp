#include "flight/core/scenery.h"

namespace flight {

// The behaviour of these handlers is written with the rest of this file;
// until then the states do nothing and the creators make nothing.

void tree_standing_state(Thing*) {}
void tree_burning_state(Thing*) {}
void tree_burnt_state(Thing*) {}
void stone_state(Thing*) {}
void dolmen_state(Thing*) {}
void bad_stone_state(Thing*) {}
void scenery_idle_state(Thing*) {}
Thing* create_tree(const Position&) { return nullptr; }
Thing* create_stone(const Position&) { return nullptr; }
Thing* create_dolmen(const Position&) { return nullptr; }
Thing* create_bad_stone(const Position&) { return nullptr; }
Thing* create_house(const Position&) { return nullptr; }
Thing* create_house_b(const Position&) { return nullptr; }

}  // namespace flight
