#include "flight/core/missiles.h"

namespace flight {

// The behaviour of these handlers is written with the rest of this file;
// until then the states do nothing and the creators make nothing.

void missile_fireball_state(Thing*) {}
void missile_possession_state(Thing*) {}
void missile_fly(Thing*) {}
void missile_smoke_trail_state(Thing*) {}
void missile_wizard_only_state(Thing*) {}
void lightning_bolt_state(Thing*) {}
void castle_missile_state(Thing*) {}
void lightning_storm_state(Thing*) {}
void arrow_state(Thing*) {}
void bolt_segment_state(Thing*) {}
void missile_possession2_state(Thing*) {}
void missile_instant_state(Thing*) {}
Thing* create_fireball(const Position&) { return nullptr; }
Thing* create_possession_missile(const Position&) { return nullptr; }
Thing* create_crater_missile(const Position&) { return nullptr; }
Thing* create_snake_missile(const Position&) { return nullptr; }
Thing* create_volcano_missile(const Position&) { return nullptr; }
Thing* create_quake_missile(const Position&) { return nullptr; }
Thing* create_teleport_missile(const Position&) { return nullptr; }
Thing* create_rubberband_missile(const Position&) { return nullptr; }
Thing* create_stealmana_missile(const Position&) { return nullptr; }
Thing* create_lightning_bolt(const Position&) { return nullptr; }
Thing* create_castle_missile(const Position&) { return nullptr; }
Thing* create_bones_missile(const Position&) { return nullptr; }
Thing* create_lightning_storm(const Position&) { return nullptr; }
Thing* create_arrow(const Position&) { return nullptr; }
Thing* create_rock_missile(const Position&) { return nullptr; }
Thing* create_water_shot(const Position&) { return nullptr; }
Thing* create_fire_burst_missile(const Position&) { return nullptr; }
Thing* create_possession2_missile(const Position&) { return nullptr; }
Thing* create_death_blast_missile(const Position&) { return nullptr; }
Thing* create_creature_fireball(const Position&) { return nullptr; }
void update_alert_bytes() {}

}  // namespace flight
