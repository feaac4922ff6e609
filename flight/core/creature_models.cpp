/*
 * Behaviour of creature models 0 to 16. Each model has six state handlers (idle, wander, attack,
 * follow, dying, dead) at state base plus slot, where the base is the model number times six, and
 * a creator that fills a CreatureSpec and calls creature_create. Most handlers run a shared
 * creature_* body and add a twist such as bobbing, charging, eating, raising the dead or
 * teleporting. entering_attack wraps a body so that a hook runs only on the turn the creature
 * switches into attack. Targets, leaders and attackers are held as thing indices and looked up
 * again with indexed_thing on every turn. Villagers, builders and merchants set the aggression
 * marker on wizards who harm them, and archers and griffons choose their targets by that marker.
 */
#include "flight/core/creature_models.h"

#include <cstdlib>

#include "flight/core/animation_table.h"
#include "flight/core/buildings.h"
#include "flight/core/creatures.h"
#include "flight/core/geometry.h"
#include "flight/core/landscape.h"
#include "flight/core/screen_mode.h"
#include "flight/core/sound_ids.h"
#include "flight/core/sound_requests.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world_queries.h"

namespace flight {

namespace {

// Model numbers: each one indexes game_state->creature_lists and, times six, gives that model's
// first state.
constexpr int kDragon = 0, kVulture = 1, kBee = 2, kWorm = 3, kArcher = 4, kCrab = 5, kKraken = 6, kTroll = 7,
              kGriffon = 8, kSkeleton = 9, kEmuRider = 10, kGenie = 11, kBuilder = 12, kVillager = 13,
              kMerchant = 14, kGuardArcher = 15, kBigDragon = 16;

// Effect model that the crab creates as an egg.
constexpr int kEggModel = 52;
// State given to a building that a builder has just placed.
constexpr int kStateBuildingRising = 51;
constexpr int kMissileArrow = 13;
constexpr int kMissileFireball = 0;
constexpr int kMissileLightning = 9;
constexpr int kMissileGenie = 8;
// Value written to a wizard's aggression_marker; any non-zero marker makes marked_wizard true.
constexpr int kMarkerHeld = 200;
// Flag bit set on a griffon on every one of its attack turns.
constexpr uint32_t kGriffonRebound = 0x8000;
// Flag bit set on every effect the genie leaves behind.
constexpr uint32_t kFlagExplosionHarmless = 0x10000;
// Flag bit that genie_idle toggles on each vanish; when set after the toggle, the genie is moved
// far away instead of attacking.
constexpr uint32_t kGenieGone = 0x1;
// The segmented models need room for the whole chain.
constexpr int kSegmentedFreeThings = 15;

// Sound request placed at the thing's index.
void play(const Thing* t, int sound) { sound_requests.play_sound_at(thing_index(t), -1, sound); }

// Returns 0 when the thing has no params record, so callers must accept a zero interval.
int think_interval(const Thing* t) {
  const ModelParams* m = t->params.get();
  return m ? int(m->think_interval) : 0;
}
// age mod n == 0, for n that may be 0 in a damaged record.
bool every(const Thing* t, int n) { return n <= 0 || t->tick_phase % n == 0; }

// Compares squared distances in 64 bits, so no square root is needed and s*s cannot overflow.
bool within_sight(const Thing* t, const Thing* c) {
  int64_t s = params_of(t).sight_range;
  return squared_2d(t->pos, c->pos) <= s * s;
}

// Maps a null link to the null_thing sentinel, which ends every list walk.
Thing* list_head(const pc::Ptr32<Thing>& head) {
  Thing* t = head.get();
  return t ? t : null_thing();
}
template <typename F>
void for_each_in(const pc::Ptr32<Thing>& head, F&& f) {
  // Reads c->next only after f(c) returns, so f may change c but must leave its next link valid.
  for (Thing* c = list_head(head); c != null_thing(); c = list_head(c->next)) f(c);
}
const pc::Ptr32<Thing>& model_list(int model) { return game_state->creature_lists[model]; }

// The nearest member of a list that passes `ok`; first met wins ties.
template <typename F>
Thing* nearest_in(const pc::Ptr32<Thing>& head, const Thing* from, F&& ok) {
  // Returns nullptr, not null_thing, when no member passes `ok`; callers test for that.
  Thing* best = nullptr;
  int64_t best_d = 0;
  for_each_in(head, [&](Thing* c) {
    if (!ok(c)) return;
    int64_t d = squared_2d(from->pos, c->pos);
    // The strict < keeps the earlier member when two lie at the same distance.
    if (!best || d < best_d) {
      best = c;
      best_d = d;
    }
  });
  return best;
}

bool is_building(const Thing* t) { return t->thing_class == kClassEffect && t->model == kBuildingModel; }
bool is_mana_ball(const Thing* t) { return t->thing_class == kClassEffect && t->model == kManaBallModel; }
bool is_castle(const Thing* t) { return t->thing_class == kClassWizard && t->model == kCastleModel; }
// A negative health counts as a death that has already been decided, even before the delete mark
// is set.
bool gone(const Thing* t) { return t->health < 0 || (t->flags & kThingDeleteMark); }

// The marker a wizard carries after harming the villagers' side. Things
// without a record of their own share the default one, which stays unmarked.
WizardControl* wizard_control(Thing* t) { return t->model <= kComputerWizardModel ? own_control(t) : nullptr; }
// Things whose model is above kComputerWizardModel have no record, so the call does nothing for
// them.
void hold_marker(Thing* wizard) {
  if (WizardControl* c = wizard_control(wizard)) c->aggression_marker = kMarkerHeld;
}
// Requires the wizard class as well as a non-zero marker, so a creature is never reported as
// marked.
bool marked_wizard(Thing* t) {
  if (t->thing_class != kClassWizard) return false;
  WizardControl* c = wizard_control(t);
  return c && c->aggression_marker != 0;
}
// Marks whichever thing is stored as this thing's killer.
void mark_killer(Thing* t) { hold_marker(indexed_thing(t->killer)); }

// Sets only the wanted heading; the actual turning happens in the movement step.
void aim_at(Thing* t, const Thing* target) { t->target_heading = heading_to(t->pos, target->pos); }

int slot_of(const Thing* t, int base) { return t->state - base; }

// Runs a body and then `on_enter` when it took the creature from slot 0, 1
// or 3 into the attack slot.
template <typename Body, typename Enter>
void entering_attack(Thing* t, int base, Body&& body, Enter&& on_enter) {
  // The slot is read before the body runs so that a creature already in attack does not trigger
  // the hook again.
  int before = slot_of(t, base);
  body();
  bool from = before == kCreatureIdle || before == kCreatureWander || before == kCreatureFollow;
  // The hook receives the slot it left, so it can react differently to wander and follow, as the
  // bee does with its buzz.
  if (from && slot_of(t, base) == kCreatureAttack) on_enter(t, before);
}

void set_slot(Thing* t, int base, int slot) { set_thing_state(t, base + slot); }

Thing* missile_at(Thing* c, Thing* target, int model) { return launch_missile(c, target, model, -1); }

// --- creators -------------------------------------------------------------------

CreatureSpec spec(int model, int start_slot, int16_t cruise, int16_t alt, int16_t speed, int32_t health, int32_t mana,
                  int16_t damage, int16_t record, uint8_t alert, uint16_t animation, bool anim_box = false,
                  CreatureHeading heading = CreatureHeading::kRandom) {
  // The start state is creature_base(model) plus start_slot; the other fields are passed on in
  // order.
  return CreatureSpec{uint8_t(model), int8_t(creature_base(model) + start_slot), cruise, alt, speed, health, mana,
                      damage, record, alert, animation, anim_box, heading};
}

Thing* segmented(const Position& pos, const CreatureSpec& s, int n, const uint16_t* rows, int head_share,
                 int segment_share, int spacing_scale) {
  // Needs more than kSegmentedFreeThings free slots; below that, nothing is created and null is
  // returned.
  if (thing_slots_free() <= kSegmentedFreeThings) return nullptr;
  Thing* head = creature_create(pos, s);
  if (!head) return nullptr;
  // Segments copy the head before it shows its own animation.
  uint16_t own = head->animation;
  creature_add_segments(head, n, rows, head_share, segment_share, spacing_scale);
  thing_set_animation(head, own);
  return head;
}

}  // namespace

// --- 0 dragon ----------------------------------------------------------------------

namespace {
constexpr int kDragonBase = kDragon * 6;
// Vertical bounce: counter is a climb speed that falls by 5 on each turn and is reset to 150
// whenever the body dips within 256 of the ground. Starting from 150 it climbs 150+145+...+5 =
// 2325 units over 30 turns and then falls back.
void creature_bob(Thing* t) {
  t->pos.z = int16_t(t->pos.z + t->counter);
  t->counter = int16_t(t->counter - 5);
  if (t->pos.z < ground_height_at(t->pos) + 256) t->counter = 150;
}
}  // namespace

void dragon_idle(Thing* t) { creature_idle(t, kDragonBase); }
// Bobbing runs after the shared body in wander, attack and follow, but not in idle, dying or dead.
void dragon_wander(Thing* t) {
  creature_wander(t, kDragonBase);
  creature_bob(t);
}
void dragon_attack(Thing* t) {
  // The fire-breath sound plays only on turns when creature_attack returns true.
  if (creature_attack(t, kDragonBase, shoot_fireball)) play(t, kSoundFireBreath);
  creature_bob(t);
}
void dragon_follow(Thing* t) {
  creature_follow(t, kDragonBase);
  creature_bob(t);
}
void dragon_dying(Thing* t) { creature_dying(t, kDragonBase); }
void dragon_dead(Thing* t) { creature_dead(t, kDragonBase); }

Thing* create_dragon(const Position& pos) {
  uint16_t rows[16];
  // Sixteen segment rows: DRAW_SCALED_BODY1 and the fifteen draw ids after it.
  for (int i = 0; i < 16; ++i) rows[i] = uint16_t(DRAW_SCALED_BODY1 + i);
  // Starts in slot 1 with a 16-row segmented body.
  return segmented(pos, spec(kDragon, 1, 80, 16, 30, 9000, 4500, 0, 12, 0, DRAW_SCALED_DRAGON, true), 16, rows, 2,
                   32, 1);
}

// --- 1 vulture -----------------------------------------------------------------------

namespace {
constexpr int kVultureBase = kVulture * 6;
}

// Circles over its grave while the grave lasts.
void vulture_idle(Thing* t) {
  // The move step runs even on turns when the shared idle body has just switched the slot.
  creature_idle(t, kVultureBase);
  creature_move_step(t);
  if (slot_of(t, kVultureBase) != kCreatureIdle || !creature_think_turn(t)) return;
  // A target whose class reads 0 means the grave has gone, so the vulture drops it and wanders
  // again.
  Thing* target = indexed_thing(t->target);
  if (target->thing_class != 0) {
    // Re-aiming at the grave on each think turn keeps the vulture circling over it.
    aim_at(t, target);
  } else {
    t->target = 0;
    set_slot(t, kVultureBase, kCreatureWander);
  }
}
void vulture_wander(Thing* t) {
  creature_wander(t, kVultureBase);
  int slot = slot_of(t, kVultureBase);
  // Dying and dead slots are at or above kCreatureDying and must not look for graves.
  if (slot >= kCreatureDying || !creature_think_turn(t)) return;
  // Graves are kept in the mana-ball list, so that list is searched with a model filter and a
  // sight test.
  Thing* grave = nearest_in(game_state->mana_ball_list, t, [&](Thing* c) {
    return c->thing_class == kClassEffect && c->model == kGraveModel && within_sight(t, c);
  });
  if (!grave) return;
  t->target = thing_index(grave);
  // The idle slot is the vulture's circling state.
  set_slot(t, kVultureBase, kCreatureIdle);
}
void vulture_attack(Thing* t) {
  if (creature_attack(t, kVultureBase, creature_bite)) play(t, kSoundScreech);
}
void vulture_follow(Thing* t) { creature_follow(t, kVultureBase); }
void vulture_dying(Thing* t) { creature_dying(t, kVultureBase); }
void vulture_dead(Thing* t) { creature_dead(t, kVultureBase); }

Thing* create_vulture(const Position& pos) {
  Thing* t = creature_create(pos, spec(kVulture, 1, 100, 16, 50, 2000, 1000, 0, 13, 1, DRAW_SCALED_VULTURE, true,
                                       CreatureHeading::kZero));
  // alert_byte is set one above the think interval taken from the new creature's record.
  if (t) t->alert_byte = uint8_t(think_interval(t) + 1);
  return t;
}

// --- 2 bee -------------------------------------------------------------------------------

namespace {
constexpr int kBeeBase = kBee * 6;
void bee_charge(Thing* t, int from) {
  // A counter of 1 means the next attack turn sets the charge speed.
  t->counter = 1;
  // Buzzes only when the charge starts from wander.
  if (from == kCreatureWander) play(t, kSoundBuzz);
}
}  // namespace

void bee_idle(Thing* t) {
  entering_attack(t, kBeeBase, [&] { creature_idle(t, kBeeBase); }, bee_charge);
}
void bee_wander(Thing* t) {
  entering_attack(t, kBeeBase, [&] { creature_wander(t, kBeeBase); }, bee_charge);
}
void bee_follow(Thing* t) {
  entering_attack(t, kBeeBase, [&] { creature_follow(t, kBeeBase); }, bee_charge);
}
void bee_attack(Thing* t) {
  if (t->counter > 0) {
    t->counter = int16_t(t->counter - 1);
    // When the countdown reaches 0 the bee charges at three times its cruise speed.
    if (t->counter == 0) t->speed = int16_t(3 * t->cruise_speed());
  }
  Thing* target = indexed_thing(t->target);
  int sink = params_of(t).sink_rate;
  // The height changes by sink_rate on each turn, with the sign of the height difference to the
  // target, and not at all when the two are level.
  int sign = t->pos.z > target->pos.z ? 1 : (t->pos.z < target->pos.z ? -1 : 0);
  t->pos.z = int16_t(t->pos.z + sink * sign);
  if (creature_attack(t, kBeeBase, creature_bite)) {
    // The sting: back off, then charge again.
    play(t, kSoundBuzz);
    // After a sting the speed turns negative, so the bee backs off for three think intervals
    // before the next charge.
    t->speed = int16_t(-t->alt_speed);
    t->counter = int16_t(3 * think_interval(t));
  }
  // Leaving attack for any slot puts the bee back at cruise speed, cancelling both the charge and
  // the backing off.
  if (slot_of(t, kBeeBase) != kCreatureAttack) t->speed = t->cruise_speed();
}
void bee_dying(Thing* t) { creature_dying(t, kBeeBase); }
void bee_dead(Thing* t) { creature_dead(t, kBeeBase); }

Thing* create_bee(const Position& pos) {
  Thing* t = creature_create(pos, spec(kBee, 1, 70, 30, 35, 3000, 1500, 350, 14, 0, DRAW_SCALED_BEE));
  // hit_model is set to 0 right after creation.
  if (t) t->hit_model = 0;
  return t;
}

// --- 3 worm ---------------------------------------------------------------------------------

namespace {
constexpr int kWormBase = kWorm * 6;
}

// The worm and the emu rider live by the shared bodies alone.
void worm_idle(Thing* t) { creature_idle(t, kWormBase); }
void worm_wander(Thing* t) { creature_wander(t, kWormBase); }
void worm_attack(Thing* t) {
  if (creature_attack(t, kWormBase, shoot_fireball)) play(t, kSoundFireBreath);
}
void worm_follow(Thing* t) { creature_follow(t, kWormBase); }
void worm_dying(Thing* t) { creature_dying(t, kWormBase); }
void worm_dead(Thing* t) { creature_dead(t, kWormBase); }

// Like the dragon's, the worm's sixteen segments need the free things.
Thing* create_worm(const Position& pos) {
  uint16_t rows[16];
  // Segment rows are DRAW_SCALED_WORM_BODY1 and the fifteen draw ids after it.
  for (int i = 0; i < 16; ++i) rows[i] = uint16_t(DRAW_SCALED_WORM_BODY1 + i);
  return segmented(pos, spec(kWorm, 1, 64, 16, 30, 9000, 4500, 0, 15, 0, DRAW_SCALED_WORM, true), 16, rows, 2, 32,
                   1);
}

// --- 4 archer ----------------------------------------------------------------------------------

namespace {
constexpr int kArcherBase = kArcher * 6;

// Called on the turn the archer enters attack: it stops and takes one of two shooting poses.
void archer_aim(Thing* t, int) {
  t->speed = 0;
  // Random values 0..10 of 0..19, which is 11 in 20, pick SHOOT2; the rest pick SHOOT.
  thing_set_animation(t, thing_random(t) % 20 <= 10 ? DRAW_SCALED_ARCHER_SHOOT2 : DRAW_SCALED_ARCHER_SHOOT);
  Thing* target = indexed_thing(t->target);
  // The missile hit filter is narrowed to the target's class and model.
  t->hit_class = target->thing_class;
  t->hit_model = target->model;
}
void archer_stand(Thing* t) {
  t->speed = t->cruise_speed();
  thing_set_animation(t, DRAW_SCALED_ARCHER);
  // Back to walking: the hit filter returns to the wizard class with model 255.
  t->hit_class = kClassWizard;
  t->hit_model = 255;
}

// Archers shoot only at wizards who harmed the villages, then at skeletons.
void archer_look(Thing* t) {
  creature_random_turn(t);
  // Searches only when the tick phase is a multiple of four think intervals; with a zero interval
  // it searches on every call.
  if (!every(t, 4 * think_interval(t))) return;
  Thing* target = creature_find_target(t);
  // A found target is kept only if it is a marked wizard; otherwise the nearest skeleton in sight
  // is tried.
  if (target && !marked_wizard(target)) target = nullptr;
  if (!target) target = nearest_in(model_list(kSkeleton), t, [&](Thing* c) { return within_sight(t, c); });
  if (target) {
    t->target = thing_index(target);
    set_slot(t, kArcherBase, kCreatureAttack);
    return;
  }
  // With nothing to shoot, the archer follows a leader if one is found.
  if (Thing* leader = creature_find_leader(t)) {
    t->leader = thing_index(leader);
    set_slot(t, kArcherBase, kCreatureFollow);
  }
}

void archer_walk(Thing* t) {
  // Counter is zeroed on every walk turn, so a non-zero counter in archer_dying can only come from
  // entering a building below.
  t->counter = 0;
  // Damage is handled first; when creature_react takes over, the turn ends.
  if (creature_react(t, kArcherBase, creature_take_damage(t))) return;
  creature_move_step(t);
  if (!creature_think_turn(t)) return;
  if (t->target == 0) {
    archer_look(t);
    return;
  }
  Thing* building = indexed_thing(t->target);
  // A target that is no longer a building is dropped without re-searching until the next think
  // turn.
  if (!is_building(building)) {
    t->target = 0;
    return;
  }
  // Beyond 4096 in 3D the archer only turns toward the building.
  if (distance_3d(t->pos, building->pos) > 4096) {
    aim_at(t, building);
    return;
  }
  // Entering: the dying slot with counter 1 deletes the archer with no body, and the building's
  // phase counter goes up by one.
  set_slot(t, kArcherBase, kCreatureDying);
  t->counter = 1;
  building->phase_counter() = int16_t(building->phase_counter() + 1);
}
}  // namespace

void archer_idle(Thing* t) {
  entering_attack(t, kArcherBase, [&] { creature_idle(t, kArcherBase); }, archer_aim);
}
void archer_wander(Thing* t) {
  entering_attack(t, kArcherBase, [&] { archer_walk(t); }, archer_aim);
}
// The shared attack body runs first; if it left the attack slot, the walking pose and hit filter
// are restored.
void archer_attack(Thing* t) {
  creature_attack(t, kArcherBase, shoot_arrow);
  if (slot_of(t, kArcherBase) != kCreatureAttack) {
    archer_stand(t);
    return;
  }
  // On each think turn the target's marker is set again to kMarkerHeld, so the wizard stays marked
  // while archers shoot at it.
  if (creature_think_turn(t)) hold_marker(indexed_thing(t->target));
}
void archer_follow(Thing* t) {
  entering_attack(t, kArcherBase, [&] { creature_follow(t, kArcherBase); }, archer_aim);
}
// An archer that went into a building leaves no body.
void archer_dying(Thing* t) {
  if (t->counter != 0) {
    mark_thing_for_deletion(t);
    return;
  }
  creature_dying(t, kArcherBase);
}
void archer_dead(Thing* t) { creature_dead(t, kArcherBase); }

Thing* create_archer(const Position& pos) {
  return creature_create(pos, spec(kArcher, 1, 30, 0, 30, 1000, 500, 500, 16, 0, DRAW_SCALED_ARCHER));
}

// --- 5 crab -------------------------------------------------------------------------------------

namespace {
constexpr int kCrabBase = kCrab * 6;
// Mana spent on each egg, and the margin above mana_total that lets the crab lay one.
constexpr int32_t kCrabEggCost = 500;

// Health below 0 is a death already decided (the kill-all cheat, a trapped
// step); healing must not undo it.
void crab_regain(Thing* t) {
  // Adds max_health/128 per call: 39 for a crab with 5000.
  if (t->health >= 0 && t->health < t->max_health) t->health = t->health + t->max_health / 128;
}

// The shared reaction, except that only a wizard's attack is answered.
bool crab_react(Thing* t) {
  CreatureOutcome o = creature_take_damage(t);
  if (o == kOutcomeDying) {
    set_slot(t, kCrabBase, kCreatureDying);
    return true;
  }
  if (o == kOutcomeAttacked) {
    // A hit from a non-wizard still returns true, so the turn is used up without any reply.
    if (indexed_thing(t->last_attacker)->thing_class == kClassWizard) {
      t->target = t->last_attacker;
      set_slot(t, kCrabBase, kCreatureAttack);
    }
    return true;
  }
  return false;
}

void crab_grow(Thing* t) {
  // Size is the number of whole eighths of mana_total the crab holds, clamped to 0..7; with
  // mana_total 12000 an eighth is 1500, so mana 4600 gives size 3.
  int32_t eighth = t->mana_total / 8;
  // A zero or negative eighth gives the largest size.
  int size = eighth > 0 ? t->mana / eighth : 7;
  if (size < 0) size = 0;
  if (size > 7) size = 7;
  // max_health gains 5000 only when the new size is above the shown frame, and only once per
  // growth however many sizes it jumps.
  if (int(t->animation) - DRAW_SCALED_CRAB1 < size) t->max_health = t->max_health + 5000;
  thing_set_animation(t, uint16_t(DRAW_SCALED_CRAB1 + size));
}
}  // namespace

// The crab has no idle behaviour and is moved straight to wander.
void crab_idle(Thing* t) { set_slot(t, kCrabBase, kCreatureWander); }
void crab_wander(Thing* t) {
  crab_regain(t);
  if (crab_react(t)) return;
  creature_move_step(t);
  if (!creature_think_turn(t)) return;
  // Only an alert crab looks for enemies, and an enemy found takes priority over food.
  if (t->alert_byte != 0) {
    if (Thing* target = creature_find_target(t)) {
      t->target = thing_index(target);
      set_slot(t, kCrabBase, kCreatureAttack);
      return;
    }
  }
  if (t->target != 0) {
    Thing* ball = indexed_thing(t->target);
    if (!is_mana_ball(ball)) {
      t->target = 0;
    } else if (distance_2d(t->pos, ball->pos) > uint32_t(128 * t->cruise_speed())) {
      aim_at(t, ball);
    } else {
      // Close enough: follow is the eating slot, and it first checks only every 15th tick.
      t->counter = 15;
      set_slot(t, kCrabBase, kCreatureFollow);
    }
    return;
  }
  // Any mana ball in the list is taken as food, with no sight limit.
  if (Thing* ball = nearest_in(game_state->mana_ball_list, t, [](Thing* c) { return is_mana_ball(c); }))
    t->target = thing_index(ball);
  // With mana_total 12000, an egg is laid once mana exceeds 12500.
  if (t->mana > t->mana_total + kCrabEggCost) {
    if (Thing* egg = thing_create(t->pos, kClassEffect, kEggModel))
      egg->counter = int16_t((thing_random(t) % 10) * 10 + 100);
    // The mana is paid even when the egg could not be created.
    t->mana = t->mana - kCrabEggCost;
  }
}
void crab_attack(Thing* t) {
  crab_regain(t);
  // Regains health while fighting too, and snaps when creature_attack returns true.
  if (creature_attack(t, kCrabBase, crab_volley)) play(t, kSoundSnaps);
}
// Eating: closes on the mana ball and takes its mana.
void crab_follow(Thing* t) {
  if (crab_react(t)) return;
  creature_move_step(t);
  // counter sets the check rate: 15 while far away and 3 once near.
  if (!every(t, t->counter)) return;
  Thing* ball = indexed_thing(t->target);
  if (!is_mana_ball(ball)) {
    t->target = 0;
    set_slot(t, kCrabBase, kCreatureWander);
    return;
  }
  uint32_t d = distance_2d(t->pos, ball->pos);
  int cruise = t->cruise_speed();
  // At cruise 30 the crab eats within 150, and from 600 inward it checks every third tick.
  if (d > uint32_t(5 * cruise)) {
    aim_at(t, ball);
    if (d <= uint32_t(20 * cruise)) t->counter = 3;
    return;
  }
  t->mana = t->mana + ball->mana;
  // The ball's owning wizard is cleared before deletion, and its mana has already moved to the
  // crab.
  ball->owning_wizard = 0;
  mark_thing_for_deletion(ball);
  t->target = 0;
  set_slot(t, kCrabBase, kCreatureWander);
  // Growth is checked only after a meal.
  crab_grow(t);
}
void crab_dying(Thing* t) { creature_dying(t, kCrabBase); }
void crab_dead(Thing* t) { creature_dead(t, kCrabBase); }

Thing* create_crab(const Position& pos) {
  Thing* t = creature_create(pos, spec(kCrab, 1, 30, 3, 30, 5000, 500, 500, 17, 0, DRAW_SCALED_CRAB1));
  // mana_total sets both the growth scale and the egg threshold.
  if (t) t->mana_total = 12000;
  return t;
}

// --- 6 kraken -----------------------------------------------------------------------------------

namespace {
constexpr int kKrakenBase = kKraken * 6;
// Pull turns: the counter climbs 1..41 while pulling and is then set to kKrakenRest; from -90 it
// climbs back through 0 with no pull. A cycle is 41 pulling turns and 91 resting turns.
constexpr int kKrakenGrabTurns = 40;
constexpr int kKrakenRest = -90;
void kraken_roar(Thing* t, int from) {
  // Roars only when the attack starts from wander or follow.
  if (from == kCreatureWander || from == kCreatureFollow) play(t, kSoundKraken);
}

void kraken_bolt(Thing* t, Thing* target) {
  Thing* m = missile_at(t, target, kMissileLightning);
  if (!m) return;
  // The lightning missile gets params row 6, 800 damage and a hit filter set to the target.
  m->spawn_class = 10;
  m->spawn_model = 23;
  m->params = model_params_row(6);
  m->damage = 800;
  m->hit_class = target->thing_class;
  m->hit_model = target->model;
}
}  // namespace

void kraken_idle(Thing* t) { creature_idle(t, kKrakenBase); }
void kraken_wander(Thing* t) {
  entering_attack(t, kKrakenBase, [&] { creature_wander(t, kKrakenBase); }, kraken_roar);
}
void kraken_follow(Thing* t) {
  entering_attack(t, kKrakenBase, [&] { creature_follow(t, kKrakenBase); }, kraken_roar);
}
// Holds its prey with its arms and pulls it in while bolts strike it.
void kraken_attack(Thing* t) {
  // Damage is read with a second argument of true.
  CreatureOutcome o = creature_take_damage(t, true);
  if (o == kOutcomeDying) {
    set_slot(t, kKrakenBase, kCreatureDying);
    return;
  }
  if (o == kOutcomeAttacked) {
    if (indexed_thing(t->last_attacker)->thing_class == kClassWizard) {
      // A wizard's hit switches the prey and sets the counter to -10, so pulling resumes only
      // after ten more turns.
      t->counter = -10;
      t->target = t->last_attacker;
    }
    return;
  }
  creature_move_step(t);
  Thing* target = indexed_thing(t->target);
  // Re-aims every fourth tick.
  if ((t->tick_phase & 3) == 0) aim_at(t, target);
  if (gone(target)) {
    set_slot(t, kKrakenBase, kCreatureWander);
    return;
  }
  int c = t->counter;
  t->counter = int16_t(c > kKrakenGrabTurns ? kKrakenRest : c + 1);
  if (t->counter > 0) {
    // Only targets with their own control record get the push: a heading 1024 off the
    // kraken-to-prey heading, pitch 256, speed 80.
    if (WizardControl* w = own_control(target)) {
      w->push_heading = uint16_t((heading_to(t->pos, target->pos) + 1024) & kAngleMask);
      w->push_pitch = 256;
      w->push_speed = 80;
    }
    play(t, kSoundSwirl);
  }
  if (creature_think_turn(t)) {
    // On a think turn, prey at or beyond sight range in 3D ends the attack.
    if (distance_3d(t->pos, target->pos) >= uint32_t(params_of(t).sight_range)) {
      set_slot(t, kKrakenBase, kCreatureWander);
      return;
    }
    play(t, kSoundKraken);
    // Mode 5 means five bolts, one per turn, and the first is fired on this same turn by the
    // countdown below.
    t->creature_mode() = 5;
  }
  if (t->creature_mode() > 0) {
    t->creature_mode() = uint8_t(t->creature_mode() - 1);
    kraken_bolt(t, target);
  }
}
void kraken_dying(Thing* t) { creature_dying(t, kKrakenBase); }
void kraken_dead(Thing* t) { creature_dead(t, kKrakenBase); }

Thing* create_kraken(const Position& pos) {
  static const uint16_t rows[2] = {DRAW_SCALED_KRAKEN_BODY, DRAW_SCALED_KRAKEN_BODY2};
  // Two segment rows, with different shares and spacing from the dragon and the worm.
  return segmented(pos, spec(kKraken, 1, 80, 16, 30, 9000, 4500, 0, 18, 64, DRAW_SCALED_KRAKEN, true), 2, rows, 3,
                   3, 4);
}

// --- 7 troll or ape -----------------------------------------------------------------------------

namespace {
constexpr int kTrollBase = kTroll * 6;
// Hook for entering attack: leaves a one-turn throw countdown, which runs out without a pose
// change unless the throw pose is showing.
void troll_ready(Thing* t, int) { t->counter = 1; }
}  // namespace

void troll_idle(Thing* t) { creature_idle(t, kTrollBase); }
void troll_wander(Thing* t) {
  if (creature_think_turn(t) && t->health >= 0) {  // a death decided stays so, as for the crab
    // Regains max_health/64 on each think turn, capped at max: 62 for a troll with 4000.
    int32_t h = t->health + t->max_health / 64;
    t->health = h > t->max_health ? int32_t(t->max_health) : h;
  }
  entering_attack(t, kTrollBase, [&] { creature_wander(t, kTrollBase); }, troll_ready);
}
void troll_attack(Thing* t) {
  if (t->counter > 0) {
    t->counter = int16_t(t->counter - 1);
    // The throw pose ends when its countdown reaches 0, and the speed goes back to cruise.
    if (t->counter == 0 && t->animation == DRAW_SCALED_TROLL_THROW) {
      thing_set_animation(t, DRAW_SCALED_TROLL);
      t->speed = t->cruise_speed();
    }
  }
  // A successful attack from the normal pose starts a 30-turn throw at alt_speed; apes, whose pose
  // is DRAW_SCALED_APE, never enter it.
  if (creature_attack(t, kTrollBase, throw_rock) && t->animation == DRAW_SCALED_TROLL) {
    thing_set_animation(t, DRAW_SCALED_TROLL_THROW);
    t->counter = 30;
    t->speed = t->alt_speed;
  }
  // Leaving attack in the middle of a throw restores the normal pose and speed at once.
  if (slot_of(t, kTrollBase) != kCreatureAttack && t->animation == DRAW_SCALED_TROLL_THROW) {
    thing_set_animation(t, DRAW_SCALED_TROLL);
    t->speed = t->cruise_speed();
  }
}
void troll_follow(Thing* t) {
  entering_attack(t, kTrollBase, [&] { creature_follow(t, kTrollBase); }, troll_ready);
}
void troll_dying(Thing* t) { creature_dying(t, kTrollBase); }
void troll_dead(Thing* t) { creature_dead(t, kTrollBase); }

// Every other one is an ape.
Thing* create_troll(const Position& pos) {
  // An odd birth count for the troll model gives a troll with 4000 health; an even one gives an
  // ape with 2000; mana is half the health.
  bool troll = (world->creature_births[kTroll] & 1) != 0;
  int32_t health = troll ? 4000 : 2000;
  Thing* t = creature_create(pos, spec(kTroll, 1, 20, 3, 20, health, health / 2, 500, 19, 64,
                                       troll ? DRAW_SCALED_TROLL : DRAW_SCALED_APE));
  // creature_mode records the kind: 1 for troll, 2 for ape.
  if (t) t->creature_mode() = troll ? 1 : 2;
  return t;
}

// --- 8 griffon ----------------------------------------------------------------------------------

namespace {
constexpr int kGriffonBase = kGriffon * 6;
}

void griffon_idle(Thing* t) { creature_idle(t, kGriffonBase); }
// Wanders like the others but attacks only wizards who harmed the villages.
void griffon_wander(Thing* t) {
  // Damage is handled first by the shared reaction.
  if (creature_react(t, kGriffonBase, creature_take_damage(t))) return;
  creature_move_step(t);
  if (!creature_think_turn(t)) return;
  creature_random_turn(t);
  if (t->alert_byte != 0) {
    Thing* target = creature_find_target(t);
    if (target && marked_wizard(target)) {
      // The marker is set again when the griffon picks its target.
      hold_marker(target);
      t->target = thing_index(target);
      set_slot(t, kGriffonBase, kCreatureAttack);
      return;
    }
  }
  if (Thing* leader = creature_find_leader(t)) {
    t->leader = thing_index(leader);
    set_slot(t, kGriffonBase, kCreatureFollow);
  }
}
void griffon_attack(Thing* t) {
  // A non-zero counter puts the griffon back at cruise speed on each attack turn.
  if (t->counter != 0) t->speed = t->cruise_speed();
  t->flags |= kGriffonRebound;
  if (creature_attack(t, kGriffonBase, shoot_lightning)) {
    play(t, kSoundZap);
    // Each hit keeps the target wizard marked.
    hold_marker(indexed_thing(t->target));
  }
  // Zaps again on think turns even when nothing was fired.
  if (creature_think_turn(t)) play(t, kSoundZap);
}
void griffon_follow(Thing* t) { creature_follow(t, kGriffonBase); }
void griffon_dying(Thing* t) {
  // Killing a griffon marks its killer, so archers and griffons then treat that wizard as hostile.
  mark_killer(t);
  creature_dying(t, kGriffonBase);
}
void griffon_dead(Thing* t) { creature_dead(t, kGriffonBase); }

Thing* create_griffon(const Position& pos) {
  return creature_create(pos, spec(kGriffon, 1, 40, 20, 40, 10000, 5000, 1000, 20, 64, DRAW_SCALED_GRIFFON));
}

// --- 9 skeleton ---------------------------------------------------------------------------------

namespace {
constexpr int kSkeletonBase = kSkeleton * 6;
// 3D distance within which the skeleton can raise a victim it has found.
constexpr uint32_t kSkeletonGrasp = 1536;

// Back to walking: cruise speed, walk pose, the wizard hit filter, counter 50 and mode 0.
void skeleton_walk_pose(Thing* t) {
  t->speed = t->cruise_speed();
  thing_set_animation(t, DRAW_SCALED_SKELETON);
  t->hit_class = kClassWizard;
  t->hit_model = 255;
  t->counter = 50;
  t->creature_mode() = 0;
}
void skeleton_aim(Thing* t, int from) {
  // Entering attack from idle, the rising state, changes nothing.
  if (from == kCreatureIdle) return;
  Thing* target = indexed_thing(t->target);
  // A target of its own side is refused, and the skeleton goes back to wander.
  if (target->owner == t->owner) {
    set_slot(t, kSkeletonBase, kCreatureWander);
    return;
  }
  t->speed = 0;
  thing_set_animation(t, DRAW_SCALED_SKELETON_SHOOT);
  t->hit_class = target->thing_class;
  t->hit_model = target->model;
}

bool other_owner(const Thing* t, const Thing* c) { return c->owner != t->owner; }

// The dead it meets rise as skeletons of its side.
void skeleton_raise_victim(Thing* t) {
  static const int kVictims[3] = {kArcher, kBuilder, kVillager};
  int interval = think_interval(t);
  // The victim list rotates with each think interval: with interval 10 and tick phase 25, 25/10 =
  // 2 selects villagers.
  int list = kVictims[(interval > 0 ? t->tick_phase / interval : 0) % 3];
  Thing* victim = nearest_in(model_list(list), t, [&](Thing* c) { return within_sight(t, c); });
  // The nearest victim in sight must also lie within kSkeletonGrasp in 3D.
  if (!victim || distance_3d(t->pos, victim->pos) > kSkeletonGrasp) return;
  // The victim is deleted even when the new skeleton cannot be created.
  mark_thing_for_deletion(victim);
  Thing* risen = thing_create(victim->pos, kClassCreature, kSkeleton);
  // The risen skeleton takes this skeleton's owner only when that owner index holds a wizard.
  if (risen && indexed_thing(uint16_t(t->owner))->thing_class == kClassWizard) risen->owner = t->owner;
}

void skeleton_walk(Thing* t) {
  // Counter is reset to 400 on each walk turn.
  t->counter = 400;
  CreatureOutcome o = creature_take_damage(t);
  if (o == kOutcomeDying) {
    set_slot(t, kSkeletonBase, kCreatureDying);
    return;
  }
  if (o == kOutcomeAttacked) {
    // Unlike the crab, the skeleton answers any attacker, not only wizards.
    t->target = t->last_attacker;
    set_slot(t, kSkeletonBase, kCreatureAttack);
    return;
  }
  creature_move_step(t);
  if (!creature_think_turn(t)) return;
  // Enemy castles are found in the wizard list, and the nearest one with another owner draws the
  // skeleton toward it.
  Thing* castle = nearest_in(game_state->wizard_list, t, [&](Thing* c) { return is_castle(c) && other_owner(t, c); });
  if (castle) {
    aim_at(t, castle);
    // The castle's half width is added to sight range, so large castles are engaged from further
    // away.
    if (distance_3d(t->pos, castle->pos) <= uint32_t(params_of(t).sight_range + castle->half_width)) {
      t->target = thing_index(castle);
      set_slot(t, kSkeletonBase, kCreatureAttack);
      return;
    }
  } else {
    creature_random_turn(t);
  }
  // Targets of its own side are filtered out.
  if (Thing* target = creature_find_target(t, other_owner)) {
    t->target = thing_index(target);
    set_slot(t, kSkeletonBase, kCreatureAttack);
    return;
  }
  // Raises the dead only when there is nothing to attack.
  skeleton_raise_victim(t);
}
}  // namespace

// Rising from the flame it was made as.
void skeleton_idle(Thing* t) {
  // A skeleton made with counter 29 shows the rising animation after 13 turns, advances a frame at
  // counters 14, 12, ... 0 (eight frames) and starts walking on the next turn.
  int was = t->counter;
  t->counter = int16_t(was - 1);
  if (was == 0) {
    skeleton_walk_pose(t);
    set_slot(t, kSkeletonBase, kCreatureWander);
    t->counter = 400;
    return;
  }
  if (t->counter == 16) thing_set_animation(t, DRAW_SCALED_SKELINI);
  else if (t->counter < 16 && (t->counter & 1) == 0) t->frame = uint8_t(t->frame + 1);
}
void skeleton_wander(Thing* t) {
  entering_attack(t, kSkeletonBase, [&] { skeleton_walk(t); }, skeleton_aim);
}
void skeleton_attack(Thing* t) {
  CreatureOutcome o = creature_take_damage(t);
  if (o == kOutcomeDying) {
    set_slot(t, kSkeletonBase, kCreatureDying);
  } else if (o == kOutcomeAttacked) {
    // A wizard's hit switches the target, and that turn has no movement or shot.
    if (indexed_thing(t->last_attacker)->thing_class == kClassWizard) t->target = t->last_attacker;
  } else {
    creature_move_step(t);
    Thing* target = indexed_thing(t->target);
    if (gone(target)) {
      set_slot(t, kSkeletonBase, kCreatureWander);
    } else {
      // Re-aims every tenth tick.
      if (t->tick_phase % 10 == 0) aim_at(t, target);
      if (creature_think_turn(t)) {
        // Castles count their half width toward the firing range, as they do in skeleton_walk.
        int range = params_of(t).sight_range + (is_castle(target) ? int(target->half_width) : 0);
        if (distance_3d(t->pos, target->pos) < uint32_t(range)) shoot_flame_arrow(t, target);
        else set_slot(t, kSkeletonBase, kCreatureWander);
      }
    }
  }
  // Every exit from attack, including death, resets the walking pose.
  if (slot_of(t, kSkeletonBase) != kCreatureAttack) skeleton_walk_pose(t);
}
void skeleton_follow(Thing* t) {
  entering_attack(t, kSkeletonBase, [&] { creature_follow(t, kSkeletonBase); }, skeleton_aim);
}
void skeleton_dying(Thing* t) { creature_dying(t, kSkeletonBase); }
void skeleton_dead(Thing* t) { creature_dead(t, kSkeletonBase); }

Thing* create_skeleton(const Position& pos) {
  Position p = pos;
  // Placed on the ground and started in slot 0, the rising idle state, shown as a magic flame.
  p.z = int16_t(ground_height_at(p));
  Thing* t = creature_create(p, spec(kSkeleton, 0, 20, 0, 20, 1000, 500, 500, 21, 0, DRAW_SCALED_MAGIC_FLAME, false,
                                     CreatureHeading::kRandom2098));
  // Rising time is 29..38 turns, taken from the thing's index.
  if (t) t->counter = int16_t(thing_index(t) % 10 + 29);
  return t;
}

// --- 10 emu rider -----------------------------------------------------------------------------

namespace {
constexpr int kEmuRiderBase = kEmuRider * 6;
}

void emu_rider_idle(Thing* t) { creature_idle(t, kEmuRiderBase); }
void emu_rider_wander(Thing* t) { creature_wander(t, kEmuRiderBase); }
void emu_rider_attack(Thing* t) { creature_attack(t, kEmuRiderBase, shoot_arrow); }
void emu_rider_follow(Thing* t) { creature_follow(t, kEmuRiderBase); }
void emu_rider_dying(Thing* t) { creature_dying(t, kEmuRiderBase); }
void emu_rider_dead(Thing* t) { creature_dead(t, kEmuRiderBase); }

Thing* create_emu_rider(const Position& pos) {
  return creature_create(pos, spec(kEmuRider, 1, 60, 20, 60, 2000, 1000, 500, 22, 64, DRAW_SCALED_EMU_RIDER));
}

// --- 11 genie ---------------------------------------------------------------------------------

namespace {
constexpr int kGenieBase = kGenie * 6;

Thing* effect_with_owner(const Position& p, int model, const Thing* owner) {
  Thing* e = thing_create(p, kClassEffect, model);
  if (e) {
    // The effect takes the owner field of the thing passed in, not that thing's index.
    e->owner = owner->owner;
    e->flags |= kFlagExplosionHarmless;
  }
  return e;
}

void genie_approach(Thing* t) {
  // Puts the genie in idle with counter 0, so its next turn vanishes in smoke.
  t->counter = 0;
  set_slot(t, kGenieBase, kCreatureIdle);
  if (t->target == 0) return;
  Thing* target = indexed_thing(t->target);
  Position p = target->pos;
  // Jumps to a point ahead of the target along the target's heading, speed times 64 away: 3840 at
  // speed 60.
  move_by_angles(&p, target->heading, 0, int16_t(t->speed * 64));
  move_thing(t, p);
}
void genie_retreat(Thing* t) {
  // Clears the target and vanishes through idle.
  t->target = 0;
  t->counter = 0;
  set_slot(t, kGenieBase, kCreatureIdle);
  play(t, kSoundGenie);
}
void genie_absorb_mana_ball(Thing* t) {
  // Absorbs nothing once mana has reached mana_total.
  if (t->mana >= t->mana_total) return;
  Thing* ball = nearest_in(game_state->mana_ball_list, t, [&](Thing* c) { return is_mana_ball(c) && within_sight(t, c); });
  if (!ball) return;
  t->mana = t->mana + ball->mana;
  ball->owning_wizard = 0;
  mark_thing_for_deletion(ball);
  // Leaves effect model 0 where the ball was.
  effect_with_owner(ball->pos, 0, t);
  play(t, kSoundGenie);
}
bool genie_react(Thing* t, bool approach) {
  CreatureOutcome o = creature_take_damage(t);
  if (o == kOutcomeDying) {
    set_slot(t, kGenieBase, kCreatureDying);
    return true;
  }
  if (o == kOutcomeAttacked) {
    if (indexed_thing(t->last_attacker)->thing_class == kClassWizard) {
      t->target = t->last_attacker;
      // From wander the genie jumps to the attacker; from attack it only switches target.
      if (approach) genie_approach(t);
    }
    return true;
  }
  return false;
}
}  // namespace

// Vanishes in a burst of smoke and appears elsewhere or beside its prey.
void genie_idle(Thing* t) {
  if (t->counter == 0) {
    // Twelve smoke effects in a 3 by 4 grid spaced 40 apart: x offsets 0..80, y offsets 0..120.
    for (int i = 11; i >= 0; --i) {
      Position p = t->pos;
      p.x = uint16_t(p.x + (i % 3) * 40);
      p.y = uint16_t(p.y + (i / 3) * 40);
      effect_with_owner(p, 1, t);
    }
    t->counter = 1;
    // The toggle decides the next turn: set sends the genie away to wander, clear sends it into
    // attack.
    t->flags ^= kGenieGone;
    return;
  }
  t->counter = int16_t(t->counter - 1);
  if (t->counter != 0) return;
  play(t, kSoundTeleportOpen);
  if (t->flags & kGenieGone) {
    t->target = 0;
    // Pending damage owner is cleared along with the target when the genie relocates.
    t->pending_damage[0].owner = 0;
    Position p = t->pos;
    // The jump is 12800..27904 units on each axis, wrapping on the 16-bit coordinates.
    p.x = uint16_t(p.x + (thing_random(t) % 60) * 256 + 12800);
    p.y = uint16_t(p.y + (thing_random(t) % 60) * 256 + 12800);
    move_thing(t, p);
    set_slot(t, kGenieBase, kCreatureWander);
  } else {
    set_slot(t, kGenieBase, kCreatureAttack);
  }
}
void genie_wander(Thing* t) {
  if (genie_react(t, true)) return;
  creature_move_step(t);
  if (!creature_think_turn(t)) return;
  int32_t max = t->max_health;
  // Regains max/64 per think turn, clamped into -1..max: 312 for 20000.
  int32_t h = t->health + max / 64;
  if (h < -1) h = -1;
  if (h > max) h = max;
  t->health = h;
  // Hunts only when alert and above a quarter of max health (5000 for 20000); with no enemy it
  // feeds on mana balls instead.
  if (t->alert_byte != 0 && h > max / 4) {
    if (Thing* target = creature_find_target(t)) {
      t->target = thing_index(target);
      genie_approach(t);
    } else {
      genie_absorb_mana_ball(t);
    }
  }
  creature_random_turn(t);
  // Above three quarters (15000 for 20000) it goes after the first thing in the wizard list that
  // has mana and is not hidden, overriding any target found above.
  if (t->health > max - max / 4) {
    Thing* rich = nullptr;
    for_each_in(game_state->wizard_list, [&](Thing* c) {
      if (!rich && c->mana > 0 && !(c->flags & kThingHidden)) rich = c;
    });
    if (rich) {
      t->target = thing_index(rich);
      genie_approach(t);
    }
  }
}
void genie_attack(Thing* t) {
  Thing* target = indexed_thing(t->target);
  // Measured before the turn's work, so a genie leaving may still fire.
  uint32_t d = distance_3d(t->pos, target->pos);
  if (genie_react(t, false)) return;
  creature_move_step(t);
  // Below half health it retreats; a lost target brings one last absorb before the retreat.
  if (t->health < t->max_health / 2) {
    genie_retreat(t);
  } else if (gone(target) || target->thing_class == 0) {
    genie_absorb_mana_ball(t);
    genie_retreat(t);
  } else if (t->tick_phase % 8 == 0) {
    aim_at(t, target);
  }
  // Out of range ends the attack; otherwise each think turn fires one genie missile.
  if (!creature_think_turn(t)) return;
  if (d >= uint32_t(params_of(t).sight_range)) {
    genie_retreat(t);
    return;
  }
  if (every(t, 8 * think_interval(t))) play(t, kSoundGenie);
  // Counter counts the shots fired in this attack.
  t->counter = int16_t(t->counter + 1);
  Thing* m = thing_create(t->pos, kClassMissile, kMissileGenie);
  if (!m) return;
  m->spawn_class = 10;
  m->spawn_model = 25;
  m->damage = 3000;
  m->counter = 20;
  m->owner = t->owner;
  // Launched from half the genie's height and aimed by heading and pitch.
  m->pos.z = int16_t(m->pos.z + t->half_height);
  m->target = t->target;
  m->heading = heading_to(t->pos, target->pos);
  m->pitch = int16_t(pitch_to(t->pos, target->pos));
  play(t, kSoundWhoosh);
}
void genie_follow(Thing* t) { creature_follow(t, kGenieBase); }
void genie_dying(Thing* t) { creature_dying(t, kGenieBase); }
void genie_dead(Thing* t) { creature_dead(t, kGenieBase); }

Thing* create_genie(const Position& pos) {
  // Starts in slot 0 with counter 0, so its first turn is a smoke burst.
  Thing* t = creature_create(pos, spec(kGenie, 0, 60, 20, 60, 20000, 10000, 500, 23, 64, DRAW_SCALED_GENIE));
  if (t) {
    // mana_total caps how much mana the genie absorbs.
    t->mana_total = 20000;
    t->counter = 0;
  }
  return t;
}

// --- 12 builder, 13 villager, 14 merchant -------------------------------------------------------

namespace {
constexpr int kBuilderBase = kBuilder * 6;
constexpr int kVillagerBase = kVillager * 6;
constexpr int kMerchantBase = kMerchant * 6;
// Squared distance compared with squared_2d: merchants only head for buildings more than 15360
// away.
constexpr int64_t kMerchantTravel = 0xE100000;
// 3D distance at which a walking builder stops and starts choosing a site.
constexpr uint32_t kBuilderReach = 2559;
// 3D distance at which a villager may enter its target building.
constexpr uint32_t kVillagerReach = 2048;
// First of the eight building kinds a builder may place.
constexpr int kFirstBuilderKind = 25;

// Villagers do not fight back; they remember the wizard who hurt them.
bool villager_react(Thing* t, int base) {
  CreatureOutcome o = creature_take_damage(t);
  if (o == kOutcomeDying) {
    set_slot(t, base, kCreatureDying);
    return true;
  }
  if (o == kOutcomeAttacked) {
    // The attacker gets the marker, and the turn is used up with no reply.
    hold_marker(indexed_thing(t->last_attacker));
    return true;
  }
  return false;
}

void villager_walk(Thing* t, int base, bool merchant) {
  if (villager_react(t, base)) return;
  creature_move_step(t);
  if (!creature_think_turn(t)) return;
  if (t->target != 0) {
    Thing* b = indexed_thing(t->target);
    if (is_building(b)) {
      if (distance_3d(t->pos, b->pos) > kVillagerReach) {
        aim_at(t, b);
        return;
      }
      // Enters only while the building's phase counter is below its capacity; each entry raises it
      // by one.
      if (b->phase_counter() < b->capacity()) {
        set_slot(t, base, kCreatureDying);
        t->counter = 1;
        b->phase_counter() = int16_t(b->phase_counter() + 1);
        return;
      }
    }
    // A full or vanished building is dropped, and the walker slows to alt_speed.
    t->target = 0;
    t->speed = t->alt_speed;
    return;
  }
  creature_random_turn(t);
  Thing* b = nearest_in(game_state->building_list, t,
                        [&](Thing* c) { return !merchant || squared_2d(t->pos, c->pos) > kMerchantTravel; });
  if (b) {
    t->target = thing_index(b);
    t->speed = t->cruise_speed();
  }
}

// A villager who went into a building leaves no body.
bool entered(Thing* t) {
  if (t->counter == 0) return false;
  mark_thing_for_deletion(t);
  return true;
}

int builder_kind_size(int kind, int offset) {
  // Reads a byte from row kind*6 of the building table; returns 0 when the table address is 0 or
  // the row runs past a known end.
  uint32_t tab = building_tab->addr(), end = building_tab_end->addr();
  if (tab == 0) return 0;
  uint32_t row = tab + uint32_t(kind) * 6;
  if (end != 0 && row + 6 > end) return 0;
  int v = pc::peek8(row + offset);
  // Halved when screen_mode_flags is 1.
  return screen_mode_flags == 1 ? v / 2 : v;
}

}  // namespace

// Each axis is its table byte times 128 plus 768: a byte of 4 gives 1280.
void building_footprint(int kind, int* w, int* h) {
  *w = builder_kind_size(kind, 4) * 128 + 768;
  *h = builder_kind_size(kind, 5) * 128 + 768;
}

// The corner heights of the site rectangle lie within `limit` of its centre.
bool building_site_flat(const Position& site, int w, int h, int limit) {
  // Map cells are 256 units wide; every cell from cx-rx to cx+rx and cy-ry to cy+ry is compared
  // with the centre cell, and coordinates wrap on the 256 by 256 height map. w 1280 gives rx 5, so
  // 11 columns.
  int cx = uint16_t(site.x) >> 8, cy = uint16_t(site.y) >> 8;
  int rx = w >> 8, ry = h >> 8;
  int centre = height_map[cy * 256 + cx];
  for (int y = cy - ry; y <= cy + ry; ++y) {
    for (int x = cx - rx; x <= cx + rx; ++x) {
      if (std::abs(int(height_map[(y & 255) * 256 + (x & 255)]) - centre) > limit) return false;
    }
  }
  return true;
}

void builder_idle(Thing* t) {
  Thing* b = indexed_thing(t->target);
  // A builder whose target is not a building wanders for five think turns.
  if (!is_building(b)) {
    t->counter = 5;
    set_slot(t, kBuilderBase, kCreatureWander);
    return;
  }
  int old = t->counter;
  int side = old + 1;
  t->counter = int16_t(side);
  // After four sides have been tried, the builder gives up and wanders again.
  if (old >= 4) {
    t->counter = 1;
    set_slot(t, kBuilderBase, kCreatureWander);
    return;
  }
  // Kinds 25..32 are chosen at random.
  int kind = kFirstBuilderKind + int(thing_random(t) & 7);
  int w, h;
  building_footprint(kind, &w, &h);
  auto r = [&] { return int(thing_random(t) % 3) * 256; };
  int dx = 0, dy = 0;
  if (side == 1 || side == 2) {
    // Sides 1 and 2 lie east or west: with w 1280, half width 512 and r() 256, out is 2304, and dy
    // is -1280, -1024 or -768.
    int out = w + b->half_width + r() + 256;
    dx = side == 1 ? out : -out;
    dy = r() - 1280;
  } else {
    dx = r() - 1280;
    int out = h + b->half_depth + r() + 256;
    dy = side == 3 ? out : -out;
  }
  Position site = b->pos;
  site.x = uint16_t(site.x + dx);
  site.y = uint16_t(site.y + dy);
  // Terrain class bits of 1 end the search for this building.
  if (terrain_class_bits(site) == 1) {
    t->counter = 2;
    set_slot(t, kBuilderBase, kCreatureWander);
    return;
  }
  int limit = (w >> 7) + (h >> 7) > 4 ? 16 : 15;
  // A site that is not flat returns with the counter kept, so the next side is tried on the next
  // turn.
  if (!building_site_flat(site, w, h, limit)) return;
  bool crowded = false;
  auto overlaps = [&](Thing* c) {
    // Uses wrapped deltas, and any building or castle that overlaps blocks the site.
    if (std::abs(wrapped(site.x, c->pos.x)) <= w + c->half_width &&
        std::abs(wrapped(site.y, c->pos.y)) <= h + c->half_depth)
      crowded = true;
  };
  for_each_in(game_state->building_list, overlaps);
  for_each_in(game_state->wizard_list, [&](Thing* c) {
    if (is_castle(c)) overlaps(c);
  });
  if (crowded) return;
  Thing* nb = thing_create(site, kClassEffect, kBuildingModel);
  if (!nb) return;
  play(t, kSoundRumble);
  place_building(nb, kind);
  // The new building starts in the rising state.
  set_thing_state(nb, kStateBuildingRising);
  t->target = 0;
  // The builder is switched to the villager wander state, so from then on it walks and enters
  // buildings like a villager.
  set_thing_state(t, kVillagerBase + kCreatureWander);
}
void builder_wander(Thing* t) {
  if (villager_react(t, kBuilderBase)) return;
  creature_move_step(t);
  if (!creature_think_turn(t)) return;
  creature_random_turn(t);
  int old = t->counter;
  // Counts think turns down: a counter of 5 reaches follow after six think turns, and a new
  // builder with 2 after three.
  t->counter = int16_t(old - 1);
  if (old == 0) {
    t->counter = 1;
    set_slot(t, kBuilderBase, kCreatureFollow);
  }
}
void builder_attack(Thing* t) {
  if (villager_react(t, kBuilderBase)) return;
  creature_move_step(t);
  int interval = think_interval(t);
  // Acts only on the first two ticks of each think interval: with interval 10, phases 0 and 1.
  if (interval > 0 && (t->tick_phase % interval) / 2 != 0) return;
  int old = t->counter;
  t->counter = int16_t(old - 1);
  Thing* b = indexed_thing(t->target);
  // Follow sets a budget of 10, so eleven checks without arriving send the builder back to wander.
  if (old == 0 || b->thing_class == 0) {
    t->counter = 5;
    set_slot(t, kBuilderBase, kCreatureWander);
    return;
  }
  aim_at(t, b);
  if (distance_3d(t->pos, b->pos) <= kBuilderReach) {
    t->counter = 0;
    // Arrived: idle with counter 0 starts the site search from side 1.
    set_slot(t, kBuilderBase, kCreatureIdle);
  }
}
void builder_follow(Thing* t) {
  if (villager_react(t, kBuilderBase)) return;
  // The nearest building at any distance, skipping one at exactly the builder's own position.
  Thing* b = nearest_in(game_state->building_list, t, [&](Thing* c) { return distance_3d(t->pos, c->pos) != 0; });
  if (b) {
    t->target = thing_index(b);
    t->counter = 10;
    set_slot(t, kBuilderBase, kCreatureAttack);
  } else {
    t->counter = 5;
    set_slot(t, kBuilderBase, kCreatureWander);
  }
}
void builder_dying(Thing* t) { creature_dying(t, kBuilderBase); }
void builder_dead(Thing* t) {
  // Builders and merchants mark their killer when dead; villagers mark it when dying.
  mark_killer(t);
  creature_dead(t, kBuilderBase);
}

// Villagers and merchants only wander and die, so their other handlers do nothing.
void villager_idle(Thing*) {}
void villager_wander(Thing* t) { villager_walk(t, kVillagerBase, false); }
void villager_attack(Thing*) {}
void villager_follow(Thing*) {}
void villager_dying(Thing* t) {
  if (entered(t)) return;
  mark_killer(t);
  creature_dying(t, kVillagerBase);
}
void villager_dead(Thing* t) { creature_dead(t, kVillagerBase); }

void merchant_idle(Thing*) {}
void merchant_wander(Thing* t) { villager_walk(t, kMerchantBase, true); }
void merchant_attack(Thing*) {}
void merchant_follow(Thing*) {}
void merchant_dying(Thing* t) {
  if (entered(t)) return;
  creature_dying(t, kMerchantBase);
}
void merchant_dead(Thing* t) {
  mark_killer(t);
  creature_dead(t, kMerchantBase);
}

Thing* create_builder(const Position& pos) {
  Thing* t = creature_create(pos, spec(kBuilder, 1, 40, 20, 40, 1000, 0, 500, 10, 64, DRAW_SCALED_BUILDER));
  if (t) t->counter = 2;
  return t;
}
Thing* create_villager(const Position& pos) {
  Thing* t = creature_create(pos, spec(kVillager, 1, 40, 20, 40, 1000, 0, 500, 10, 64, DRAW_SCALED_CIVVY));
  if (!t) return nullptr;
  t->counter = 0;
  uint32_t v = thing_random(t) % 7;
  // Values 4..6 of 0..6, three in seven, use the women animation.
  if (v >= 4) thing_set_animation(t, DRAW_SCALED_WOMEN);
  return t;
}
Thing* create_merchant(const Position& pos) {
  Thing* t = creature_create(pos, spec(kMerchant, 1, 40, 20, 40, 1000, 0, 500, 10, 64, DRAW_SCALED_MERCHANT));
  if (t) t->counter = 0;
  return t;
}

// --- 15 guard archer ---------------------------------------------------------------------------

namespace {
constexpr int kGuardBase = kGuardArcher * 6;
// Distance ahead at which each of the four directions is tested.
constexpr int kGuardProbe = 256;

void guard_archer_stand(Thing* t) {
  t->speed = t->cruise_speed();
  thing_set_animation(t, DRAW_SCALED_ARCHER);
}

// Walks the wall tops: keeps to the cell's centre line and turns where the
// wall turns.
void guard_archer_walk(Thing* t) {
  if ((t->tick_phase & 7) == 0) {
    // Every eighth tick: standing in blocked terrain kills the guard.
    if (move_blocked(t, t->pos, MOVE_TEST_TERRAIN)) {
      set_slot(t, kGuardBase, kCreatureDying);
      return;
    }
    // Directions are ahead, one side, reverse and the other side; reverse scores only 2..11
    // against up to 7001, so it is chosen almost only when it is the one open way. Blocked
    // directions score 0, and with all four blocked the heading is kept.
    static const int kWeights[4] = {7000, 7000, 10, 7000};
    int best = -1;
    uint32_t best_score = 1;
    for (int k = 0; k < 4; ++k) {
      uint16_t h = uint16_t((t->heading + k * 512) & kAngleMask);
      Position probe = t->pos;
      move_by_angles(&probe, h, 0, kGuardProbe);
      uint32_t score = move_blocked(t, probe, MOVE_TEST_TERRAIN) ? 0 : thing_random(t) % kWeights[k] + 2;
      if (score > best_score) {
        best_score = score;
        best = k;
      }
    }
    if (best >= 0) {
      t->heading = uint16_t((t->heading + best * 512) & kAngleMask);
      t->target_heading = t->heading;
    }
  }
  Position p = t->pos;
  if ((t->tick_phase & 15) == 0) {
    // Every sixteenth tick the coordinate across the direction of travel snaps to the cell centre,
    // offset 128.
    int q = (uint16_t(t->heading - 256) >> 9) & 3;
    if (q == 0 || q == 2) p.y = uint16_t((p.y & 0xFF00) | 128);
    else p.x = uint16_t((p.x & 0xFF00) | 128);
  }
  // A guard of another owner within 256 on both axes turns this one away from it.
  for (Thing* c = list_head(model_list(kGuardArcher)); c != null_thing(); c = list_head(c->next)) {
    if (c->owner == t->owner) continue;
    if (std::abs(wrapped(t->pos.x, c->pos.x)) > 256 || std::abs(wrapped(t->pos.y, c->pos.y)) > 256) continue;
    t->target_heading = heading_to(c->pos, t->pos);
    break;
  }
  // While still turning, 9 turns in 20 (values 11..19) skip the move.
  if (t->target_heading != t->heading && thing_random(t) % 20 > 10) return;
  move_by_angles(&p, t->heading, 0, t->speed);
  const ModelParams& m = params_of(t);
  // The new position is kept between the record's minimum and maximum heights above the ground.
  keep_above_ground(&p, ground_height_at(p), m.min_height, m.max_height, m.sink_rate);
  move_thing(t, p);
}

void guard_to_attack(Thing* t, Thing* target) {
  t->target = thing_index(target);
  set_slot(t, kGuardBase, kCreatureAttack);
  // Uses the archer's aiming pose, passing wander as the slot it came from.
  archer_aim(t, kCreatureWander);
}
}  // namespace

void guard_archer_idle(Thing* t) { creature_idle(t, kGuardBase); }
void guard_archer_wander(Thing* t) {
  CreatureOutcome o = creature_take_damage(t);
  if (o == kOutcomeDying) {
    set_slot(t, kGuardBase, kCreatureDying);
    return;
  }
  if (o == kOutcomeAttacked) {
    Thing* a = indexed_thing(t->last_attacker);
    // Only a wizard of another owner is answered; any other hit still ends the turn.
    if (a->thing_class == kClassWizard && a->owner != t->owner) guard_to_attack(t, a);
    return;
  }
  guard_archer_walk(t);
  // The walk may have killed the guard, and then nothing more is done.
  if (slot_of(t, kGuardBase) != kCreatureWander) return;
  if (!creature_think_turn(t) || t->alert_byte == 0) return;
  if (Thing* target = creature_find_target(t, other_owner)) guard_to_attack(t, target);
}
void guard_archer_attack(Thing* t) {
  // In attack only death is handled; hits do not change the target.
  if (creature_take_damage(t) == kOutcomeDying) {
    set_slot(t, kGuardBase, kCreatureDying);
    return;
  }
  Thing* target = indexed_thing(t->target);
  // Re-aims every fourth tick.
  if ((t->tick_phase & 3) == 0) aim_at(t, target);
  if (gone(target)) {
    set_slot(t, kGuardBase, kCreatureWander);
  } else if (creature_think_turn(t)) {
    if (distance_3d(t->pos, target->pos) < uint32_t(params_of(t).sight_range)) missile_at(t, target, kMissileArrow);
    else set_slot(t, kGuardBase, kCreatureWander);
  }
  // Leaving attack restores cruise speed and the walk pose.
  if (slot_of(t, kGuardBase) != kCreatureAttack) guard_archer_stand(t);
}
void guard_archer_follow(Thing* t) { creature_follow(t, kGuardBase); }
void guard_archer_dying(Thing* t) { creature_dying(t, kGuardBase); }
void guard_archer_dead(Thing* t) { creature_dead(t, kGuardBase); }

Thing* create_guard_archer(const Position& pos) {
  Thing* t = creature_create(pos, spec(kGuardArcher, 1, 30, 0, 30, 1000, 0, 500, 24, 0, DRAW_SCALED_ARCHER, false,
                                       CreatureHeading::kZero));
  // Marked recyclable at creation.
  if (t) t->flags |= kThingRecyclable;
  return t;
}

// --- 16 big dragon -------------------------------------------------------------------------------

namespace {
constexpr int kBigDragonBase = kBigDragon * 6;
// Fireballs per burst, one per turn.
constexpr int kBigDragonBurst = 15;
// Largest heading difference at which a burst starts.
constexpr int kBigDragonCone = 227;

void big_dragon_fireball(Thing* t, Thing* target) {
  Thing* m = missile_at(t, target, kMissileFireball);
  if (!m) return;
  m->spawn_class = 10;
  m->spawn_model = 0;
  // params row 2, 3000 damage and 60000 mana, launched from three times the dragon's half height.
  m->params = model_params_row(2);
  m->damage = 3000;
  m->mana = 60000;
  m->pos.z = int16_t(m->pos.z + 3 * t->half_height);
}
}  // namespace

void big_dragon_idle(Thing* t) { creature_idle(t, kBigDragonBase); }
void big_dragon_wander(Thing* t) {
  creature_wander(t, kBigDragonBase);
  // Searches every think interval plus one ticks, so a zero interval cannot stop the search.
  if (slot_of(t, kBigDragonBase) != kCreatureWander || !every(t, think_interval(t) + 1)) return;
  Thing* b = nearest_in(game_state->building_list, t, [&](Thing* c) { return within_sight(t, c); });
  if (!b) return;
  t->target = thing_index(b);
  set_slot(t, kBigDragonBase, kCreatureAttack);
}
// Burns villages in bursts of fireballs.
void big_dragon_attack(Thing* t) {
  CreatureOutcome o = creature_take_damage(t);
  if (o == kOutcomeDying) {
    set_slot(t, kBigDragonBase, kCreatureDying);
    return;
  }
  if (o == kOutcomeAttacked) {
    if (indexed_thing(t->last_attacker)->thing_class == kClassWizard) t->target = t->last_attacker;
    return;
  }
  creature_move_step(t);
  Thing* target = indexed_thing(t->target);
  // Re-aims every eighth tick, but at a building only when it is at least 512 away.
  if ((t->tick_phase & 7) == 0 &&
      (target->thing_class == kClassWizard || distance_3d(t->pos, target->pos) >= 512))
    aim_at(t, target);
  if (gone(target)) {
    set_slot(t, kBigDragonBase, kCreatureWander);
    return;
  }
  // A running burst fires one fireball on each turn until the counter runs out.
  if (t->counter > 0) {
    t->counter = int16_t(t->counter - 1);
    big_dragon_fireball(t, target);
  }
  if (!creature_think_turn(t)) return;
  int64_t sight = params_of(t).sight_range;
  // A target at or beyond sight range in 2D ends the attack.
  if (squared_2d(t->pos, target->pos) >= sight * sight) {
    set_slot(t, kBigDragonBase, kCreatureWander);
    return;
  }
  if (every(t, 2 * think_interval(t))) {
    play(t, kSoundDragonRoar);
    // Every second think interval it roars, and a burst of 15 starts only when the target lies
    // within 227 angle units of its heading.
    if (angle_difference(t->heading, heading_to(t->pos, target->pos)) < kBigDragonCone) t->counter = kBigDragonBurst;
  }
}
void big_dragon_follow(Thing* t) { creature_follow(t, kBigDragonBase); }
void big_dragon_dying(Thing* t) { creature_dying(t, kBigDragonBase); }
void big_dragon_dead(Thing* t) { creature_dead(t, kBigDragonBase); }

Thing* create_big_dragon(const Position& pos) {
  Thing* t =
      creature_create(pos, spec(kBigDragon, 1, 60, 20, 60, 100000, 50000, 500, 25, 64, DRAW_SCALED_BIG_DRAGON));
  // Starts with no burst pending.
  if (t) t->counter = 0;
  return t;
}

}  // namespace flight
