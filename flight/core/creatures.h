// Creatures: the shared state bodies, the movement step, searches and attack
// routines of class 5.
#pragma once
#include <cstdint>

#include "flight/core/world.h"

namespace flight {

// The six behaviour slots of a model's rows (state = model x 6 + slot).
constexpr int kCreatureIdle = 0;
constexpr int kCreatureWander = 1;
constexpr int kCreatureAttack = 2;
constexpr int kCreatureFollow = 3;
constexpr int kCreatureDying = 4;
constexpr int kCreatureDead = 5;
constexpr int kCreatureSegmentState = 120;
constexpr int kCreatureModels = 17;

constexpr int creature_base(int model) { return model * 6; }

// What the pending-damage intake found.
enum CreatureOutcome { kOutcomeQuiet = 0, kOutcomeAttacked = 1, kOutcomeDying = 2 };

// An attack routine: 1 when it fired, 0 when it did not.
using CreatureAttackRoutine = int (*)(Thing* creature, Thing* target);

// A target the search may take besides the shared tests; null takes all.
using CreatureTargetFilter = bool (*)(const Thing* creature, const Thing* candidate);

// The thing at a slot index read from a thing; the null thing when the index
// lies beyond the slots.
inline Thing* indexed_thing(uint32_t index) { return index < uint32_t(kThingSlots) ? thing_at(int(index)) : null_thing(); }

int creature_think_turn(const Thing* t);
// The intake of pending damage; whole_chain takes the lowest health of every
// segment instead of the first lower one.
CreatureOutcome creature_take_damage(Thing* t, bool whole_chain = false);
// The shared bodies' reaction to the outcome: 1 when it was not quiet.
int creature_react(Thing* t, int base, CreatureOutcome outcome);
int cell_slope(int cell_x, int cell_y);
void creature_move_step(Thing* t);
void creature_random_turn(Thing* t);
Thing* creature_find_target(const Thing* t, CreatureTargetFilter filter = nullptr);
Thing* creature_find_leader(const Thing* t);

// The shared bodies, with the model's base row.
void creature_idle(Thing* t, int base);
void creature_wander(Thing* t, int base);
int creature_attack(Thing* t, int base, CreatureAttackRoutine routine);
void creature_follow(Thing* t, int base);
void creature_dying(Thing* t, int base);
void creature_dead(Thing* t, int base);

// A missile from the creature toward its target, as every attack routine
// launches it (damage -1 keeps the missile's own); null when no thing is free.
Thing* launch_missile(Thing* creature, Thing* target, int model, int damage);

// Attack routines.
int shoot_fireball(Thing* creature, Thing* target);
int shoot_arrow(Thing* creature, Thing* target);
int shoot_flame_arrow(Thing* creature, Thing* target);
int throw_rock(Thing* creature, Thing* target);
int shoot_lightning(Thing* creature, Thing* target);
int creature_bite(Thing* creature, Thing* target);
int crab_volley(Thing* creature, Thing* target);

// What a crab's volley will be: the pick (0 fireballs, 1-2 bolts, 3-6 one
// heavy missile, above 6 nothing) and n clamped to 1..5. Draws the crab's
// seed when n before clamping is above 0.
struct CrabVolleyPick {
  uint32_t pick;
  int count;
};
CrabVolleyPick crab_volley_pick(Thing* crab);

// The steps every creator shares.
enum class CreatureHeading : uint8_t { kRandom, kRandom2098, kZero };
struct CreatureSpec {
  uint8_t model;
  int8_t start_state;
  int16_t cruise_speed, alt_speed, speed;
  int32_t max_health;
  int32_t mana;          // and mana total unless the creator changes it
  int16_t damage;
  int16_t params_record;
  uint8_t alert;         // 0: think interval - (age mod think interval) + 4
  uint16_t animation;
  bool animation_box;    // keep the animation's box, else 128 on each axis
  CreatureHeading heading;
};
Thing* creature_create(const Position& pos, const CreatureSpec& spec);
// n body segments behind a new head, their animations from body_rows (one a
// segment). Mana: the head keeps 1/head_share of its mana, each segment gets
// the head's full mana / segment_share; spacing = half-width x spacing_scale.
void creature_add_segments(Thing* head, int n, const uint16_t* body_rows, int head_share, int segment_share,
                           int spacing_scale);

// State handlers.
void creature_segment_follow(Thing* t);
void creature_unused_state(Thing* t);

void cheat_kill_all_creatures();

}  // namespace flight
