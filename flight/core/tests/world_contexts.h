// Several whole worlds in one process, as several machines of a network game
// would hold them. The simulation keeps its state in globals: the world and
// game records (reached through `world` and `game_state`), the map arrays
// and a few loose values. A context owns a pair of records in the PC's memory
// and a copy of every loose value; entering it puts its values in the globals
// and keeps the ones of the context that was live. A value left off the list
// leaks from one context into the next, and their worlds part: which is what
// the lock-step tests look for.
#pragma once
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "flight/core/input_state.h"
#include "flight/core/landscape.h"
#include "flight/core/level_setup.h"
#include "flight/core/sound_requests.h"
#include "flight/core/world.h"
#include "flight/core/world_queries.h"
#include "platform/machine/memory.h"

namespace flight {

// Everything a turn may read or write outside the two records: where it
// lives and how long it is. Not on the list: what a program loads once and
// only reads while it plays (the class tables, the search rings, the
// building table and the screen mode it was loaded for, the animation rows,
// the steering constants of the player's wizard).
struct LooseValue {
  void* at;
  size_t size;
};

inline std::vector<LooseValue> loose_values() {
  return {
      {height_map, sizeof height_map},
      {terrain_type_map, sizeof terrain_type_map},
      {cell_shade_map, sizeof cell_shade_map},
      {cell_flag_map, sizeof cell_flag_map},
      {cell_thing_map, sizeof cell_thing_map},
      {tile_selection_table, sizeof tile_selection_table},
      {&landscape_random, sizeof landscape_random},
      {&terrain_cell_flat, sizeof terrain_cell_flat},
      {&scratch_position, sizeof scratch_position},
      {ring_searches, sizeof ring_searches},
      {default_wizard_control.get(), sizeof(WizardControl)},
      {model_params.get(), sizeof(ModelParamsTable)},
      {&tick_count, sizeof tick_count},
      {key_down, sizeof key_down},
      {&last_scan_code, sizeof last_scan_code},
      {&pointer_x, sizeof pointer_x},
      {&pointer_y, sizeof pointer_y},
      {&click_x, sizeof click_x},
      {&click_y, sizeof click_y},
      {&left_button_down, sizeof left_button_down},
      {&right_button_down, sizeof right_button_down},
      {&middle_button_down, sizeof middle_button_down},
      {&left_button_clicked, sizeof left_button_clicked},
      {&right_button_clicked, sizeof right_button_clicked},
      {&middle_button_clicked, sizeof middle_button_clicked},
      {&input_seen, sizeof input_seen},
      {&pointer_active, sizeof pointer_active},
      {&pointer_frozen, sizeof pointer_frozen},
      {&sound_enabled, sizeof sound_enabled},
  };
}

// A copy of every loose value.
class LooseState {
 public:
  LooseState() : values_(loose_values()) {
    size_t total = 0;
    for (const LooseValue& v : values_) total += v.size;
    bytes_.resize(total);
  }
  void take() {  // from the globals
    uint8_t* to = bytes_.data();
    for (const LooseValue& v : values_) {
      std::memcpy(to, v.at, v.size);
      to += v.size;
    }
  }
  void put() const {  // into the globals
    const uint8_t* from = bytes_.data();
    for (const LooseValue& v : values_) {
      std::memcpy(v.at, from, v.size);
      from += v.size;
    }
  }

 private:
  std::vector<LooseValue> values_;
  std::vector<uint8_t> bytes_;
};

// The input values as a program has them before its first frame, whatever
// earlier tests of the process left in them.
inline void fresh_input() {
  tick_count = 0;
  std::memset(key_down, 0, sizeof key_down);
  last_scan_code = 0;
  pointer_x = click_x = 448;
  pointer_y = click_y = 200;
  left_button_down = right_button_down = middle_button_down = 0;
  left_button_clicked = right_button_clicked = middle_button_clicked = 0;
  pointer_active = pointer_frozen = 0;
  input_seen = 0;
}

constexpr int kWorldContexts = 3;

struct ContextRecords {
  WorldState world;
  GameState game;
};

// Placed with the program's other globals, before the PC starts.
inline pc::Static<std::array<ContextRecords, kWorldContexts>> context_records;

class WorldContext {
 public:
  // Context `slot` (below kWorldContexts) starts from `pristine`: the loose
  // values of a program that has just started, before any level. Its records
  // are cleared.
  WorldContext(int slot, const LooseState& pristine)
      : records_(&(*context_records)[size_t(slot)]), loose_(std::make_unique<LooseState>(pristine)) {
    std::memset(static_cast<void*>(records_), 0, sizeof *records_);
  }
  ~WorldContext() {
    if (live_ == this) live_ = nullptr;
  }
  WorldContext(const WorldContext&) = delete;
  WorldContext& operator=(const WorldContext&) = delete;

  void enter() {
    if (live_ == this) return;
    if (live_) live_->loose_->take();
    loose_->put();
    world = &records_->world;
    game_state = &records_->game;
    live_ = this;
  }

  bool is_live() const { return live_ == this; }

 private:
  ContextRecords* records_;
  std::unique_ptr<LooseState> loose_;
  static inline WorldContext* live_ = nullptr;
};

}  // namespace flight
