#include "flight/core/computer_wizards.h"

namespace flight {

// The behaviour of these handlers is written with the rest of this file;
// until then the states do nothing and the creators make nothing.

void wizard_ai_state(Thing*) {}
void wizard_missile_grudges() {}

}  // namespace flight
