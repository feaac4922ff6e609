// Thing classes: the class table with each class's state and create tables,
// creating things by class and model, spawning a level's things, and the
// world turn that runs every thing's state handler.
#pragma once
#include <cstdint>

#include "flight/core/world.h"

namespace flight {

enum ThingClass : uint8_t {
  kClassFree = 0,
  kClassPlaceholder = 1,
  kClassScenery = 2,
  kClassWizard = 3,  // wizards, castles, balloons, player starts
  kClassNone4 = 4,
  kClassCreature = 5,
  kClassInert6 = 6,
  kClassInert7 = 7,
  kClassInert8 = 8,
  kClassMissile = 9,
  kClassEffect = 10,
  kClassTrigger = 11,
  kClassSpell = 12,
  kClassInert13 = 13,
};
constexpr int kThingClasses = 14;

// Models of the wizard class.
enum WizardClassModel : int {
  kHumanWizardModel = 0,
  kComputerWizardModel = 1,
  kCastleModel = 2,
  kBalloonModel = 3,
};
// Models of the effect class that several modules look for.
enum EffectClassModel : int {
  kManaBallModel = 39,
  kGraveModel = 40,
  kBuildingModel = 45,
};

// A state handler advances a thing by one turn; a creator makes a thing of
// its class and model at a position and returns it, or none.
using ThingStateHandler = void (*)(Thing* t);
using ThingCreator = Thing* (*)(const Position& pos);

// One row of a state or create table. `id` always equals the row's index; a
// thing whose state meets a row of another id is removed. Rows with `active`
// 0 do nothing. Each table ends with an all-zero row.
template <class Handler>
struct ThingHandlerRow {
  const char* name;
  uint16_t id;
  Handler handler;
  uint32_t active;
};
using ThingStateRow = ThingHandlerRow<ThingStateHandler>;
using ThingCreateRow = ThingHandlerRow<ThingCreator>;

struct ThingClassRow {
  const char* name;
  uint16_t class_number;
  uint32_t reserved;
  const ThingStateRow* states;    // null for classes without behaviour
  const ThingCreateRow* creates;
  int state_count;                // rows before the end row
  int create_count;
};

// Rows for classes 0..13 and an all-zero end row.
extern const ThingClassRow thing_class_table[kThingClasses + 1];

// The row of (class, state) or (class, model), or null when the table has no
// such row (class without tables, value beyond the end row or negative).
const ThingStateRow* thing_state_row(int thing_class, int state);
const ThingCreateRow* thing_create_row(int thing_class, int model);

Thing* thing_create(const Position& pos, int thing_class, int model);
void spawn_level_things(uint16_t key, int consume);
void spawn_level_thing(const LevelThingEntry& entry);
void world_tick();
// The per-class lists of GameState rebuilt from the slots, as every turn
// begins.
void rebuild_class_lists();
// The world's share of a frame: every player's packet applied, the mana goal
// counters, and one, four or sixteen turns by the speed mode.
void world_frame();
void update_mana_goal_counters();
void kill_things_in_cell(int cell, int16_t owner);

// The classes without behaviour.
void inert_state(Thing* t);
Thing* create_placeholder(const Position& pos);

}  // namespace flight
