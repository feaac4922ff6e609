// A keeper of generated landscapes for targets that set up many levels over
// few landscapes: put in front of the generator, it generates a parameter set
// the first time it meets it and puts the kept maps back after that. The
// generator reads nothing but those parameters (and save\scanned.rmd, which
// no world of these targets holds), so a kept landscape is the one it would
// make again.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "flight/core/landscape.h"
#include "flight/core/level.h"
#include "flight/core/world.h"

namespace flight::fuzz {

class LandscapeKeeper {
 public:
  static constexpr size_t kMostKept = 48;  // about 400 KiB each

  // The parameters as the generator takes them, cut to the widths it uses.
  using Key = std::array<uint32_t, 10>;
  static Key key_of(const LevelRecord& l) {
    return {uint32_t(l.landscape_seed),          uint16_t(l.fractal_start_cell), uint16_t(l.fractal_start_height),
            uint16_t(l.fractal_roughness),       uint32_t(int32_t(l.river_count)), uint8_t(l.river_min_height),
            uint16_t(l.flat_range),              uint8_t(l.lowland_height),      uint8_t(l.lowland_range),
            uint8_t(l.cliff_range)};
  }

  static LandscapeKeeper& instance() {
    static LandscapeKeeper keeper;
    return keeper;
  }
  // In front of the generator while `on`.
  static void use(bool on) { landscape_generator = on ? &LandscapeKeeper::generate : &generate_landscape; }
  static void generate(const LevelRecord& level) { instance().make(level); }

  void make(const LevelRecord& level) {
    Key key = key_of(level);
    auto it = kept_.find(key);
    if (it != kept_.end()) {
      slots_[it->second].put_back();
      ++hits_;
      return;
    }
    generate_landscape(level);
    // The oldest landscape's room takes the new one: most inputs of a run
    // meet a landscape of their own, and a fresh 400 KiB each cost more than
    // copying it.
    size_t slot = order_.size();
    if (slot == kMostKept) {
      slot = kept_[order_.front()];
      kept_.erase(order_.front());
      order_.pop_front();
    } else {
      slots_.emplace_back();
    }
    slots_[slot].take();
    kept_[key] = slot;
    order_.push_back(key);
  }
  uint64_t hits() const { return hits_; }

 private:
  // Everything the generator leaves behind it.
  struct Kept {
    std::vector<uint8_t> maps;
    uint16_t random = 0;
    uint8_t flat = 0;
    uint32_t seed = 0;

    void take() {
      if (maps.size() != kMapBytes) maps.resize(kMapBytes);
      uint8_t* p = maps.data();
      for (const Block& b : blocks()) p += copy(p, b.data, b.size);
      random = landscape_random;
      flat = terrain_cell_flat;
      seed = world->seed;
    }
    void put_back() const {
      const uint8_t* p = maps.data();
      for (const Block& b : blocks()) {
        std::memcpy(b.data, p, b.size);
        p += b.size;
      }
      landscape_random = random;
      terrain_cell_flat = flat;
      world->seed = seed;
    }
  };
  struct Block {
    void* data;
    size_t size;
  };
  static std::array<Block, 6> blocks() {
    return {{{height_map, sizeof height_map},
             {terrain_type_map, sizeof terrain_type_map},
             {cell_shade_map, sizeof cell_shade_map},
             {cell_flag_map, sizeof cell_flag_map},
             {cell_thing_map, sizeof cell_thing_map},
             {tile_selection_table, sizeof tile_selection_table}}};
  }
  static size_t copy(uint8_t* to, const void* from, size_t n) {
    std::memcpy(to, from, n);
    return n;
  }
  static constexpr size_t kMapBytes = sizeof height_map + sizeof terrain_type_map + sizeof cell_shade_map +
                                      sizeof cell_flag_map + sizeof cell_thing_map + sizeof tile_selection_table;

  std::vector<Kept> slots_;
  std::map<Key, size_t> kept_;  // the slot of each
  std::deque<Key> order_;
  uint64_t hits_ = 0;
};

}  // namespace flight::fuzz
