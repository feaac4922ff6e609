// Computer wizards: the decisions of class 3 model 1.
#pragma once
#include <cstdint>

#include "flight/core/world.h"

namespace flight {

// State handlers.
void wizard_ai_state(Thing* t);

// Every turn: grudges raised by missiles.
void wizard_missile_grudges();

}  // namespace flight
