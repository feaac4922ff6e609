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
