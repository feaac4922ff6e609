#include "flight/core/landscape.h"
#include "flight/core/level_setup.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world_queries.h"
#include "tests/main_hashlog/hand_built_worlds.h"

namespace hand_built {

namespace {

constexpr uint16_t kKeyLeftStart = 0x7001;
constexpr uint16_t kKeyLeftStartAgain = 0x7002;
constexpr uint16_t kKeyArrived = 0x7003;
constexpr uint16_t kKeyGuardsGone = 0x7004;

// Entries are taken from the end of the level's list, which the sample
// levels leave empty.
int next_entry = flight::kLevelThingEntries - 1;

}  // namespace

flight::LevelThingEntry& level_entry(int cls, int model, int x, int y, uint16_t key, int16_t size, int16_t value) {
  flight::LevelThingEntry& e = flight::world->level.things[next_entry--];
  e = flight::LevelThingEntry{};
  e.thing_class = uint16_t(cls);
  e.model = uint16_t(model);
  e.cell_x = uint16_t(x);
  e.cell_y = uint16_t(y);
  e.trigger_key = key;
  e.size = size;
  e.value = value;
  return e;
}

flight::Thing* level_trigger(int kind, int x, int y, int16_t size, uint16_t key) {
  flight::LevelThingEntry& e = level_entry(flight::kClassTrigger, kind, x, y, 0xFFFE, size, int16_t(key));
  flight::spawn_level_thing(e);
  e.thing_class = 0;
  for (int i = flight::kThingSlots - 1; i >= 1; --i) {
    flight::Thing* t = flight::thing_at(i);
    if (t->thing_class == flight::kClassTrigger && t->model == kind && t->owner == int16_t(key)) return t;
  }
  return nullptr;
}

void scenery() {
  // The first player starts in the middle of cell (128, 64) facing
  // decreasing y, and stays there until the recording has begun.
  level_entry(flight::kClassScenery, 2, 127, 44, kKeyLeftStart);  // dolmen
  level_entry(flight::kClassScenery, 1, 129, 42, kKeyLeftStart);  // stone
  level_entry(flight::kClassScenery, 4, 131, 62, kKeyLeftStartAgain);  // house
  for (int x = 127; x <= 129; ++x) level_entry(flight::kClassScenery, 0, x, 40, kKeyArrived);
  level_entry(flight::kClassScenery, 3, 126, 46, kKeyGuardsGone);  // bad stone
  level_trigger(1, 128, 64, 4, kKeyLeftStart);        // one shot, outside
  level_trigger(3, 128, 64, 2, kKeyLeftStartAgain);   // repeating, outside
  level_trigger(0, 128, 54, 2, kKeyArrived);          // one shot, inside
  // A creature-gone trigger for the guard archers (none in the level, which
  // has no castle) well into its countdown.
  if (flight::Thing* t = level_trigger(13 + 15, 0, 0, 0, kKeyGuardsGone)) t->counter = 300;
}

}  // namespace hand_built
