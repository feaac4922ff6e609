// The sample art and the first sample level's maps, made once, for the view's
// tests, its fuzz target and its benchmark. The first call needs a running PC
// (the landscape generator looks for a scanned height file).
#pragma once
#include <cstdint>
#include <vector>

#include "flight/core/landscape.h"
#include "flight/core/world.h"
#include "tools/main/main_data.h"
#include "tools/main/main_levels.h"

namespace flight {

struct SampleScene {
  std::vector<uint8_t> palette, page32, page16, sky, tables;
  std::vector<uint8_t> heights, types, shades, flags;

  // Puts the level's maps back in place.
  void restore_maps() const {
    std::copy(heights.begin(), heights.end(), height_map);
    std::copy(types.begin(), types.end(), terrain_type_map);
    std::copy(shades.begin(), shades.end(), cell_shade_map);
    std::copy(flags.begin(), flags.end(), cell_flag_map);
  }
};

inline const SampleScene& sample_scene() {
  static const SampleScene scene = [] {
    SampleScene s;
    s.palette = sample_palette();
    s.page32 = sample_tile_page(32);
    s.page16 = sample_tile_page(16);
    s.sky = sample_sky();
    s.tables = sample_drawing_tables(s.palette, s.page32);
    // The generator keeps its seed in a world of its own.
    static LevelRecord level;
    static std::vector<uint8_t> scratch_world(sizeof(WorldState));
    WorldState* const before = world;
    world = reinterpret_cast<WorldState*>(scratch_world.data());
    make_sample_level(0, &level);
    generate_landscape(level);
    world = before;
    s.heights.assign(height_map, height_map + kMapCells);
    s.types.assign(terrain_type_map, terrain_type_map + kMapCells);
    s.shades.assign(cell_shade_map, cell_shade_map + kMapCells);
    s.flags.assign(cell_flag_map, cell_flag_map + kMapCells);
    return s;
  }();
  return scene;
}

}  // namespace flight
