// One line of the determinism log: the world's hash after a frame and where
// the local player's wizard is. The recording run (main_hashlog) and the
// in-process replay write the same lines.
#pragma once
#include <cinttypes>
#include <cstdio>
#include <string>

#include "flight/core/world.h"
#include "flight/core/world_hash.h"

namespace testing_support {

inline std::string replay_log_line() {
  const flight::Thing* w = flight::local_wizard();
  char line[96];
  std::snprintf(line, sizeof line, "%016" PRIx64 " %5u %5u %6d %4u %d\n", flight::world_hash(), unsigned(uint16_t(w->pos.x)),
                unsigned(uint16_t(w->pos.y)), int(w->pos.z), unsigned(uint16_t(w->heading)), int(w->state));
  return line;
}

}  // namespace testing_support
