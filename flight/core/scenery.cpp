/*
 * Creates the scenery things (trees, stones, a dolmen, a bad stone and two houses) and runs their
 * per-turn state handlers. Each creator takes a thing slot, links the thing into its cell, sets
 * its animation and gives it full health, and the handlers keep it at ground height each turn. A
 * tree goes from standing to burning to burnt: standing takes its pending hit and catches fire
 * below 0 health, and burning loses one health a turn. A tree whose cell turns to water leaves a
 * splash and is marked for deletion. The dolmen sets fast regeneration on every living player
 * wizard that overlaps it.
 */
#include "flight/core/scenery.h"

#include "flight/core/animation_table.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world_queries.h"

namespace flight {

namespace {

// The same bit as the wizard's fast-regeneration flag, which the dolmen sets on wizards.
constexpr uint32_t kFastRegeneration = 0x1000;
constexpr uint32_t kWaterClass = 0x1;
constexpr int kSplashModel = 5;
constexpr int kFireModel = 6;
constexpr int32_t kBurntBelow = 60;

Thing* new_scenery(int model, int state) {
  Thing* t = thing_alloc();
  if (!t) return nullptr;
  t->thing_class = kClassScenery;
  t->model = uint8_t(model);
  t->state = int8_t(state);
  // The counter starts at the slot index modulo 11, so the thing in slot 25 starts at 3.
  t->counter = int16_t(thing_index(t) % 11);
  return t;
}

Thing* place_scenery(Thing* t, const Position& pos, uint16_t animation) {
  link_thing_to_cell(t, pos);
  thing_set_animation(t, animation);
  thing_full_health(t);
  return t;
}

Thing* create_scenery(const Position& pos, int model, int state, uint16_t animation) {
  Thing* t = new_scenery(model, state);
  return t ? place_scenery(t, pos, animation) : nullptr;
}

void follow_ground(Thing* t) { t->pos.z = int16_t(ground_height_at(t->pos)); }

// Trees also go under when their cell turns to water.
void tree_follow_ground(Thing* t) {
  follow_ground(t);
  if (terrain_class_bits(t->pos) != kWaterClass) return;
  if (Thing* splash = thing_create(t->pos, kClassEffect, kSplashModel)) splash->owner = t->owner;
  mark_thing_for_deletion(t);
}

// The owner of the thing that dealt the damage; a source beyond the slots
// (a record read back from a snapshot) credits no one.
int16_t owner_of_attacker(int16_t attacker) {
  uint16_t a = uint16_t(attacker);
  return a < kThingSlots ? int16_t(thing_at(a)->owner) : int16_t(0);
}

void catch_fire(Thing* tree, int16_t attacker) {
  Thing* fire = thing_create(tree->pos, kClassEffect, kFireModel);
  if (!fire) return;  // stays below 0 health: the next hit tries again
  fire->owner = owner_of_attacker(attacker);
  fire->vertical_speed = int16_t(tree->half_height * 3 / 4);
  tree->thing_seed = seed_step(tree->thing_seed);
  // The tree and its fire get 130 to 189 health; seed % 60 = 10 gives 140, and burning drops it
  // below 60 after 81 turns.
  int32_t burn = int32_t(tree->thing_seed % 60 + 130);
  fire->health = burn;
  tree->health = burn;
  // It is no longer damageable, so further hits cannot restart the fire while it burns.
  tree->flags &= ~kThingDamageable;
  tree->state = 1;
  relink_thing(tree, tree->pos);  // drawn in front of what stands in its cell
}

}  // namespace

void tree_standing_state(Thing* t) {
  t->flags |= kThingRecyclable;
  PendingDamage& hit = t->pending_damage[0];
  // Only the first pending-damage slot is read, and an owner of 0 means no hit; clearing it keeps
  // one hit from counting twice.
  if (hit.owner != 0) {
    t->health -= hit.amount;
    if (t->health < 0) catch_fire(t, hit.owner);
    hit.owner = 0;
  }
  tree_follow_ground(t);
}

void tree_burning_state(Thing* t) {
  t->health -= 1;
  if (t->health < kBurntBelow) {
    t->state = 2;
    if (t->animation == DRAW_SCALED_TREE1) t->animation = DRAW_SCALED_BURNT_TREE1;
    else if (t->animation == DRAW_SCALED_TREE2) t->animation = DRAW_SCALED_BURNT_TREE2;
  }
  tree_follow_ground(t);
}

void tree_burnt_state(Thing* t) { tree_follow_ground(t); }

void stone_state(Thing* t) {
  t->flags |= kThingRecyclable;
  follow_ground(t);
}

void dolmen_state(Thing* t) {
  // At most eight players are examined, and a wizard index of 0 or one beyond the slots is
  // skipped.
  int players = world->player_count < 8 ? int(world->player_count) : 8;
  for (int i = 0; i < players; ++i) {
    uint16_t w = world->players[i].wizard;
    if (w == 0 || w >= kThingSlots) continue;
    Thing* wizard = thing_at(w);
    if (wizard->health >= 0 && things_overlap(wizard, t)) wizard->flags |= kFastRegeneration;
  }
  follow_ground(t);
}

void bad_stone_state(Thing* t) { stone_state(t); }

void scenery_idle_state(Thing*) {}

Thing* create_tree(const Position& pos) {
  Thing* t = new_scenery(0, 0);
  if (!t) return nullptr;
  // Scattered off the cell centre by the tree's own seed; the first draw is
  // not used.
  uint32_t s = seed_step(seed_step(t->thing_seed));
  Position p = pos;
  // s & 63 minus 32 shifts each axis by -32 to 31 from the given position.
  p.x = uint16_t(p.x + int(s & 63) - 32);
  s = seed_step(s);
  p.y = uint16_t(p.y + int(s & 63) - 32);
  t->thing_seed = seed_step(s);
  t->damage_mask = 1;
  // The low bit of the seed that placed y picks which of the two tree drawings is used.
  return place_scenery(t, p, (s & 1) ? DRAW_SCALED_TREE1 : DRAW_SCALED_TREE2);
}

Thing* create_stone(const Position& pos) {
  Thing* t = create_scenery(pos, 1, 3, DRAW_SCALED_STONE1);
  if (t) t->flags &= ~kThingDamageable;
  return t;
}

Thing* create_dolmen(const Position& pos) {
  Thing* t = create_scenery(pos, 2, 6, DRAW_SCALED_DOLMEN1);
  if (!t) return nullptr;
  t->flags &= ~kThingDamageable;
  set_thing_size(t, 1024, 1024);
  return t;
}

Thing* create_bad_stone(const Position& pos) {
  Thing* t = create_scenery(pos, 3, 9, DRAW_SCALED_BAD_STONE);
  if (t) t->flags &= ~kThingDamageable;
  return t;
}

Thing* create_house(const Position& pos) { return create_scenery(pos, 4, 12, DRAW_SCALED_HOUSE1); }
Thing* create_house_b(const Position& pos) { return create_scenery(pos, 5, 15, DRAW_SCALED_HOUSE1); }

}  // namespace flight
