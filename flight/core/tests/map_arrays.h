// The map arrays of a test world cleared.
#pragma once
#include <cstring>

#include "flight/core/landscape.h"

namespace flight {

inline void clear_map_arrays() {
  std::memset(height_map, 0, sizeof height_map);
  std::memset(terrain_type_map, 0, sizeof terrain_type_map);
  std::memset(cell_shade_map, 0, sizeof cell_shade_map);
  std::memset(cell_flag_map, 0, sizeof cell_flag_map);
  std::memset(cell_thing_map, 0, sizeof cell_thing_map);
  std::memset(tile_selection_table, 0, sizeof tile_selection_table);
}

}  // namespace flight
