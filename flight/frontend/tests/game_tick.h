// The game's timer, 120 ticks a second, for screens run without the sound
// kit that drives it in play.
#pragma once
#include "flight/core/input_state.h"
#include "platform/machine/clock.h"

namespace flight {

inline void start_game_tick(pc::Event& tick) {
  tick.set_callback([&tick] {
    ++tick_count;
    tick.schedule_in(pc::kPitHz / 120);
  });
  tick.schedule_in(pc::kPitHz / 120);
}

}  // namespace flight
