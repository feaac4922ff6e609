/*
 * Points the world and game_state globals at zeroed records in PC memory, clears the map arrays
 * and sets screen mode 1, so each test starts from an empty world.
 */
#include "flight/core/tests/world_fixture.h"
#include "flight/core/screen_mode.h"
#include "flight/core/tests/map_arrays.h"

namespace flight {

namespace {
pc::Static<WorldState> test_world;
pc::Static<GameState> test_game_state;
}  // namespace

void use_test_world() {
  std::memset(static_cast<void*>(test_world.get()), 0, sizeof(WorldState));
  std::memset(static_cast<void*>(test_game_state.get()), 0, sizeof(GameState));
  world = test_world.get();
  game_state = test_game_state.get();
  clear_map_arrays();
  screen_mode_flags = 1;
}

}  // namespace flight
