// The sample data set's building table (castle levels and village houses) in
// the PC's memory, as the sprite loader leaves it in 640 x 480: rows of
// {address, width, height} over the run-length footprints.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "flight/core/buildings.h"
#include "flight/core/screen_mode.h"
#include "tools/main/main_data.h"

namespace flight {

inline void load_sample_building_table() {
  constexpr size_t kRoom = 16384;
  static pc::Static<std::array<uint8_t, kRoom>> mem;
  std::vector<uint8_t> tab, dat;
  encode_sprite_table(sample_building_sprites(), &tab, &dat);
  ASSERT_LE(tab.size() + dat.size(), kRoom);
  mem->fill(0);
  const uint32_t data = mem.addr() + uint32_t(tab.size());
  for (size_t row = 0; row + 6 <= tab.size(); row += 6) {
    uint32_t offset = uint32_t(tab[row] | tab[row + 1] << 8 | tab[row + 2] << 16 | uint32_t(tab[row + 3]) << 24);
    pc::poke32(mem.addr() + uint32_t(row), data + offset);
    pc::poke8(mem.addr() + uint32_t(row) + 4, tab[row + 4]);
    pc::poke8(mem.addr() + uint32_t(row) + 5, tab[row + 5]);
  }
  for (size_t i = 0; i < dat.size(); ++i) pc::poke8(data + uint32_t(i), dat[i]);
  *building_tab = pc::Ptr32<uint8_t>(mem.addr());
  *building_tab_end = pc::Ptr32<uint8_t>(mem.addr() + uint32_t(tab.size()));
  screen_mode_flags = 0;  // the sizes as the table holds them
}

inline void unload_building_table() {
  *building_tab = nullptr;
  *building_tab_end = nullptr;
}

}  // namespace flight
