/*
 * Runs the shared per-turn creature states (idle, wander, attack, follow, dying, dead), each
 * taking a base state row and switching the thing to base plus a slot offset. Most state routines
 * start with creature_take_damage and creature_react and stop for the turn once damage is handled;
 * they then move and let creature_think_turn gate any decision. Targets come from the wizard list
 * and leaders from the per-model creature lists in game_state, with the nearest candidate in sight
 * and view cone chosen. The missile launchers double as the attack routines that creature_attack
 * calls once in range. Creation staggers think turns through a per-model birth counter in world,
 * and segmented bodies are chains of head copies linked through next_segment and leader.
 */
#include "flight/core/creatures.h"

#include <cstdlib>
#include <cstring>

#include "flight/core/animation_table.h"
#include "flight/core/effects.h"
#include "flight/core/geometry.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world_queries.h"

namespace flight {

namespace {

// Model of the effect-class thing that creature_dead leaves at the corpse.
constexpr int kClassEffectExplosionModel = 1;
// Missile models passed to launch_missile; the attack routines below pair each with its own
// damage.
constexpr int kMissileFireball = 0;
constexpr int kMissileHeavy = 3;
constexpr int kMissileLightning = 9;
constexpr int kMissileArrow = 13;
constexpr int kMissileRock = 14;
// A bite lands only when the 3D distance is strictly below this.
constexpr int kBiteReach = 1024;
// Per-axis wrapped distance within which a follower steers away from a same-model creature of
// another owner.
constexpr int kFollowCrowding = 256;

bool is_creature(const Thing* t) { return t->thing_class == kClassCreature; }

// Maps a null link to the null_thing() sentinel, so every list walk ends by comparing against
// null_thing() rather than nullptr.
Thing* list_head(const pc::Ptr32<Thing>& head) {
  Thing* t = head.get();
  return t ? t : null_thing();
}

// The tests every search shares: within sight (inclusive) and inside the
// view cone.
bool in_view(const Thing* t, const Thing* c, int64_t* squared) {
  const ModelParams& m = params_of(t);
  int64_t d = squared_2d(t->pos, c->pos);
  int64_t sight = m.sight_range;
  // Squares are taken in 64 bits so a large sight range cannot overflow; with sight 1000, d up to
  // 1,000,000 passes. `squared` is written only on success.
  if (d > sight * sight) return false;
  if (angle_difference(t->heading, heading_to(t->pos, c->pos)) >= m.view_half_angle) return false;
  *squared = d;
  return true;
}

// Steps 1 and 2 of the movement step from the creature's position along
// `heading`.
Position step_along(const Thing* t, uint16_t heading) {
  const ModelParams& m = params_of(t);
  Position p = t->pos;
  // The height clamp is applied before the move, so the horizontal step starts from the clamped
  // height.
  keep_above_ground(&p, ground_height_at(p), m.min_height, m.max_height, m.sink_rate);
  move_by_angles(&p, heading, 0, t->speed);
  return p;
}

bool step_blocked(const Thing* t, const Position& p) {
  if (move_blocked(t, p, MOVE_TEST_TERRAIN)) return true;
  // The cell is the high byte of each coordinate (x 0x1234 gives cell 0x12); a slope equal to
  // max_slope already blocks.
  return cell_slope(uint16_t(p.x) >> 8, uint16_t(p.y) >> 8) >= params_of(t).max_slope;
}

// Class and model are narrowed to 8 bits, and the missile's params row is replaced by the given
// record.
void set_missile_kind(Thing* m, int spawn_class, int spawn_model, int params_record) {
  m->spawn_class = uint8_t(spawn_class);
  m->spawn_model = uint8_t(spawn_model);
  m->params = model_params_row(params_record);
}

Thing* launch_guided(Thing* c, Thing* target, int model, int spawn_model, int params_record, int16_t damage) {
  Thing* m = launch_missile(c, target, model, damage);
  // The spawn class is always 10, and it is set only when a missile was actually created.
  if (m) set_missile_kind(m, 10, spawn_model, params_record);
  return m;
}

int shoot_arrow_with(Thing* c, Thing* target, uint16_t animation, int16_t damage) {
  Thing* m = launch_missile(c, target, kMissileArrow, damage);
  if (!m) return 0;
  // Returns 1 when an arrow was launched and 0 when no thing was free.
  thing_set_animation_double(m, animation);
  return 1;
}

// Step 1 of the intake: the pending hit of type 0, if any, and its source.
bool take_pending_hit(Thing* t) {
  PendingDamage& pending = t->pending_damage[0];
  // Only pending slot 0 is read. An owner of 0 means the slot is empty, and last_attacker is
  // cleared so later checks see no attacker.
  if (pending.owner == 0) {
    t->last_attacker = 0;
    return false;
  }
  t->health = t->health - pending.amount;
  t->last_attacker = uint16_t(pending.owner);
  // Zeroing the owner consumes the hit so it is applied only once.
  pending.owner = 0;
  return true;
}

}  // namespace

// A missile from the creature toward its target, as every attack routine
// launches it; null when no thing was free.
Thing* launch_missile(Thing* c, Thing* target, int model, int damage) {
  Thing* m = thing_create(c->pos, kClassMissile, model);
  if (!m) return nullptr;
  m->owner = c->owner;
  m->heading = heading_to(c->pos, target->pos);
  m->pitch = int16_t(pitch_to(c->pos, target->pos));
  // The missile leaves from the creature's middle rather than its base.
  m->pos.z = int16_t(m->pos.z + c->half_height);
  // The missile copies the creature's own target index, not the index of `target`.
  m->target = c->target;
  m->hit_class = c->hit_class;
  m->hit_model = c->hit_model;
  // A negative damage leaves whatever damage thing_create gave the missile.
  if (damage >= 0) m->damage = int16_t(damage);
  return m;
}

int creature_think_turn(const Thing* t) {
  int interval = params_of(t).think_interval;
  // Every creature row has an interval; a zero one thinks every turn rather
  // than dividing by it.
  if (interval <= 0) return 1;
  // tick_phase comes from the per-model birth counter, so creatures of one model think on
  // different turns. With interval 4, phase 8 thinks and phase 6 does not.
  return t->tick_phase % interval == 0;
}

CreatureOutcome creature_take_damage(Thing* t, bool whole_chain) {
  // With alert_byte 0 nothing is taken, and any pending hit stays pending.
  if (t->alert_byte == 0) return kOutcomeQuiet;
  bool attacked = take_pending_hit(t);
  // Damage to any segment reaches the head. The walk is bounded so that a
  // damaged chain that loops cannot hold the turn.
  uint16_t next = t->next_segment;
  for (int steps = 0; next != 0 && next < kThingSlots && steps < kThingSlots; ++steps) {
    Thing* s = thing_at(next);
    // The head takes the lowest segment health it meets. For head 50 with segments 80, 30, 10, a
    // whole-chain walk ends at 10, while a first-hit walk stops at 30.
    if (s->health < t->health) {
      t->health = s->health;
      t->last_attacker = s->last_attacker;
      attacked = true;
      if (!whole_chain) break;
    }
    next = s->next_segment;
  }
  // Only negative health is dying; exactly zero still lives.
  if (t->health < 0) {
    t->killer = t->last_attacker;
    return kOutcomeDying;
  }
  return attacked ? kOutcomeAttacked : kOutcomeQuiet;
}

int creature_react(Thing* t, int base, CreatureOutcome outcome) {
  // Returns 1 for any damage outcome, so a hit from a non-wizard still ends the caller's turn
  // without a state change.
  if (outcome == kOutcomeDying) {
    set_thing_state(t, base + kCreatureDying);
    return 1;
  }
  if (outcome == kOutcomeAttacked) {
    if (indexed_thing(t->last_attacker)->thing_class == kClassWizard) {
      t->target = t->last_attacker;
      set_thing_state(t, base + kCreatureAttack);
    }
    return 1;
  }
  return 0;
}

int cell_slope(int cell_x, int cell_y) {
  int16_t g[2];
  Position p{};
  // Cell coordinates wrap to 0..255 and become the world position of the cell's corner.
  p.x = uint16_t((cell_x & 255) << 8);
  p.y = uint16_t((cell_y & 255) << 8);
  cell_gradient(p, g);
  // The slope is the larger absolute gradient component; g {-30, 12} gives 30.
  int a = std::abs(int(g[0])), b = std::abs(int(g[1]));
  return a > b ? a : b;
}

void creature_move_step(Thing* t) {
  Position p = step_along(t, t->heading);
  // Blocking is tested only when the step crosses into a new cell.
  if (cell_of(p) != cell_of(t->pos) && step_blocked(t, p)) {
    const uint16_t first = t->heading;
    // Each escape turn is relative to the original heading: +341, then -341, then +1024. The first
    // clear one stays as the new heading.
    static const int kEscapes[3] = {341, -341, 1024};
    bool free = false;
    for (int turn : kEscapes) {
      t->heading = uint16_t((first + turn) & kAngleMask);
      p = step_along(t, t->heading);
      if (!step_blocked(t, p)) {
        free = true;
        break;
      }
    }
    if (!free) {
      // With every escape blocked the creature stays put and its health goes negative, so the next
      // damage intake that gets past the alert test reports it as dying.
      t->health = -1;
      return;
    }
  }
  move_thing(t, p);
  const ModelParams& m = params_of(t);
  // After moving, the heading turns toward target_heading by at most max_turn per step.
  t->heading =
      uint16_t((t->heading + turn_toward(t->heading, t->target_heading, 0, uint16_t(m.max_turn))) & kAngleMask);
}

void creature_random_turn(Thing* t) {
  uint32_t a = thing_random(t);
  uint32_t b = thing_random(t);
  // (a % 157) runs 0..156. Values 0..78 divide to 0 and turn negative; values 79..156 turn
  // positive.
  int sign = (a % 157) / 79 == 0 ? -1 : 1;
  // The turn size is 85..340 (b & 255 of 100 gives 185). Only target_heading changes, and the move
  // step then turns toward it gradually.
  t->target_heading = uint16_t((t->target_heading + sign * int((b & 255) + 85)) & kAngleMask);
}

// Picks the nearest wizard that is not hidden, is in view and passes the optional filter. On a
// distance tie the earlier wizard in the list wins, and the result is null when none qualifies.
Thing* creature_find_target(const Thing* t, CreatureTargetFilter filter) {
  Thing* best = nullptr;
  int64_t best_squared = 0;
  for (Thing* c = list_head(game_state->wizard_list); c != null_thing(); c = list_head(c->next)) {
    int64_t d;
    if (c->flags & kThingHidden) continue;
    if (!in_view(t, c, &d)) continue;
    if (filter && !filter(t, c)) continue;
    if (!best || d < best_squared) {
      best = c;
      best_squared = d;
    }
  }
  return best;
}

// Candidates are other creatures of the same model's list that follow nobody (leader 0). A model
// beyond the lists never finds a leader.
Thing* creature_find_leader(const Thing* t) {
  if (t->model >= kCreatureLists) return nullptr;
  Thing* best = nullptr;
  int64_t best_squared = 0;
  for (Thing* c = list_head(game_state->creature_lists[t->model]); c != null_thing(); c = list_head(c->next)) {
    int64_t d;
    if (c->leader != 0 || c == t) continue;
    if (!in_view(t, c, &d)) continue;
    if (!best || d < best_squared) {
      best = c;
      best_squared = d;
    }
  }
  return best;
}

// An idle creature never moves or looks for targets; on think turns it only looks for a leader.
void creature_idle(Thing* t, int base) {
  if (creature_react(t, base, creature_take_damage(t))) return;
  if (!creature_think_turn(t)) return;
  if (Thing* leader = creature_find_leader(t)) {
    t->leader = thing_index(leader);
    set_thing_state(t, base + kCreatureFollow);
  }
}

// Wandering moves every turn. On think turns it turns at random, looks for a wizard only when
// alert, and otherwise looks for a leader.
void creature_wander(Thing* t, int base) {
  if (creature_react(t, base, creature_take_damage(t))) return;
  creature_move_step(t);
  if (!creature_think_turn(t)) return;
  creature_random_turn(t);
  if (t->alert_byte != 0) {
    if (Thing* target = creature_find_target(t)) {
      t->target = thing_index(target);
      set_thing_state(t, base + kCreatureAttack);
      return;
    }
  }
  if (Thing* leader = creature_find_leader(t)) {
    t->leader = thing_index(leader);
    set_thing_state(t, base + kCreatureFollow);
  }
}

int creature_attack(Thing* t, int base, CreatureAttackRoutine routine) {
  if (creature_react(t, base, creature_take_damage(t))) return 0;
  creature_move_step(t);
  Thing* target = indexed_thing(t->target);
  // The heading to the target is refreshed only when the low two bits of tick_phase are zero, so
  // one turn in four.
  if ((t->tick_phase & 3) == 0) t->target_heading = heading_to(t->pos, target->pos);
  // A target with negative health or marked for deletion sends the creature back to wandering.
  if (target->health < 0 || (target->flags & kThingDeleteMark)) {
    set_thing_state(t, base + kCreatureWander);
    return 0;
  }
  if (!creature_think_turn(t)) return 0;
  // Exactly at the range is out of reach.
  if (distance_3d(t->pos, target->pos) < uint32_t(params_of(t).sight_range)) return routine(t, target);
  set_thing_state(t, base + kCreatureWander);
  return 0;
}

void creature_follow(Thing* t, int base) {
  if (t->leader == 0) {
    set_thing_state(t, base + kCreatureWander);
    return;
  }
  Thing* leader = indexed_thing(t->leader);
  CreatureOutcome outcome = creature_take_damage(t);
  // A dying follower sends its leader after the follower's last attacker and frees the leader from
  // any leader of its own.
  if (outcome == kOutcomeDying) {
    leader->target = t->last_attacker;
    leader->leader = 0;
    set_thing_state(leader, base + kCreatureAttack);
    set_thing_state(t, base + kCreatureDying);
    return;
  }
  if (outcome == kOutcomeAttacked) {
    // A wizard attacker turns both the leader and the follower on it. Any other attacker just ends
    // the turn.
    if (indexed_thing(t->last_attacker)->thing_class == kClassWizard) {
      for (Thing* x : {leader, t}) {
        x->target = t->last_attacker;
        x->leader = 0;
        set_thing_state(x, base + kCreatureAttack);
      }
    }
    return;
  }
  creature_move_step(t);
  if (!creature_think_turn(t)) return;
  int slot = leader->state - base;
  // When the leader itself follows, the follower skips up to the leader's leader and treats it as
  // wandering.
  if (slot == kCreatureFollow) {
    t->leader = leader->leader;
    leader = indexed_thing(t->leader);
    slot = kCreatureWander;
  }
  if (slot == kCreatureIdle || slot == kCreatureWander) {
    t->target_heading = heading_to(t->pos, leader->pos);
    if (t->model < kCreatureLists) {
      // The first same-model creature of another owner within 256 on both axes makes the follower
      // head directly away from it.
      for (Thing* c = list_head(game_state->creature_lists[t->model]); c != null_thing(); c = list_head(c->next)) {
        if (c->owner == t->owner) continue;
        if (std::abs(wrapped(t->pos.x, c->pos.x)) > kFollowCrowding) continue;
        if (std::abs(wrapped(t->pos.y, c->pos.y)) > kFollowCrowding) continue;
        t->target_heading = heading_to(c->pos, t->pos);
        break;
      }
    }
    // The follower keeps pace with the leader's speed plus the leader's alt_speed.
    t->speed = int16_t(leader->speed + leader->alt_speed);
  } else if (slot == kCreatureAttack) {
    t->target = leader->target;
    t->leader = 0;
    set_thing_state(t, base + kCreatureAttack);
  } else {
    t->leader = 0;
    set_thing_state(t, base + kCreatureWander);
  }
}

void creature_dying(Thing* t, int base) {
  uint16_t next = t->next_segment;
  // Every segment goes straight to dead. The last segment along the chain with a nonzero killer
  // sets the head's killer.
  for (int steps = 0; next != 0 && next < kThingSlots && steps < kThingSlots; ++steps) {
    Thing* s = thing_at(next);
    set_thing_state(s, base + kCreatureDead);
    if (s->killer != 0) t->killer = s->killer;
    next = s->next_segment;
  }
  Thing* k = indexed_thing(t->killer);
  // A creature is wild when it owns itself, that is, its owner is its own index.
  bool wild = t->owner == int16_t(thing_index(t));
  bool counted = t->model != 9 && t->model != 12 && t->model != 13 && t->model != 14 && t->model != 15;
  // A kill is counted only for a human wizard killing a wild creature whose model is not 9, 12,
  // 13, 14 or 15.
  if (k->thing_class == kClassWizard && k->model == kHumanWizardModel && wild && counted) {
    if (WizardControl* c = k->control.get()) c->creatures_killed = c->creatures_killed + 1;
  }
  set_thing_state(t, base + kCreatureDead);
}

void creature_dead(Thing* t, int) {
  // The corpse acts only when the low three bits of tick_phase are zero.
  if ((t->tick_phase & 7) != 0) return;
  // In the first demo the mana is forced to 5000, so every corpse there drops a mana ball.
  if (game_state->flags1 & kFlags1FirstDemo) t->mana = 5000;
  if (t->mana > 0) mana_ball_drop(t);
  if (Thing* e = thing_create(t->pos, kClassEffect, kClassEffectExplosionModel)) e->owner = t->owner;
  mark_thing_for_deletion(t);
}

void creature_segment_follow(Thing* t) {
  Thing* f = indexed_thing(t->leader);
  // When the thing ahead is no longer a creature, the segment is marked for deletion but is still
  // placed this turn.
  if (!is_creature(f)) mark_thing_for_deletion(t);
  t->heading = heading_to(t->pos, f->pos);
  t->pitch = int16_t(pitch_to(t->pos, f->pos));
  Position p = f->pos;
  // The segment is placed segment_spacing behind the thing ahead, on the line from itself to it.
  move_by_angles(&p, t->heading, uint16_t(t->pitch), int16_t(-t->segment_spacing));
  move_thing(t, p);
  // The hit lowers the segment's own health and records last_attacker, which the head's damage
  // intake then folds in.
  take_pending_hit(t);
}

void creature_unused_state(Thing*) {}

int shoot_fireball(Thing* c, Thing* target) {
  return launch_guided(c, target, kMissileFireball, 0, 6, 500) != nullptr;
}

int shoot_arrow(Thing* c, Thing* target) { return shoot_arrow_with(c, target, DRAW_SCALED_ARROW, 250); }

// A creature with an owning wizard shoots 600 damage, and one without shoots 400.
int shoot_flame_arrow(Thing* c, Thing* target) {
  return shoot_arrow_with(c, target, DRAW_SCALED_FLAME_ARROW, c->owning_wizard != 0 ? 600 : 400);
}

int throw_rock(Thing* c, Thing* target) { return launch_guided(c, target, kMissileRock, 0, 6, 780) != nullptr; }

int shoot_lightning(Thing* c, Thing* target) {
  Thing* m = launch_guided(c, target, kMissileLightning, 23, 6, 4000);
  if (!m) return 0;
  // The hit class and model come from the target, replacing the ones launch_missile copied from
  // the creature.
  m->hit_class = target->thing_class;
  m->hit_model = target->model;
  return 1;
}

int creature_bite(Thing* c, Thing* target) {
  if (distance_3d(c->pos, target->pos) >= uint32_t(kBiteReach)) return 0;
  // A bite launches no missile; the creature's damage is queued on the target as a pending hit of
  // type 0.
  add_pending_damage(c, target, 0, uint16_t(c->damage));
  return 1;
}

CrabVolleyPick crab_volley_pick(Thing* crab) {
  // The product and the quotient in 64 bits; a crab without a mana total
  // (none is made so) fires single fireballs instead of dividing by zero.
  int64_t total = crab->mana_total;
  // n is mana times 7 over total; mana 300 of 700 gives 3.
  uint16_t n = total != 0 ? uint16_t(int64_t(crab->mana) * 7 / total) : 0;
  CrabVolleyPick v{0, n};
  // pick is uniform over 0..n-1: with n 3, a random % 300 lies in 0..299, and dividing by 100
  // gives 0..2.
  if (n > 0) v.pick = (thing_random(crab) % (uint32_t(n) * 100)) / 100;
  // count is n clamped to 1..5, so an empty crab still fires one.
  if (v.count < 1) v.count = 1;
  if (v.count > 5) v.count = 5;
  return v;
}

int crab_volley(Thing* c, Thing* target) {
  CrabVolleyPick v = crab_volley_pick(c);
  // pick exceeds 6 only when n exceeds 7, which needs mana above the total.
  if (v.pick > 6) return 0;
  Thing* last = nullptr;
  if (v.pick == 0) {
    // Each extra missile uses the next lower params row, starting at 6.
    for (int i = 0; i < v.count; ++i) last = launch_guided(c, target, kMissileFireball, 0, 6 - i, 400);
  } else if (v.pick <= 2) {
    // Lightning starts at i 1 and fires count-1 bolts, so a count of 1 fires none and the volley
    // returns 0.
    for (int i = 1; i < v.count; ++i) last = launch_guided(c, target, kMissileLightning, 23, 6 - i, 800);
  } else {
    last = launch_guided(c, target, kMissileHeavy, 17, 3, 8000);
  }
  // The result reflects only the last missile launched.
  return last != nullptr;
}

Thing* creature_create(const Position& pos, const CreatureSpec& spec) {
  Thing* t = thing_alloc();
  if (!t) return nullptr;
  t->thing_class = kClassCreature;
  t->model = spec.model;
  t->state = spec.start_state;
  t->cruise_speed() = spec.cruise_speed;
  t->alt_speed = spec.alt_speed;
  t->speed = spec.speed;
  t->max_health = spec.max_health;
  t->mana = spec.mana;
  // mana_total records the starting mana, which crab volleys divide by.
  t->mana_total = spec.mana;
  if (spec.damage != 0) t->damage = spec.damage;
  int16_t heading = 0;
  // A random heading is shifted down by one, so a zero draw gives -1. The 2098 form spans
  // -1..2096, and the default heading is 0.
  if (spec.heading == CreatureHeading::kRandom) heading = int16_t((thing_random(t) & kAngleMask) - 1);
  else if (spec.heading == CreatureHeading::kRandom2098) heading = int16_t(thing_random(t) % 2098 - 1);
  t->heading = uint16_t(heading);
  t->target_heading = uint16_t(heading);
  // Pitch starts equal to the heading value, and target_pitch starts at 0.
  t->pitch = heading;
  t->target_pitch = 0;
  t->damage_mask = 1;
  t->counter = int16_t(thing_index(t) % 100);
  // The birth counter is per model (modulo the list count) and wraps at 256. Each creation takes
  // the current count as its tick_phase, which staggers think turns.
  uint8_t& births = world->creature_births[spec.model % kCreatureLists];
  t->tick_phase = births;
  births = uint8_t(births + 1);
  t->params = model_params_row(spec.params_record);
  int interval = params_of(t).think_interval;
  t->alert_byte = spec.alert != 0 ? spec.alert
                                  : uint8_t(interval > 0 ? interval - t->tick_phase % interval + 4 : 4);
  t->hit_class = 3;
  link_thing_to_cell(t, pos);
  thing_full_health(t);
  thing_set_animation(t, spec.animation);
  // A spec without an animation box gets a fixed 128 by 128 size.
  if (!spec.animation_box) set_thing_size(t, 128, 128);
  return t;
}

void creature_add_segments(Thing* head, int n, const uint16_t* body_rows, int head_share, int segment_share,
                           int spacing_scale) {
  // The head's starting mana is split among head and segments; full 1000 with head share 4 and
  // segment share 8 gives the head 250 and each segment 125.
  int32_t full = head->mana;
  head->mana_total = full;
  head->segment_spacing = 96;
  Thing* previous = head;
  for (int i = 0; i < n; ++i) {
    Thing* s = thing_alloc();
    // A failed allocation ends the chain early, but the head's mana is still divided as if every
    // segment existed.
    if (!s) break;
    uint16_t self = thing_index(s);
    // Each segment is a bytewise copy of the head, so it shares model, owner, params and
    // mana_total. The fields below are then reset for the segment.
    std::memcpy(static_cast<void*>(s), head, sizeof(Thing));
    s->flags &= ~kThingInCell;  // the copy is in no chain yet
    s->leader = thing_index(previous);
    previous->next_segment = self;
    s->next_segment = 0;
    // Each segment leads back to the one before it and is linked as its next_segment; the newest
    // segment ends the chain with 0.
    s->state = kCreatureSegmentState;
    s->tick_phase = uint8_t(i);
    thing_set_animation(s, body_rows[i]);
    // Spacing is set after the animation, so it uses the half width of the segment's own body row.
    // body_rows needs at least n entries.
    s->segment_spacing = int16_t(s->half_width * spacing_scale);
    s->mana = full / segment_share;
    link_thing_to_cell(s, head->pos);
    thing_full_health(s);
    previous = s;
  }
  head->mana = full / head_share;
}

void cheat_kill_all_creatures() {
  for (const auto& list : game_state->creature_lists) {
    // Only health is set. Each creature's own routines turn it to dying when their damage intake
    // next runs.
    for (Thing* c = list_head(list); c != null_thing(); c = list_head(c->next)) c->health = -1;
  }
}

}  // namespace flight
