// A castle stores its owner's mana, grows and shrinks a level at a time,
// spills what it cannot hold as mana balls and keeps the balloons that bring
// them home and the archers that guard it. recount_mana adds up, every turn,
// what each wizard owns.
#include "flight/core/castles.h"

#include <algorithm>

#include "flight/core/animation_table.h"
#include "flight/core/buildings.h"
#include "flight/core/effects.h"
#include "flight/core/geometry.h"
#include "flight/core/sound_ids.h"
#include "flight/core/sound_requests.h"
#include "flight/core/spells.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world_queries.h"

namespace flight {

// Indexed by castle level 0-7; castle_level_row gives nullptr outside that range, and callers then
// skip the row or use zeros.
const CastleLevelRow castle_levels[kCastleLevels] = {
    {0, 5000, 0, 0},
    {20000, 10000, 1, 0},
    {40000, 20000, 1, 0},
    {40000, 40000, 1, 4},
    {60000, 80000, 2, 6},
    {60000, 160000, 2, 14},
    {80000, 320000, 3, 18},
    {80000, 30000000, 3, 34},
};

const CastleLevelRow* castle_level_row(int level) {
  return level >= 0 && level < kCastleLevels ? &castle_levels[level] : nullptr;
}

namespace {

constexpr int kStanding = 4;
constexpr int kBuilding = 5;
constexpr int kDestroyed = 6;
constexpr int kBalloonIdle = 7;
constexpr int kBalloonWorking = 9;

constexpr int kEffectDismantler = 41;
constexpr int kEffectBuilder = 42;
constexpr int kCreatureGuardArcher = 15;
constexpr int kGuardArcherDead = 95;
constexpr int kParamsBalloon = 9;

// Set on a mana ball while a balloon within 1024 claims it, and cleared when the ball is out of
// that range.
constexpr uint32_t kBallCarried = 0x40;           // a mana ball rising to its balloon
constexpr uint32_t kBuilderClearsCells = 0x10000;  // a raising builder clears the things in its way

constexpr int kGuardCooldown = 16;
constexpr int kRebuildAfterLowering = 5;

// Mana sums wrap as the 32-bit fields do, without overflowing a signed add.
int32_t wrap_add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
// For example, wrap_sub(INT32_MIN, 1) gives INT32_MAX.
int32_t wrap_sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// Index 0 means "none" throughout, so it maps to nullptr like any index out of range.
Thing* slot_or_null(uint32_t index) { return index != 0 && index < kThingSlots ? thing_at(int(index)) : nullptr; }

WizardControl* owner_control(const Thing* t) {
  Thing* w = owner_wizard(t);
  return w ? w->control.get() : nullptr;
}

// The slot is checked to really hold a castle spell thing, since the index may be stale.
Thing* castle_spell_of(const Thing* w) {
  if (!w) return nullptr;
  Thing* s = slot_or_null(uint16_t(w->control->spell_by_model[kSpellCastle]));
  return s && s->thing_class == kClassSpell && s->model == kSpellCastle ? s : nullptr;
}

// Falls back to player 0 when the castle has no owning wizard.
int player_index_of_owner(const Thing* t) {
  const WizardControl* c = owner_control(t);
  return c ? int(c->player_index) : 0;
}

void sound_at(const Thing* t, int id) { sound_requests.play_sound_at(thing_index(t), -1, id); }

void on_ground(Thing* t) { t->pos.z = int16_t(ground_height_at(t->pos)); }

// Set from the level row by apply_castle_values.
int32_t capacity_of(const Thing* castle) { return castle->mana_total; }

int32_t effect_mana_of_owner(const Thing* castle) {
  const WizardControl* c = owner_control(castle);
  return c ? int32_t(c->effect_mana) : 0;
}

// The builder or dismantler of the castle, at its base corner.
Thing* create_castle_worker(Thing* k, int model) {
  // building_kind is set to the castle level, so the worker's footprint_of reads that level's plan
  // row.
  Thing* b = thing_create(k->aim, kClassEffect, model);
  if (!b) return nullptr;
  b->linked_thing = thing_index(k);
  b->owner = k->owner;
  b->building_kind() = uint8_t(k->castle_level());
  return b;
}

// Takes at most one ball per call: the first overlapping ball of the castle's owner.
void take_overlapping_ball(Thing* k) {
  for (Thing* b = game_state->mana_ball_list.get(); b && b != null_thing(); b = b->next.get()) {
    if (b->thing_class != kClassEffect || b->model != kManaBallModel) continue;
    if (b->owning_wizard != uint16_t(k->owner) || !things_overlap(k, b)) continue;
    k->mana = wrap_add(k->mana, b->mana);
    mark_thing_for_deletion(b);
    return;
  }
}

void move_balloon(Thing* b, Position* p) { move_by_angles(p, b->heading, uint16_t(b->pitch), b->speed); }

const ModelParams& balloon_params(const Thing* b) {
  const ModelParams* m = b->params.get();
  return m ? *m : *model_params_row(kParamsBalloon);
}

void drop_balloon(Thing* b) {
  mana_ball_drop(b);
  mark_thing_for_deletion(b);
}

void keep_balloons(Thing* k, WizardControl& c, int count) {
  null_thing()->target = 0;  // so that an empty slot excludes no ball
  // The sum is widened to 64 bits. When the castle's mana plus the owner's effect mana reaches
  // capacity, every balloon is sent home.
  bool full = int64_t(k->mana) + c.effect_mana >= capacity_of(k);
  // An empty slot gets a new balloon in the player's colour, and a destroyed one is dropped. A
  // working balloon with room is sent, on every count-th tick, to the nearest own ball that
  // neither of the other two slots is targeting.
  for (int i = 0; i < count; ++i) {
    Thing* b = slot_or_null(c.balloons[i]);
    if (!b) {
      c.balloons[i] = 0;
      b = thing_create(k->pos, kClassWizard, kBalloonModel);
      if (!b) continue;
      b->owner = k->owner;
      b->animation = uint16_t(b->animation + c.player_index);
      b->owning_wizard = uint16_t(k->owner);
      c.balloons[i] = thing_index(b);
      b->state = kBalloonWorking;
    } else if (b->health < 0) {
      drop_balloon(b);
      c.balloons[i] = 0;
    } else if (full) {
      b->target = thing_index(k);
    } else if (k->tick_phase % count == 0 && b->state == kBalloonWorking) {
      b->target = thing_index(k);
      if (b->mana < b->mana_total) {
        auto target_of = [&](int slot) {
          Thing* other = slot_or_null(c.balloons[slot]);
          return other ? uint16_t(other->target) : uint16_t(0);
        };
        if (Thing* ball = nearest_mana_ball(b, target_of((i + 2) % 3), target_of((i + 1) % 3)))
          b->target = thing_index(ball);
      }
    }
  }
  // Balloons beyond the level's count are dropped, for example after the castle is lowered.
  for (int i = count; i < 3; ++i) {
    if (Thing* b = slot_or_null(c.balloons[i])) drop_balloon(b);
    c.balloons[i] = 0;
  }
}

void keep_guards(Thing* k, WizardControl& c, int count) {
  // Replacements come at most every 16 turns. A guard that is gone, has changed class or model, or
  // has reached its dead state clears its slot and restarts the cooldown. A new guard is placed
  // 128 and 640 units off the castle on x and y, standing on the ground.
  if (k->guard_cooldown() > 0) k->guard_cooldown() = int16_t(k->guard_cooldown() - 1);
  for (int j = 0; j < count; ++j) {
    if (c.guards[j] != 0) {
      Thing* a = slot_or_null(c.guards[j]);
      if (!a || a->thing_class != kClassCreature || a->model != kCreatureGuardArcher || a->state == kGuardArcherDead) {
        c.guards[j] = 0;
        k->guard_cooldown() = kGuardCooldown;
      }
    }
    if (c.guards[j] != 0 || k->guard_cooldown() != 0) continue;
    Thing* a = thing_create(k->pos, kClassCreature, kCreatureGuardArcher);
    if (!a) continue;
    k->guard_cooldown() = kGuardCooldown;
    a->owner = k->owner;
    a->owning_wizard = uint16_t(k->owner);
    a->heading = 512;
    a->target_heading = 512;
    Position p = k->pos;
    p.x = uint16_t(p.x + 128);
    p.y = uint16_t(p.y + 640);
    p.z = int16_t(ground_height_at(p));
    move_thing(a, p);
    c.guards[j] = thing_index(a);
  }
}

}  // namespace

Thing* owner_wizard(const Thing* t) {
  // The owner must be a wizard-class thing with model up to the computer wizard model and its own
  // control record; otherwise nullptr.
  Thing* w = t->owner > 0 && t->owner < kThingSlots ? thing_at(t->owner) : nullptr;
  if (!w || w->thing_class != kClassWizard || w->model > kComputerWizardModel) return nullptr;
  return own_control(w) ? w : nullptr;
}

// --- creators ---------------------------------------------------------------------

Thing* create_castle(const Position& p) {
  Thing* k = thing_alloc();
  if (!k) return nullptr;
  k->state = kBuilding;
  k->thing_class = kClassWizard;
  k->model = kCastleModel;
  k->max_health = 40000;
  k->castle_level() = 0;
  k->damage_mask = 33;
  // Castles stand on the corners of one colour of the map's checkerboard.
  int cx = uint16_t(p.x) >> 8, cy = uint16_t(p.y) >> 8;
  // Cell (3, 4) has an odd sum and moves to (4, 4).
  if ((cx + cy) & 1) cx += 1;
  Position base;
  base.x = uint16_t(cx * 256);
  base.y = uint16_t(cy * 256);
  base.z = int16_t(ground_height_at(p));
  k->aim = base;
  link_thing_to_cell(k, base);
  k->health = k->max_health;
  thing_set_animation(k, DRAW_SCALED_FLAG_01);
  return k;
}

Thing* create_balloon(const Position& p) {
  Thing* b = thing_alloc();
  if (!b) return nullptr;
  b->state = kBalloonIdle;
  b->thing_class = kClassWizard;
  b->model = kBalloonModel;
  b->max_health = 10000;
  b->speed = 48;
  b->mana_total = 10000;
  b->mana = 0;
  b->damage_mask = 1;
  b->params = model_params_row(kParamsBalloon);
  link_thing_to_cell(b, p);
  b->health = b->max_health;
  thing_set_animation(b, DRAW_SCALED_BALLOON_01);
  return b;
}

// --- values by level --------------------------------------------------------------

void apply_castle_values(Thing* k, Thing* s, int32_t max_health, int32_t capacity) {
  // A max_health of 0 keeps the old maximum.
  if (max_health != 0) {
    k->max_health = max_health;
    int64_t health = k->health;
    // A castle lowered by a hit keeps some of the blow.
    k->health = health < 0 ? int32_t(max_health - std::min<int64_t>(-health, max_health / 2)) : max_health;
  }
  if (s) {
    s->mana_total = capacity;
    // The spell's per-turn share is the capacity divided by its duration, or 0 when the duration
    // is 0.
    s->mana = s->duration != 0 ? capacity / s->duration : 0;
  }
  k->mana_total = capacity;
}

void castle_capacity(Thing* k) {
  const CastleLevelRow* row = castle_level_row(k->castle_level());
  if (!row) return;
  Thing* w = owner_wizard(k);
  // The spell is changed only while the wizard is in state 0 or 1.
  Thing* s = w && (w->state == 0 || w->state == 1) ? castle_spell_of(w) : nullptr;
  apply_castle_values(k, s, row->max_health, row->capacity);
}

void set_castle_spell_cost(Thing* k) {
  Thing* w = owner_wizard(k);
  Thing* s = w && (w->state == 0 || w->state == 1) ? castle_spell_of(w) : nullptr;
  if (!s) return;
  const CastleLevelRow* row = castle_level_row(k->castle_level());
  int32_t cost = row ? row->capacity : 0;
  s->mana_total = cost;
  s->mana = s->duration != 0 ? cost / s->duration : 0;
}

void set_castle_spell_busy(Thing* k, int busy) {
  Thing* s = castle_spell_of(owner_wizard(k));
  if (!s) return;
  // A countdown of duration - 1 marks the spell busy, and 0 frees it.
  s->countdown = busy ? int16_t(s->duration - 1) : int16_t(0);
}

// --- the castle's turns ---------------------------------------------------------

int castle_take_hits(Thing* k) {
  // Returns 0 when there was no hit, 1 when a hit was survived and 2 when the castle is destroyed.
  if (k->health < 0) return 2;
  int result = 0;
  PendingDamage& hit = k->pending_damage[0];
  if (hit.owner != 0) {
    k->health = wrap_sub(k->health, hit.amount);
    if (k->health < 0) {
      k->killer = uint16_t(hit.owner);
      hit.owner = 0;
      return 2;
    }
    hit.amount = 0;
    hit.owner = 0;
    if (WizardControl* c = owner_control(k)) c->castle_hit_flash = 4;
    result = 1;
  }
  PendingDamage& grow = k->pending_damage[5];
  // A grow request counts only from the owner and below level 7, and it is cleared either way.
  if (grow.owner != 0 && grow.owner == k->owner && k->castle_level() < 7) k->flags |= kCastleGrowRequested;
  grow.owner = 0;
  return result;
}

void castle_standing_state(Thing* k) {
  int16_t countdown = k->rebuild_countdown();
  if (countdown == 0) {
    if (castle_take_hits(k) == 2) {
      k->state = kDestroyed;
    } else if (k->flags & kCastleGrowRequested) {
      k->build_phase() = 0;
      k->state = kBuilding;
    }
    on_ground(k);
    k->owning_wizard = uint16_t(k->owner);
    // Spilling, upkeep and picking up balls run on every other tick only.
    if (k->tick_phase % 2 == 0) {
      castle_spill_mana(k);
      set_building_box(k, k->castle_level());
      castle_upkeep(k);
      if (k->mana < capacity_of(k)) take_overlapping_ball(k);
    }
  } else if (countdown == 1) {
    k->state = kBuilding;
    k->build_phase() = 3;
    k->rebuild_countdown() = 0;
  } else if (countdown > 1) {
    k->rebuild_countdown() = int16_t(countdown - 1);
    set_castle_spell_busy(k, 1);
    on_ground(k);
  }
}

void castle_building_state(Thing* k) {
  // Phase 0 tries to grow. Phases 1, 4 and 6 wait for the worker, which sets 2. Phase 2 stands the
  // castle again, phase 3 sends a builder and phase 5 a dismantler. When no worker can be created,
  // the phase stays and the next turn retries.
  switch (k->build_phase()) {
    case 0:
      clear_effects_for_castle(k);
      // The top level has no next one to grow into.
      if (k->castle_level() >= kCastleLevels - 1 || (k->castle_level() != 0 && !castle_can_grow(k))) {
        k->build_phase() = 2;
        k->flags &= ~kCastleGrowRequested;
        break;
      }
      // The flag keeps the player offset from being added to the animation twice.
      if (!(k->flags & kCastleFlagColoured)) {
        k->animation = uint16_t(k->animation + player_index_of_owner(k));
        k->flags |= kCastleFlagColoured;
      }
      castle_raise_level(k);
      break;
    case 1:
    case 4:
    case 6:
      on_ground(k);  // the builder or dismantler hands the castle back
      break;
    case 2:
      k->state = kStanding;
      set_castle_spell_busy(k, 0);
      k->build_phase() = 0;
      break;
    case 3:
      set_castle_spell_busy(k, 1);
      if (create_castle_worker(k, kEffectBuilder)) k->build_phase() = 4;
      break;
    case 5:
      set_castle_spell_busy(k, 1);
      on_ground(k);
      if (create_castle_worker(k, kEffectDismantler)) k->build_phase() = 6;
      break;
    default:
      break;
  }
}

void castle_raise_level(Thing* k) {
  Thing* b = thing_create(k->aim, kClassEffect, kEffectBuilder);
  if (!b) return;  // no free thing: the next turn tries again
  sound_at(k, kSoundRumble);
  k->flags &= ~kCastleGrowRequested;
  // The level goes up before castle_capacity runs, so the new row's health and capacity apply.
  k->castle_level() = int16_t(k->castle_level() + 1);
  k->state = kBuilding;
  k->build_phase() = 4;
  set_building_box(k, k->castle_level());
  castle_capacity(k);
  if (WizardControl* c = owner_control(k)) {
    c->castle = thing_index(k);
    c->castle_level_note = k->castle_level();
  }
  b->linked_thing = thing_index(k);
  b->owner = k->owner;
  b->building_kind() = uint8_t(k->castle_level());
  b->click_only = 0;  // a quick finish
  // The raising builder kills the things in the cells it shapes.
  b->flags |= kBuilderClearsCells;
}

void castle_destroyed_state(Thing* k) {
  if (thing_slots_free() <= 0) {
    // The next castle_take_hits returns 2 again, so the castle is destroyed again next turn.
    k->state = kStanding;  // its health still below 0, it comes back next turn
    return;
  }
  castle_lower_level(k);
  k->state = kStanding;
  castle_spill_mana(k);
  castle_upkeep(k);
  k->build_phase() = 0;
  // The standing state counts 5 down to 1 over four turns and then sends a builder.
  k->rebuild_countdown() = kRebuildAfterLowering;
}

void castle_lower_level(Thing* k) {
  if (k->castle_level() > 0) {
    int32_t capacity = capacity_of(k);
    // Capacity is cut by 10% for the spill only: at 80000 the limit becomes 72000, so a castle
    // holding 75000 spills its excess of 3000.
    k->mana_total = int32_t(capacity - int64_t(capacity) * 10 / 100);
    castle_spill_mana(k);
    k->mana_total = capacity;
    sound_at(k, kSoundCrash);
    // A temporary thing carries the level's plan into collapse_footprint; its phase_counter of 0
    // lets no occupants out.
    Thing walls{};
    walls.pos = k->aim;
    walls.building_kind() = uint8_t(k->castle_level());
    walls.phase_counter() = 0;  // nobody comes out of a castle's walls
    walls.owner = k->owner;
    walls.linked_thing = thing_index(k);
    collapse_footprint(&walls);
    k->castle_level() = int16_t(k->castle_level() - 1);
    set_building_box(k, k->castle_level());
    castle_capacity(k);
    set_castle_spell_busy(k, 1);
  }
  // A castle at level 0 is deleted, and the owner's record no longer names a castle.
  if (k->castle_level() == 0) {
    set_castle_spell_busy(k, 0);
    if (WizardControl* c = owner_control(k)) c->castle = 0;
    mark_thing_for_deletion(k);
  }
}

void castle_spill_mana(Thing* k) {
  int64_t mana = k->mana, capacity = capacity_of(k);
  int64_t excess = 0;
  // Fullness counts the owner's effect mana, but the excess counts the castle's own mana only.
  // With capacity 10000, mana 9000 and effect mana 2000, the sum is over capacity but the excess
  // is -1000, so nothing spills.
  if (k->castle_level() == 0) excess = mana;
  else if (mana + effect_mana_of_owner(k) > capacity) excess = mana - capacity;
  if (excess <= 0) return;
  // One ball per 1000 of excess, clamped to 1-32 and to the free slots. When no slot is free, the
  // free list is rebuilt and 8 balls are tried.
  int64_t n = excess / 1000;
  int64_t f = thing_slots_free();
  if (f <= 0) {
    rebuild_free_things();
    world->recycle_top = -1;
    f = thing_slots_free();
    n = 8;
    if (f <= 0) return;
  }
  n = std::clamp<int64_t>(n, 1, 32);
  f = std::clamp<int64_t>(f, 0, n);
  // Balls share the excess evenly, and any remainder under f stays in the castle: 5703 over 5
  // balls gives 1140 each, and 3 stays.
  int64_t m = excess / f;
  for (int64_t i = 0; i < f; ++i) {
    Thing* ball = thing_create(k->pos, kClassEffect, kManaBallModel);
    if (!ball) continue;  // its mana stays in the castle
    ball->mana = int32_t(m);
    ball->owning_wizard = uint16_t(k->owner);
    ball->aim = Position{};
    ball->thing_seed = seed_step(ball->thing_seed);
    // Balls get a speed of 16-63 and a lift that shrinks with the castle's height above ground:
    // 256 above gives (1024 - 256) / 8 = 96.
    ball->speed = int16_t(16 + ball->thing_seed % 48);
    ball->vertical_speed = int16_t((1024 - (k->pos.z - ground_height_at(k->pos))) / 8);
    k->thing_seed = seed_step(k->thing_seed);
    // The ball lands 3840-8959 units away in a random heading.
    int16_t distance = int16_t(3840 + k->thing_seed % 5120);
    k->thing_seed = seed_step(k->thing_seed);
    uint16_t heading = uint16_t(k->thing_seed & kAngleMask);
    Position p = k->pos;
    move_by_angles(&p, heading, 0, distance);
    move_thing(ball, p);
    k->mana = int32_t(k->mana - m);
    excess -= m;
    if (excess < m) m = excess;
  }
}

void castle_upkeep(Thing* k) {
  WizardControl* c = owner_control(k);
  if (!c) return;  // the balloons and guards are kept in the owner's record
  const CastleLevelRow* row = castle_level_row(k->castle_level());
  // With no row, both counts are 0, so every balloon is dropped.
  keep_balloons(k, *c, row ? row->balloons : 0);
  keep_guards(k, *c, row ? row->guards : 0);
}

// Skips the two given indexes so that balloons do not chase the same ball; on a tie, the first
// ball found wins.
Thing* nearest_mana_ball(const Thing* b, uint16_t x, uint16_t y) {
  Thing* best = nullptr;
  uint32_t best_distance = 0;
  for (Thing* t = game_state->mana_ball_list.get(); t && t != null_thing(); t = t->next.get()) {
    if (t->model != kManaBallModel || t->owning_wizard != uint16_t(b->owner)) continue;
    uint16_t index = thing_index(t);
    if (index == x || index == y) continue;
    uint32_t d = distance_3d_squared(b->pos, t->pos);
    if (!best || d < best_distance) {
      best = t;
      best_distance = d;
    }
  }
  return best;
}

// --- balloons ----------------------------------------------------------------------

void balloon_idle_state(Thing*) {}

int balloon_take_hits(Thing* b) {
  if (b->health < 0) return 2;
  PendingDamage& hit = b->pending_damage[0];
  if (hit.owner == 0) return 0;
  b->health = wrap_sub(b->health, hit.amount);
  if (WizardControl* c = owner_control(b)) c->balloon_hit_flash = 4;
  if (b->health < 0) {
    b->killer = uint16_t(hit.owner);
    return 2;
  }
  hit.owner = 0;
  return 1;
}

void balloon_state(Thing* b) {
  // A balloon with no target only takes hits and stays where it is.
  Thing* t = slot_or_null(b->target);
  if (!t) {
    balloon_take_hits(b);
    return;
  }
  Position p = b->pos;
  b->heading = heading_to(b->pos, t->pos);
  const ModelParams& params = balloon_params(b);
  if (t->thing_class == kClassEffect) {
    if (t->owning_wizard == uint16_t(b->owner)) {
      int64_t d = distance_2d(p, t->pos);
      // Within 1024 the balloon claims its own ball. On overlap it takes the ball's mana, is
      // healed and drops the target. A ball beyond that range is released for other balloons.
      if (d <= 1024) {
        t->target = thing_index(b);
        t->flags |= kBallCarried;
        if (things_overlap(b, t)) {
          b->mana = wrap_add(b->mana, t->mana);
          b->target = 0;
          b->owning_wizard = t->owning_wizard;
          b->health = b->max_health;
          mark_thing_for_deletion(t);
        }
      } else {
        t->flags &= ~kBallCarried;
      }
      if (d <= b->speed) {
        p.x = t->pos.x;
        p.y = t->pos.y;
      } else {
        move_balloon(b, &p);
      }
    }
  } else if (t->thing_class == kClassWizard) {
    int64_t d = distance_2d(p, t->pos);
    // The unloading range is speed * castle level, so speed 48 at level 3 gives 144, and a level-0
    // castle is never unloaded at.
    if (d <= int64_t(b->speed) * t->castle_level()) {
      // Unloads only when low over the castle.
      if (p.z <= ground_height_at(p) + params.min_height && t->castle_level() > 0) {
        p.x = t->pos.x;
        p.y = t->pos.y;
        t->mana = wrap_add(t->mana, b->mana);
        b->mana = 0;
        b->owning_wizard = uint16_t(b->owner);
        b->health = b->max_health;
      }
    } else {
      move_balloon(b, &p);
    }
  } else {
    move_balloon(b, &p);
  }
  // The height is clamped after every move, before the new position is stored.
  keep_above_ground(&p, ground_height_at(p), params.min_height, params.max_height, params.sink_rate);
  move_thing(b, p);
  balloon_take_hits(b);
}

// --- the mana count --------------------------------------------------------------

Thing* credit_mana_to_owner(const Thing* t) {
  // level_mana totals everything counted. The owner gets the mana too when owning_wizard names a
  // live slot.
  game_state->level_mana = wrap_add(game_state->level_mana, t->mana);
  Thing* w = slot_or_null(t->owning_wizard);
  if (!w) return nullptr;
  w->mana_total = wrap_add(w->mana_total, t->mana);
  return w;
}

void recount_mana(Thing* local) {
  int players = std::min<int>(world->player_count, 8);
  for (int j = 0; j < players; ++j) {
    PlayerRecord& p = world->players[j];
    // Each wizard's total starts again from its base mana every turn, so only what is counted now
    // remains.
    if (Thing* w = slot_or_null(p.wizard)) w->mana_total = p.wizard_control.base_mana;
    p.wizard_control.effect_mana = 0;
  }
  const WizardControl* lc = local->control.get();
  game_state->level_mana = lc ? int32_t(lc->base_mana) : 0;
  for (int i = 1; i < kThingSlots; ++i) {
    const Thing* t = thing_at(i);
    // Castles, balloons, creatures and mana balls count only toward their owner's total.
    // Building-model effects also add to the owner's effect_mana, which castle_spill_mana and
    // keep_balloons add to castle mana when judging fullness.
    bool counted = (t->thing_class == kClassWizard && (t->model == kCastleModel || t->model == kBalloonModel)) ||
                   t->thing_class == kClassCreature ||
                   (t->thing_class == kClassEffect && t->model == kManaBallModel);
    if (counted) {
      credit_mana_to_owner(t);
    } else if (t->thing_class == kClassEffect && t->model == kBuildingModel) {
      Thing* w = credit_mana_to_owner(t);
      if (WizardControl* c = own_control(w)) c->effect_mana = wrap_add(c->effect_mana, t->mana);
    }
  }
}

}  // namespace flight
