// Missiles (class 9): what spells fire and creatures shoot.
#pragma once
#include <cstdint>

#include "flight/core/world.h"

namespace flight {

// State handlers.
void missile_fireball_state(Thing* t);
void missile_possession_state(Thing* t);
void missile_fly(Thing* t);
void missile_smoke_trail_state(Thing* t);
void missile_wizard_only_state(Thing* t);
void lightning_bolt_state(Thing* t);
void castle_missile_state(Thing* t);
void lightning_storm_state(Thing* t);
void arrow_state(Thing* t);
void bolt_segment_state(Thing* t);
void missile_possession2_state(Thing* t);
void missile_instant_state(Thing* t);

// Creators.
Thing* create_fireball(const Position& pos);
Thing* create_possession_missile(const Position& pos);
Thing* create_crater_missile(const Position& pos);
Thing* create_snake_missile(const Position& pos);
Thing* create_volcano_missile(const Position& pos);
Thing* create_quake_missile(const Position& pos);
Thing* create_teleport_missile(const Position& pos);
Thing* create_rubberband_missile(const Position& pos);
Thing* create_stealmana_missile(const Position& pos);
Thing* create_lightning_bolt(const Position& pos);
Thing* create_castle_missile(const Position& pos);
Thing* create_bones_missile(const Position& pos);
Thing* create_lightning_storm(const Position& pos);
Thing* create_arrow(const Position& pos);
Thing* create_rock_missile(const Position& pos);
Thing* create_water_shot(const Position& pos);
Thing* create_fire_burst_missile(const Position& pos);
Thing* create_possession2_missile(const Position& pos);
Thing* create_death_blast_missile(const Position& pos);
Thing* create_creature_fireball(const Position& pos);

// Targets: chosen by model on a missile's first turn (1 when one was), scored
// lower for nearer and straighter ahead (kNoTargetScore outside the cone or
// beyond 5120); the flat score takes the candidate at its position rather
// than its body centre.
constexpr uint32_t kNoTargetScore = 0xFFFFFFFFu;
int choose_missile_target(Thing* m);
uint32_t target_score(const Thing* m, const Thing* t, int heading_limit, int pitch_limit);
uint32_t target_score_flat(const Thing* m, const Thing* t, int heading_limit, int pitch_limit);
void face_target(Thing* m, const Thing* t);
void aim_at_target(Thing* m, const Thing* t);
void turn_toward_thing(Thing* m, const Thing* t);
// The casting human wizard's accuracy counters.
void count_missile_shot(const Thing* m, const Thing* hit, const Thing* target);

// Every turn outside network games: the alert markers of creatures and effects.
void update_alert_bytes();

}  // namespace flight
