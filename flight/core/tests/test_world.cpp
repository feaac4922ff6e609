#include "flight/core/tests/world_fixture.h"
#include "flight/core/screen_mode.h"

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
  std::memset(height_map, 0, sizeof height_map);
  std::memset(terrain_type_map, 0, sizeof terrain_type_map);
  std::memset(cell_shade_map, 0, sizeof cell_shade_map);
  std::memset(cell_flag_map, 0, sizeof cell_flag_map);
  std::memset(cell_thing_map, 0, sizeof cell_thing_map);
  std::memset(tile_selection_table, 0, sizeof tile_selection_table);
  screen_mode_flags = 1;
}

}  // namespace flight
