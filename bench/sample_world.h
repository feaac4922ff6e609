// The world of main's benchmarks: the world and game records zeroed in the
// PC's memory (booted first) and the landscape of a sample level generated.
#pragma once
#include <cstring>

#include "flight/core/landscape.h"
#include "flight/core/world.h"
#include "platform/machine/memory.h"
#include "tools/main/main_levels.h"

namespace flight {

// Globals, so that they are placed in the arena with the program's image.
inline pc::Static<WorldState> sample_world_record;
inline pc::Static<GameState> sample_game_record;

// Every map of the landscape a turn or an edit may write, in one order.
template <class F>
void each_landscape_map(F&& f) {
  f(height_map, sizeof height_map);
  f(terrain_type_map, sizeof terrain_type_map);
  f(cell_shade_map, sizeof cell_shade_map);
  f(cell_flag_map, sizeof cell_flag_map);
  f(cell_thing_map, sizeof cell_thing_map);
  f(tile_selection_table, sizeof tile_selection_table);
}

inline LevelRecord& set_up_sample_world(int level_number = 0) {
  static LevelRecord level;
  std::memset(static_cast<void*>(sample_world_record.get()), 0, sizeof(WorldState));
  std::memset(static_cast<void*>(sample_game_record.get()), 0, sizeof(GameState));
  world = sample_world_record.get();
  game_state = sample_game_record.get();
  make_sample_level(level_number, &level);
  generate_landscape(level);
  return level;
}

}  // namespace flight
