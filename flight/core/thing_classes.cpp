/*
 * Maps each thing class and model to the handler that creates it, and each class and state to the
 * handler that runs it, then spawns the things a level record lists. Each class has a state table
 * and a create table, and each table ends with a null row. thing_class_table ties both tables to
 * the class number, with row counts that leave that end row out. thing_create looks up a create
 * row, refuses inactive or misnumbered rows and calls the handler. spawn_level_things walks the
 * level entries for one trigger key and passes each to spawn_level_thing, which places the new
 * thing at its cell centre and applies the entry's per-class fields; key 0 first resets the level
 * counts and marks textures for preload.
 */
#include "flight/core/thing_classes.h"

#include "flight/core/animation_table.h"
#include "flight/core/buildings.h"
#include "flight/core/castles.h"
#include "flight/core/computer_wizards.h"
#include "flight/core/creature_models.h"
#include "flight/core/creatures.h"
#include "flight/core/effects.h"
#include "flight/core/geometry.h"
#include "flight/core/level_triggers.h"
#include "flight/core/missiles.h"
#include "flight/core/player_wizard.h"
#include "flight/core/scenery.h"
#include "flight/core/spells.h"
#include "flight/core/texture_marks.h"
#include "flight/core/world_queries.h"

namespace flight {

// The classes without behaviour.

void inert_state(Thing*) {}

// Takes a slot and gives it full health, but makes nothing: the slot keeps
// class 0 and stays off the free stack until the stacks are rebuilt.
Thing* create_placeholder(const Position&) {
  // The new slot is never returned, so thing_create hands back nullptr and spawn_level_thing stops
  // before it sets any per-class fields.
  if (Thing* t = thing_alloc()) thing_full_health(t);
  return nullptr;
}

namespace {

// Class 7 model 4: a thing with speeds and a random heading, not in any cell.
Thing* create_drifter(const Position&) {
  Thing* t = thing_alloc();
  if (!t) return nullptr;
  // State 4 matches the model, and class 7 state row 4 is inert_state, so the drifter's state row
  // does nothing.
  t->thing_class = kClassInert7;
  t->model = 4;
  t->state = 4;
  t->max_speed = 80;
  t->alt_speed = 16;
  t->speed = 40;
  // The thing's own seed advances one step, and the masked value less one becomes the heading; a
  // masked 5 gives a heading of 4. target_heading gets the same value so the two start equal.
  t->thing_seed = seed_step(t->thing_seed);
  uint16_t h = uint16_t((t->thing_seed & kAngleMask) - 1);
  t->heading = h;
  t->target_heading = h;
  // Only the damageable bit is cleared here; every other flag thing_alloc left stays as it was.
  t->flags &= ~kThingDamageable;
  thing_full_health(t);
  return t;
}

// Class 13 models 0..3: a bare marker, not damageable, not in any cell.
template <int Model>
Thing* create_inert_marker(const Position&) {
  Thing* t = thing_alloc();
  if (!t) return nullptr;
  t->thing_class = kClassInert13;
  // State equals Model, so models 0..3 use class 13 state rows 0..3, and each of those rows is
  // inert_state.
  t->model = Model;
  t->state = Model;
  t->flags &= kThingNotDrawn;
  thing_full_health(t);
  return t;
}

// Every table row's text field points at this one shared string.
const char kText[] = "Text Omitted";

// Each row holds text, id, handler and active. A create row's id must equal its index, because
// thing_create rejects a row whose id differs from the model asked for. The closing null row is
// the end marker that rows_of leaves out of the count.
const ThingStateRow class1_states[] = {
    {kText, 0, inert_state, 0},
    {kText, 1, inert_state, 0},
    {nullptr, 0, nullptr, 0},
};

// Model 0 is inactive, so thing_create returns nullptr for it before any handler runs. Models
// 1..10 reach create_placeholder, which also yields nullptr, so no model of class 1 yields a
// thing.
const ThingCreateRow class1_creates[] = {
    {kText, 0, create_placeholder, 0},
    {kText, 1, create_placeholder, 1},
    {kText, 2, create_placeholder, 1},
    {kText, 3, create_placeholder, 1},
    {kText, 4, create_placeholder, 1},
    {kText, 5, create_placeholder, 1},
    {kText, 6, create_placeholder, 1},
    {kText, 7, create_placeholder, 1},
    {kText, 8, create_placeholder, 1},
    {kText, 9, create_placeholder, 1},
    {kText, 10, create_placeholder, 1},
    {nullptr, 0, nullptr, 0},
};

// This table has eighteen states for six create models, so here a state number is not a create
// model number.
const ThingStateRow class2_states[] = {
    {kText, 0, tree_standing_state, 1},
    {kText, 1, tree_burning_state, 1},
    {kText, 2, tree_burnt_state, 1},
    {kText, 3, stone_state, 1},
    {kText, 4, scenery_idle_state, 1},
    {kText, 5, scenery_idle_state, 1},
    {kText, 6, dolmen_state, 1},
    {kText, 7, scenery_idle_state, 1},
    {kText, 8, scenery_idle_state, 1},
    {kText, 9, bad_stone_state, 1},
    {kText, 10, scenery_idle_state, 1},
    {kText, 11, scenery_idle_state, 1},
    {kText, 12, scenery_idle_state, 1},
    {kText, 13, scenery_idle_state, 1},
    {kText, 14, scenery_idle_state, 1},
    {kText, 15, scenery_idle_state, 1},
    {kText, 16, scenery_idle_state, 1},
    {kText, 17, scenery_idle_state, 1},
    {nullptr, 0, nullptr, 0},
};

const ThingCreateRow class2_creates[] = {
    {kText, 0, create_tree, 1},
    {kText, 1, create_stone, 1},
    {kText, 2, create_dolmen, 1},
    {kText, 3, create_bad_stone, 1},
    {kText, 4, create_house, 1},
    {kText, 5, create_house_b, 1},
    {nullptr, 0, nullptr, 0},
};

const ThingStateRow class3_states[] = {
    {kText, 0, player_wizard_state, 1},
    {kText, 1, wizard_ai_state, 1},
    {kText, 2, wizard_falling_state, 1},
    {kText, 3, wizard_dead_state, 1},
    {kText, 4, castle_standing_state, 1},
    {kText, 5, castle_building_state, 1},
    {kText, 6, castle_destroyed_state, 1},
    {kText, 7, balloon_idle_state, 1},
    {kText, 8, balloon_idle_state, 1},
    {kText, 9, balloon_state, 1},
    {kText, 10, balloon_idle_state, 1},
    {nullptr, 0, nullptr, 0},
};

// Models 4..11 each pass their index less four, 0..7, as the create_player_start_n template
// argument. This table has twelve create models against eleven state rows.
const ThingCreateRow class3_creates[] = {
    {kText, 0, create_player_wizard, 1},
    {kText, 1, create_computer_wizard, 1},
    {kText, 2, create_castle, 1},
    {kText, 3, create_balloon, 1},
    {kText, 4, create_player_start_n<0>, 1},
    {kText, 5, create_player_start_n<1>, 1},
    {kText, 6, create_player_start_n<2>, 1},
    {kText, 7, create_player_start_n<3>, 1},
    {kText, 8, create_player_start_n<4>, 1},
    {kText, 9, create_player_start_n<5>, 1},
    {kText, 10, create_player_start_n<6>, 1},
    {kText, 11, create_player_start_n<7>, 1},
    {nullptr, 0, nullptr, 0},
};

// Seventeen creatures take six consecutive rows each, in the same order as class5_creates, so
// creature k's block starts at 6*k; troll, create model 7, starts at 42. Rows 102..119 are
// inactive fillers, and 120 is the only row after them.
const ThingStateRow class5_states[] = {
    {kText, 0, dragon_idle, 1},
    {kText, 1, dragon_wander, 1},
    {kText, 2, dragon_attack, 1},
    {kText, 3, dragon_follow, 1},
    {kText, 4, dragon_dying, 1},
    {kText, 5, dragon_dead, 1},
    {kText, 6, vulture_idle, 1},
    {kText, 7, vulture_wander, 1},
    {kText, 8, vulture_attack, 1},
    {kText, 9, vulture_follow, 1},
    {kText, 10, vulture_dying, 1},
    {kText, 11, vulture_dead, 1},
    {kText, 12, bee_idle, 1},
    {kText, 13, bee_wander, 1},
    {kText, 14, bee_attack, 1},
    {kText, 15, bee_follow, 1},
    {kText, 16, bee_dying, 1},
    {kText, 17, bee_dead, 1},
    {kText, 18, worm_idle, 1},
    {kText, 19, worm_wander, 1},
    {kText, 20, worm_attack, 1},
    {kText, 21, worm_follow, 1},
    {kText, 22, worm_dying, 1},
    {kText, 23, worm_dead, 1},
    {kText, 24, archer_idle, 1},
    {kText, 25, archer_wander, 1},
    {kText, 26, archer_attack, 1},
    {kText, 27, archer_follow, 1},
    {kText, 28, archer_dying, 1},
    {kText, 29, archer_dead, 1},
    {kText, 30, crab_idle, 1},
    {kText, 31, crab_wander, 1},
    {kText, 32, crab_attack, 1},
    {kText, 33, crab_follow, 1},
    {kText, 34, crab_dying, 1},
    {kText, 35, crab_dead, 1},
    {kText, 36, kraken_idle, 1},
    {kText, 37, kraken_wander, 1},
    {kText, 38, kraken_attack, 1},
    {kText, 39, kraken_follow, 1},
    {kText, 40, kraken_dying, 1},
    {kText, 41, kraken_dead, 1},
    {kText, 42, troll_idle, 1},
    {kText, 43, troll_wander, 1},
    {kText, 44, troll_attack, 1},
    {kText, 45, troll_follow, 1},
    {kText, 46, troll_dying, 1},
    {kText, 47, troll_dead, 1},
    {kText, 48, griffon_idle, 1},
    {kText, 49, griffon_wander, 1},
    {kText, 50, griffon_attack, 1},
    {kText, 51, griffon_follow, 1},
    {kText, 52, griffon_dying, 1},
    {kText, 53, griffon_dead, 1},
    {kText, 54, skeleton_idle, 1},
    {kText, 55, skeleton_wander, 1},
    {kText, 56, skeleton_attack, 1},
    {kText, 57, skeleton_follow, 1},
    {kText, 58, skeleton_dying, 1},
    {kText, 59, skeleton_dead, 1},
    {kText, 60, emu_rider_idle, 1},
    {kText, 61, emu_rider_wander, 1},
    {kText, 62, emu_rider_attack, 1},
    {kText, 63, emu_rider_follow, 1},
    {kText, 64, emu_rider_dying, 1},
    {kText, 65, emu_rider_dead, 1},
    {kText, 66, genie_idle, 1},
    {kText, 67, genie_wander, 1},
    {kText, 68, genie_attack, 1},
    {kText, 69, genie_follow, 1},
    {kText, 70, genie_dying, 1},
    {kText, 71, genie_dead, 1},
    {kText, 72, builder_idle, 1},
    {kText, 73, builder_wander, 1},
    {kText, 74, builder_attack, 1},
    {kText, 75, builder_follow, 1},
    {kText, 76, builder_dying, 1},
    {kText, 77, builder_dead, 1},
    {kText, 78, villager_idle, 1},
    {kText, 79, villager_wander, 1},
    {kText, 80, villager_attack, 1},
    {kText, 81, villager_follow, 1},
    {kText, 82, villager_dying, 1},
    {kText, 83, villager_dead, 1},
    {kText, 84, merchant_idle, 1},
    {kText, 85, merchant_wander, 1},
    {kText, 86, merchant_attack, 1},
    {kText, 87, merchant_follow, 1},
    {kText, 88, merchant_dying, 1},
    {kText, 89, merchant_dead, 1},
    {kText, 90, guard_archer_idle, 1},
    {kText, 91, guard_archer_wander, 1},
    {kText, 92, guard_archer_attack, 1},
    {kText, 93, guard_archer_follow, 1},
    {kText, 94, guard_archer_dying, 1},
    {kText, 95, guard_archer_dead, 1},
    {kText, 96, big_dragon_idle, 1},
    {kText, 97, big_dragon_wander, 1},
    {kText, 98, big_dragon_attack, 1},
    {kText, 99, big_dragon_follow, 1},
    {kText, 100, big_dragon_dying, 1},
    {kText, 101, big_dragon_dead, 1},
    {kText, 102, creature_unused_state, 0},
    {kText, 103, creature_unused_state, 0},
    {kText, 104, creature_unused_state, 0},
    {kText, 105, creature_unused_state, 0},
    {kText, 106, creature_unused_state, 0},
    {kText, 107, creature_unused_state, 0},
    {kText, 108, creature_unused_state, 0},
    {kText, 109, creature_unused_state, 0},
    {kText, 110, creature_unused_state, 0},
    {kText, 111, creature_unused_state, 0},
    {kText, 112, creature_unused_state, 0},
    {kText, 113, creature_unused_state, 0},
    {kText, 114, creature_unused_state, 0},
    {kText, 115, creature_unused_state, 0},
    {kText, 116, creature_unused_state, 0},
    {kText, 117, creature_unused_state, 0},
    {kText, 118, creature_unused_state, 0},
    {kText, 119, creature_unused_state, 0},
    {kText, 120, creature_segment_follow, 1},
    {nullptr, 0, nullptr, 0},
};

// spawn_level_things leaves models 9 and 12..15 out of stat_creatures at level start.
const ThingCreateRow class5_creates[] = {
    {kText, 0, create_dragon, 1},
    {kText, 1, create_vulture, 1},
    {kText, 2, create_bee, 1},
    {kText, 3, create_worm, 1},
    {kText, 4, create_archer, 1},
    {kText, 5, create_crab, 1},
    {kText, 6, create_kraken, 1},
    {kText, 7, create_troll, 1},
    {kText, 8, create_griffon, 1},
    {kText, 9, create_skeleton, 1},
    {kText, 10, create_emu_rider, 1},
    {kText, 11, create_genie, 1},
    {kText, 12, create_builder, 1},
    {kText, 13, create_villager, 1},
    {kText, 14, create_merchant, 1},
    {kText, 15, create_guard_archer, 1},
    {kText, 16, create_big_dragon, 1},
    {nullptr, 0, nullptr, 0},
};

const ThingStateRow class6_states[] = {
    {kText, 0, inert_state, 1},
    {kText, 1, inert_state, 1},
    {nullptr, 0, nullptr, 0},
};

// Both models are active but reach create_placeholder, so neither yields a thing.
const ThingCreateRow class6_creates[] = {
    {kText, 0, create_placeholder, 1},
    {kText, 1, create_placeholder, 1},
    {nullptr, 0, nullptr, 0},
};

const ThingStateRow class7_states[] = {
    {kText, 0, inert_state, 1},
    {kText, 1, inert_state, 1},
    {kText, 2, inert_state, 1},
    {kText, 3, inert_state, 1},
    {kText, 4, inert_state, 1},
    {nullptr, 0, nullptr, 0},
};

// Only model 4 makes a thing; models 0..3 reach create_placeholder and yield nullptr.
const ThingCreateRow class7_creates[] = {
    {kText, 0, create_placeholder, 1},
    {kText, 1, create_placeholder, 1},
    {kText, 2, create_placeholder, 1},
    {kText, 3, create_placeholder, 1},
    {kText, 4, create_drifter, 1},
    {nullptr, 0, nullptr, 0},
};

const ThingStateRow class8_states[] = {
    {kText, 0, inert_state, 1},
    {kText, 1, inert_state, 1},
    {kText, 2, inert_state, 1},
    {kText, 3, inert_state, 1},
    {kText, 4, inert_state, 1},
    {kText, 5, inert_state, 1},
    {nullptr, 0, nullptr, 0},
};

// All six models reach create_placeholder, so class 8 never yields a thing through thing_create.
const ThingCreateRow class8_creates[] = {
    {kText, 0, create_placeholder, 1},
    {kText, 1, create_placeholder, 1},
    {kText, 2, create_placeholder, 1},
    {kText, 3, create_placeholder, 1},
    {kText, 4, create_placeholder, 1},
    {kText, 5, create_placeholder, 1},
    {nullptr, 0, nullptr, 0},
};

// There are twenty-one states for twenty create models. missile_fly serves rows 2, 4..6, 11,
// 15..17 and 20, so those states differ only by their number.
const ThingStateRow class9_states[] = {
    {kText, 0, missile_fireball_state, 1},
    {kText, 1, missile_possession_state, 1},
    {kText, 2, missile_fly, 1},
    {kText, 3, missile_smoke_trail_state, 1},
    {kText, 4, missile_fly, 1},
    {kText, 5, missile_fly, 1},
    {kText, 6, missile_fly, 1},
    {kText, 7, missile_wizard_only_state, 1},
    {kText, 8, missile_wizard_only_state, 1},
    {kText, 9, lightning_bolt_state, 1},
    {kText, 10, castle_missile_state, 1},
    {kText, 11, missile_fly, 1},
    {kText, 12, lightning_storm_state, 1},
    {kText, 13, arrow_state, 1},
    {kText, 14, bolt_segment_state, 1},
    {kText, 15, missile_fly, 1},
    {kText, 16, missile_fly, 1},
    {kText, 17, missile_fly, 1},
    {kText, 18, missile_possession2_state, 1},
    {kText, 19, missile_instant_state, 1},
    {kText, 20, missile_fly, 1},
    {nullptr, 0, nullptr, 0},
};

// Model 19 is the last. create_count is 20, so thing_create_row returns the null end row for model
// 20, and thing_create refuses it as inactive.
const ThingCreateRow class9_creates[] = {
    {kText, 0, create_fireball, 1},
    {kText, 1, create_possession_missile, 1},
    {kText, 2, create_crater_missile, 1},
    {kText, 3, create_snake_missile, 1},
    {kText, 4, create_volcano_missile, 1},
    {kText, 5, create_quake_missile, 1},
    {kText, 6, create_teleport_missile, 1},
    {kText, 7, create_rubberband_missile, 1},
    {kText, 8, create_stealmana_missile, 1},
    {kText, 9, create_lightning_bolt, 1},
    {kText, 10, create_castle_missile, 1},
    {kText, 11, create_bones_missile, 1},
    {kText, 12, create_lightning_storm, 1},
    {kText, 13, create_arrow, 1},
    {kText, 14, create_rock_missile, 1},
    {kText, 15, create_water_shot, 1},
    {kText, 16, create_fire_burst_missile, 1},
    {kText, 17, create_possession2_missile, 1},
    {kText, 18, create_death_blast_missile, 1},
    {kText, 19, create_creature_fireball, 1},
    {nullptr, 0, nullptr, 0},
};

// This table has 62 rows against 57 create models, and past 26 the two diverge: create 27 is
// create_wall_block, while states 27..29 are three wall_block states. Rows 39, 46, 47, 49 and 50
// carry active 0.
const ThingStateRow class10_states[] = {
    {kText, 0, explosion_state, 1},
    {kText, 1, blast_state, 1},
    {kText, 2, marker_state, 1},
    {kText, 3, dirt_state, 1},
    {kText, 4, ground_marker_state, 1},
    {kText, 5, splash_state, 1},
    {kText, 6, fire_state, 1},
    {kText, 7, steam_state, 1},
    {kText, 8, flash_state, 1},
    {kText, 9, quake_column_state, 1},
    {kText, 10, crater_state, 1},
    {kText, 11, quake_ring_state, 1},
    {kText, 12, shock_blast_state, 1},
    {kText, 13, smoke_state, 1},
    {kText, 14, black_smoke_state, 1},
    {kText, 15, quake_wave_state, 1},
    {kText, 16, debris_state, 1},
    {kText, 17, fire_storm_state, 1},
    {kText, 18, volcano_state, 1},
    {kText, 19, glow_state, 1},
    {kText, 20, effect_empty_state, 1},
    {kText, 21, effect_empty_state, 1},
    {kText, 22, effect_empty_state, 1},
    {kText, 23, small_blast_state, 1},
    {kText, 24, effect_empty_state, 1},
    {kText, 25, steal_hit_state, 1},
    {kText, 26, rubber_hit_state, 1},
    {kText, 27, wall_block_up_state, 1},
    {kText, 28, wall_block_down_state, 1},
    {kText, 29, wall_block_across_state, 1},
    {kText, 30, level_marker_state, 1},
    {kText, 31, level_marker_state, 1},
    {kText, 32, flat_line_state, 1},
    {kText, 33, level_marker_state, 1},
    {kText, 34, quake_line_state, 1},
    {kText, 35, ring_state, 1},
    {kText, 36, teleport_ring_state, 1},
    {kText, 37, effect_empty_state, 1},
    {kText, 38, spawn_circle_state, 1},
    {kText, 39, effect_empty_state, 0},
    {kText, 40, light_state, 1},
    {kText, 41, mana_ball_state, 1},
    {kText, 42, grave_state, 1},
    {kText, 43, castle_dismantler_state, 1},
    {kText, 44, castle_builder_state, 1},
    {kText, 45, castle_spell_impact_state, 1},
    {kText, 46, black_rock_state, 0},
    {kText, 47, effect_empty_state, 0},
    {kText, 48, effect_empty_state, 1},
    {kText, 49, effect_empty_state, 0},
    {kText, 50, effect_empty_state, 0},
    {kText, 51, building_rising_state, 1},
    {kText, 52, building_standing_state, 1},
    {kText, 53, building_collapse_state, 1},
    {kText, 54, level_marker_state, 1},
    {kText, 55, ground_wave_state, 1},
    {kText, 56, crab_egg_state, 1},
    {kText, 57, crab_egg_hatch_state, 1},
    {kText, 58, fire_burst_state, 1},
    {kText, 59, mana_magnet_state, 1},
    {kText, 60, death_blast_state, 1},
    {kText, 61, effect_empty_state, 1},
    {nullptr, 0, nullptr, 0},
};

// Model 4 (create_ground_marker), model 34 (create_teleport_ring) and the building model get extra
// fields from the level entry in spawn_level_thing. Models 37 and 46..49 are inactive, so
// thing_create refuses them.
const ThingCreateRow class10_creates[] = {
    {kText, 0, create_explosion, 1},
    {kText, 1, create_blast, 1},
    {kText, 2, create_marker, 1},
    {kText, 3, create_dirt, 1},
    {kText, 4, create_ground_marker, 1},
    {kText, 5, create_splash, 1},
    {kText, 6, create_fire, 1},
    {kText, 7, create_steam, 1},
    {kText, 8, create_flash, 1},
    {kText, 9, create_quake_column, 1},
    {kText, 10, create_crater, 1},
    {kText, 11, create_quake_ring, 1},
    {kText, 12, create_shock_blast, 1},
    {kText, 13, create_smoke, 1},
    {kText, 14, create_black_smoke, 1},
    {kText, 15, create_quake_wave, 1},
    {kText, 16, create_debris, 1},
    {kText, 17, create_fire_storm, 1},
    {kText, 18, create_volcano, 1},
    {kText, 19, create_glow, 1},
    {kText, 20, create_no_effect, 1},
    {kText, 21, create_no_effect, 1},
    {kText, 22, create_no_effect, 1},
    {kText, 23, create_small_blast, 1},
    {kText, 24, create_no_effect, 1},
    {kText, 25, create_steal_hit, 1},
    {kText, 26, create_rubber_hit, 1},
    {kText, 27, create_wall_block, 1},
    {kText, 28, create_level_marker_a, 1},
    {kText, 29, create_level_marker_b, 1},
    {kText, 30, create_flat_line, 1},
    {kText, 31, create_level_marker_c, 1},
    {kText, 32, create_quake_line, 1},
    {kText, 33, create_ring, 1},
    {kText, 34, create_teleport_ring, 1},
    {kText, 35, create_blank_thing, 1},
    {kText, 36, create_spawn_circle, 1},
    {kText, 37, create_no_effect, 0},
    {kText, 38, create_light, 1},
    {kText, 39, create_mana_ball, 1},
    {kText, 40, create_grave, 1},
    {kText, 41, create_castle_dismantler, 1},
    {kText, 42, create_castle_builder, 1},
    {kText, 43, create_castle_spell_impact, 1},
    {kText, 44, create_black_rock, 1},
    {kText, 45, create_building, 1},
    {kText, 46, create_no_effect, 0},
    {kText, 47, create_no_effect, 0},
    {kText, 48, create_no_effect, 0},
    {kText, 49, create_no_effect, 0},
    {kText, 50, create_level_marker_d, 1},
    {kText, 51, create_ground_wave, 1},
    {kText, 52, create_crab_egg, 1},
    {kText, 53, create_fire_burst, 1},
    {kText, 54, create_mana_magnet, 1},
    {kText, 55, create_death_blast, 1},
    {kText, 56, create_dormant_effect, 1},
    {nullptr, 0, nullptr, 0},
};

// Rows 5..8 and 9..12 repeat the four once/repeat inside/outside handlers of rows 0..3, and rows
// 13..29 all share trigger_when_creatures_gone.
const ThingStateRow class11_states[] = {
    {kText, 0, trigger_once_inside_state, 1},
    {kText, 1, trigger_once_outside_state, 1},
    {kText, 2, trigger_repeat_inside_state, 1},
    {kText, 3, trigger_repeat_outside_state, 1},
    {kText, 4, trigger_status_state, 1},
    {kText, 5, trigger_once_inside_state, 1},
    {kText, 6, trigger_once_outside_state, 1},
    {kText, 7, trigger_repeat_inside_state, 1},
    {kText, 8, trigger_repeat_outside_state, 1},
    {kText, 9, trigger_once_inside_state, 1},
    {kText, 10, trigger_once_outside_state, 1},
    {kText, 11, trigger_repeat_inside_state, 1},
    {kText, 12, trigger_repeat_outside_state, 1},
    {kText, 13, trigger_when_creatures_gone, 1},
    {kText, 14, trigger_when_creatures_gone, 1},
    {kText, 15, trigger_when_creatures_gone, 1},
    {kText, 16, trigger_when_creatures_gone, 1},
    {kText, 17, trigger_when_creatures_gone, 1},
    {kText, 18, trigger_when_creatures_gone, 1},
    {kText, 19, trigger_when_creatures_gone, 1},
    {kText, 20, trigger_when_creatures_gone, 1},
    {kText, 21, trigger_when_creatures_gone, 1},
    {kText, 22, trigger_when_creatures_gone, 1},
    {kText, 23, trigger_when_creatures_gone, 1},
    {kText, 24, trigger_when_creatures_gone, 1},
    {kText, 25, trigger_when_creatures_gone, 1},
    {kText, 26, trigger_when_creatures_gone, 1},
    {kText, 27, trigger_when_creatures_gone, 1},
    {kText, 28, trigger_when_creatures_gone, 1},
    {kText, 29, trigger_when_creatures_gone, 1},
    {kText, 30, trigger_all_creatures_gone_state, 1},
    {kText, 31, trigger_dormant_state, 1},
    {nullptr, 0, nullptr, 0},
};

// Each model passes its own number as the template argument. spawn_level_thing later sets the
// owner, zone size, full health and the not-drawn flag on every trigger it places.
const ThingCreateRow class11_creates[] = {
    {kText, 0, create_trigger_kind<0>, 1},
    {kText, 1, create_trigger_kind<1>, 1},
    {kText, 2, create_trigger_kind<2>, 1},
    {kText, 3, create_trigger_kind<3>, 1},
    {kText, 4, create_trigger_kind<4>, 1},
    {kText, 5, create_trigger_kind<5>, 1},
    {kText, 6, create_trigger_kind<6>, 1},
    {kText, 7, create_trigger_kind<7>, 1},
    {kText, 8, create_trigger_kind<8>, 1},
    {kText, 9, create_trigger_kind<9>, 1},
    {kText, 10, create_trigger_kind<10>, 1},
    {kText, 11, create_trigger_kind<11>, 1},
    {kText, 12, create_trigger_kind<12>, 1},
    {kText, 13, create_trigger_kind<13>, 1},
    {kText, 14, create_trigger_kind<14>, 1},
    {kText, 15, create_trigger_kind<15>, 1},
    {kText, 16, create_trigger_kind<16>, 1},
    {kText, 17, create_trigger_kind<17>, 1},
    {kText, 18, create_trigger_kind<18>, 1},
    {kText, 19, create_trigger_kind<19>, 1},
    {kText, 20, create_trigger_kind<20>, 1},
    {kText, 21, create_trigger_kind<21>, 1},
    {kText, 22, create_trigger_kind<22>, 1},
    {kText, 23, create_trigger_kind<23>, 1},
    {kText, 24, create_trigger_kind<24>, 1},
    {kText, 25, create_trigger_kind<25>, 1},
    {kText, 26, create_trigger_kind<26>, 1},
    {kText, 27, create_trigger_kind<27>, 1},
    {kText, 28, create_trigger_kind<28>, 1},
    {kText, 29, create_trigger_kind<29>, 1},
    {kText, 30, create_trigger_kind<30>, 1},
    {kText, 31, create_trigger_kind<31>, 1},
    {nullptr, 0, nullptr, 0},
};

// Each spell takes three rows: its own handler, then spell_lying_state, then spell_source_state.
// Twenty-four blocks give 72 rows, and spell_reveal's block starts at 15 = 3*5.
const ThingStateRow class12_states[] = {
    {kText, 0, spell_fireball, 1},
    {kText, 1, spell_lying_state, 1},
    {kText, 2, spell_source_state, 1},
    {kText, 3, spell_heal, 1},
    {kText, 4, spell_lying_state, 1},
    {kText, 5, spell_source_state, 1},
    {kText, 6, spell_speed, 1},
    {kText, 7, spell_lying_state, 1},
    {kText, 8, spell_source_state, 1},
    {kText, 9, spell_possession, 1},
    {kText, 10, spell_lying_state, 1},
    {kText, 11, spell_source_state, 1},
    {kText, 12, spell_shield, 1},
    {kText, 13, spell_lying_state, 1},
    {kText, 14, spell_source_state, 1},
    {kText, 15, spell_reveal, 1},
    {kText, 16, spell_lying_state, 1},
    {kText, 17, spell_source_state, 1},
    {kText, 18, spell_ground_wave, 1},
    {kText, 19, spell_lying_state, 1},
    {kText, 20, spell_source_state, 1},
    {kText, 21, spell_fire_storm, 1},
    {kText, 22, spell_lying_state, 1},
    {kText, 23, spell_source_state, 1},
    {kText, 24, spell_volcano, 1},
    {kText, 25, spell_lying_state, 1},
    {kText, 26, spell_source_state, 1},
    {kText, 27, spell_earthquake, 1},
    {kText, 28, spell_lying_state, 1},
    {kText, 29, spell_source_state, 1},
    {kText, 30, spell_teleport, 1},
    {kText, 31, spell_lying_state, 1},
    {kText, 32, spell_source_state, 1},
    {kText, 33, spell_rubberband, 1},
    {kText, 34, spell_lying_state, 1},
    {kText, 35, spell_source_state, 1},
    {kText, 36, spell_invisibility, 1},
    {kText, 37, spell_lying_state, 1},
    {kText, 38, spell_source_state, 1},
    {kText, 39, spell_steal_mana, 1},
    {kText, 40, spell_lying_state, 1},
    {kText, 41, spell_source_state, 1},
    {kText, 42, spell_rebound, 1},
    {kText, 43, spell_lying_state, 1},
    {kText, 44, spell_source_state, 1},
    {kText, 45, spell_lightning, 1},
    {kText, 46, spell_lying_state, 1},
    {kText, 47, spell_source_state, 1},
    {kText, 48, spell_castle, 1},
    {kText, 49, spell_lying_state, 1},
    {kText, 50, spell_source_state, 1},
    {kText, 51, spell_summon, 1},
    {kText, 52, spell_lying_state, 1},
    {kText, 53, spell_source_state, 1},
    {kText, 54, spell_lightning_storm, 1},
    {kText, 55, spell_lying_state, 1},
    {kText, 56, spell_source_state, 1},
    {kText, 57, spell_mana_magnet, 1},
    {kText, 58, spell_lying_state, 1},
    {kText, 59, spell_source_state, 1},
    {kText, 60, spell_fire_burst, 1},
    {kText, 61, spell_lying_state, 1},
    {kText, 62, spell_source_state, 1},
    {kText, 63, spell_reverse_speed, 1},
    {kText, 64, spell_lying_state, 1},
    {kText, 65, spell_source_state, 1},
    {kText, 66, spell_death_blast, 1},
    {kText, 67, spell_lying_state, 1},
    {kText, 68, spell_source_state, 1},
    {kText, 69, spell_rapid_fire, 1},
    {kText, 70, spell_lying_state, 1},
    {kText, 71, spell_source_state, 1},
    {nullptr, 0, nullptr, 0},
};

// Models 0..23 are the same range spawn_level_things counts into stat_spells at level start.
const ThingCreateRow class12_creates[] = {
    {kText, 0, create_spell_model<0>, 1},
    {kText, 1, create_spell_model<1>, 1},
    {kText, 2, create_spell_model<2>, 1},
    {kText, 3, create_spell_model<3>, 1},
    {kText, 4, create_spell_model<4>, 1},
    {kText, 5, create_spell_model<5>, 1},
    {kText, 6, create_spell_model<6>, 1},
    {kText, 7, create_spell_model<7>, 1},
    {kText, 8, create_spell_model<8>, 1},
    {kText, 9, create_spell_model<9>, 1},
    {kText, 10, create_spell_model<10>, 1},
    {kText, 11, create_spell_model<11>, 1},
    {kText, 12, create_spell_model<12>, 1},
    {kText, 13, create_spell_model<13>, 1},
    {kText, 14, create_spell_model<14>, 1},
    {kText, 15, create_spell_model<15>, 1},
    {kText, 16, create_spell_model<16>, 1},
    {kText, 17, create_spell_model<17>, 1},
    {kText, 18, create_spell_model<18>, 1},
    {kText, 19, create_spell_model<19>, 1},
    {kText, 20, create_spell_model<20>, 1},
    {kText, 21, create_spell_model<21>, 1},
    {kText, 22, create_spell_model<22>, 1},
    {kText, 23, create_spell_model<23>, 1},
    {nullptr, 0, nullptr, 0},
};

const ThingStateRow class13_states[] = {
    {kText, 0, inert_state, 1},
    {kText, 1, inert_state, 1},
    {kText, 2, inert_state, 1},
    {kText, 3, inert_state, 1},
    {nullptr, 0, nullptr, 0},
};

// Each marker model passes its number to create_inert_marker, which also uses it as the state.
const ThingCreateRow class13_creates[] = {
    {kText, 0, create_inert_marker<0>, 1},
    {kText, 1, create_inert_marker<1>, 1},
    {kText, 2, create_inert_marker<2>, 1},
    {kText, 3, create_inert_marker<3>, 1},
    {nullptr, 0, nullptr, 0},
};

// Counts exclude the null end row, so class 7's six-row state table gives 5.
template <size_t N>
constexpr int rows_of(const ThingStateRow (&)[N]) { return int(N) - 1; }
template <size_t N>
constexpr int rows_of(const ThingCreateRow (&)[N]) { return int(N) - 1; }

// Each class row holds text, class number, a zero field, both tables and their two counts. The
// counts come from the array sizes, so a row added before the end row updates them without other
// edits.
#define CLASS_ROW(n) {kText, n, 0, class##n##_states, class##n##_creates, rows_of(class##n##_states), rows_of(class##n##_creates)}

}  // namespace

// Classes 0 and 4 have no tables, so both lookups return nullptr for them; a null row follows
// class 13.
const ThingClassRow thing_class_table[kThingClasses + 1] = {
    {kText, 0, 0, nullptr, nullptr, 0, 0},
    CLASS_ROW(1),
    CLASS_ROW(2),
    CLASS_ROW(3),
    {kText, 4, 0, nullptr, nullptr, 0, 0},
    CLASS_ROW(5),
    CLASS_ROW(6),
    CLASS_ROW(7),
    CLASS_ROW(8),
    CLASS_ROW(9),
    CLASS_ROW(10),
    CLASS_ROW(11),
    CLASS_ROW(12),
    CLASS_ROW(13),
    {nullptr, 0, 0, nullptr, nullptr, 0, 0},
};

// This accepts states 0 through state_count inclusive. Class 7 has state_count 5, so state 5 gives
// the null end row with no handler, and state 6 gives nullptr.
const ThingStateRow* thing_state_row(int thing_class, int state) {
  if (thing_class < 0 || thing_class >= kThingClasses) return nullptr;
  const ThingClassRow& c = thing_class_table[thing_class];
  if (!c.states || state < 0 || state > c.state_count) return nullptr;
  return &c.states[state];  // state_count meets the end row
}

// Same bounds as thing_state_row: model create_count gives the end row, whose active is 0, and
// thing_create still refuses it. Negative models and classes outside 0..kThingClasses-1 give
// nullptr.
const ThingCreateRow* thing_create_row(int thing_class, int model) {
  if (thing_class < 0 || thing_class >= kThingClasses) return nullptr;
  const ThingClassRow& c = thing_class_table[thing_class];
  if (!c.creates || model < 0 || model > c.create_count) return nullptr;
  return &c.creates[model];
}

// This refuses a missing, inactive or misnumbered row, and otherwise returns whatever the handler
// returns. For the handlers in this file that is nullptr when thing_alloc fails, and always
// nullptr for create_placeholder.
Thing* thing_create(const Position& pos, int thing_class, int model) {
  const ThingCreateRow* row = thing_create_row(thing_class, model);
  if (!row || !row->active || row->id != model) return nullptr;
  return row->handler(pos);
}

// Spawns every level entry whose trigger_key equals key. A nonzero consume clears each visited
// entry's class, so a later call with the same key skips it. Key 0 is the level start and also
// recounts stats and marks textures.
void spawn_level_things(uint16_t key, int consume) {
  LevelRecord& level = world->level;
  if (key == 0) {
    world->stat_creatures = 0;
    for (auto& s : world->stat_spells) s = 0;
    // Priorities are cleared before any mark, and the preload runs only after all entries 1..1999
    // are marked, so it sees the whole level's set.
    texture_marks.tmap_clear_priorities();
    // Entry 0 is never read. Empty class 0 entries in 1..1999 are still passed to tmap_mark_model.
    for (int i = 1; i < 2000; ++i) {
      const LevelThingEntry& e = level.things[i];
      int c = e.thing_class, m = e.model;
      texture_marks.tmap_mark_model(c, m);
      // Models 9 and 12..15 are create_skeleton, create_builder, create_villager, create_merchant
      // and create_guard_archer in class5_creates; they are left out of stat_creatures.
      if (c == kClassCreature && m != 9 && m != 12 && m != 13 && m != 14 && m != 15) world->stat_creatures += 1;
      if (c == kClassSpell && m < 24) world->stat_spells[m] += 1;  // a spell model the level file gets wrong counts nowhere
    }
    texture_marks.tmap_preload();
  }
  // This runs on every key, after the key 0 bookkeeping and before any entry of this batch is
  // spawned.
  rebuild_free_things();
  for (int i = 1; i < 2000; ++i) {
    LevelThingEntry& e = level.things[i];
    // Class 0 marks an empty entry or one an earlier consuming call already spawned.
    if (e.thing_class == 0 || e.trigger_key != key) continue;
    spawn_level_thing(e);
    // This is cleared even when spawn_level_thing made nothing, since it does not depend on the
    // call's result.
    if (consume) e.thing_class = 0;
  }
  // This is set only after every entry of this key has been spawned.
  world->recycle_top = -1;
}

void spawn_level_thing(const LevelThingEntry& entry) {
  const ThingCreateRow* row = thing_create_row(entry.thing_class, entry.model);
  // Entries with a missing or inactive create row are dropped before the ground height is looked
  // up.
  if (!row || !row->active) return;
  Position p;
  // Cell coordinates become the cell centre; cell 3 gives 3*256+128 = 896.
  p.x = uint16_t(entry.cell_x * 256 + 128);
  p.y = uint16_t(entry.cell_y * 256 + 128);
  // z is zeroed so p is fully set when passed to ground_height_at, and the ground height then
  // replaces it.
  p.z = 0;
  p.z = int16_t(ground_height_at(p));
  Thing* t = thing_create(p, entry.thing_class, entry.model);
  if (!t) return;
  // This switches on the created thing's class as the handler set it, not on the entry's class.
  switch (t->thing_class) {
    case kClassTrigger:
      // The entry's value becomes the owner. The zone's first size argument is derived from
      // entry.size, and the second is fixed at 4096.
      t->owner = entry.value;
      set_thing_size(t, trigger_zone_half_extent(entry.size), 4096);
      thing_full_health(t);
      t->flags |= kThingNotDrawn;
      break;
    case kClassSpell:
      // The low byte of value offsets the state the handler chose. Value 1 gives offset 1, and
      // value 4 gives 4-3 = 1 with the bonus marks.
      t->state = int8_t(t->state + (entry.value & 0xFF));
      if (entry.value >= 3) {  // a bonus spell
        t->state = int8_t(t->state - 3);
        t->animation = DRAW_SCALED_BONUS_SPELL;
        t->flags |= kSpellBonus;
      }
      break;
    case kClassEffect:
      // Model 4 is create_ground_marker; it takes owner and a square size of entry.size*256, so
      // size 2 gives 512 on both axes.
      if (t->model == 4) {
        t->owner = entry.value;
        set_thing_size(t, int16_t(entry.size * 256), int16_t(entry.size * 256));
        thing_full_health(t);
      } else if (t->model == 34) {
        t->aim.x = uint16_t(entry.extra2 * 256 + 128);
        t->aim.y = uint16_t(entry.extra1 * 256 + 128);
      } else if (t->model == kBuildingModel) {
        // The building receives extra1 offset by 16.
        place_building(t, entry.extra1 + 16);
      }
      break;
    default:
      break;
  }
}

}  // namespace flight
