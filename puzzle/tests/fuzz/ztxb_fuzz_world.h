// ztxb's files on a fresh PC for each fuzz input: the sample data with one
// file replaced by the input, and the game's state back at zero.
#pragma once
#include <string>

#include "platform/kits/crt.h"
#include "platform/tests/fuzz_target.h"
#include "puzzle/keyboard_isr.h"
#include "puzzle/mouse_palette.h"
#include "puzzle/play_board.h"
#include "puzzle/puzzle_state.h"
#include "puzzle/tests/ztxb_pc.h"
#include "tools/ztxb/ztxb_data.h"

namespace ztxb_fuzz {

class World {
 public:
  World() : disk_("ztxb"), samples_(ztxb_data::sample_files()) {
    for (const auto& [name, bytes] : samples_) disk_.put(name, bytes);
  }
  // Runs `load` with `name` holding the input; the sample file is put back after.
  template <class F>
  std::string run(const std::string& name, const uint8_t* data, size_t size, F&& load) {
    ztxb::remove_key_isr();
    pc::power_off();
    ztxb_test::power_on_ztxb_pc(disk_.folder());
    pc::fuzz::DiskWorld::settle();
    disk_.put(name, data, size);
    std::string problem = pc::fuzz::run_loader(load);
    for (const auto& [sample, bytes] : samples_)
      if (sample == name) disk_.put(name, bytes);
    return problem;
  }

 private:
  pc::fuzz::DiskWorld disk_;
  std::vector<std::pair<std::string, ztxb_data::Bytes>> samples_;
};

inline World& world() {
  static World w;
  return w;
}

}  // namespace ztxb_fuzz
