// A player's flying as keys and pointer would make it, for the long runs: a
// small generator of our own picks the steering and speed every few turns
// and presses the spell buttons now and then.
#pragma once
#include <cstdint>

#include "flight/core/player_input.h"

namespace flight {

struct PilotScript {
  uint32_t r;
  int8_t steer_x = 0, steer_y = 0;
  uint8_t held = 0;

  int next(int n) {
    r = r * 1103515245u + 12345u;
    return int((r >> 16) % uint32_t(n));
  }

  // Steering and buttons of the packet: a new manoeuvre every `every` turns;
  // each spell button pressed once in so many turns.
  void fly(InputPacket& p, int turn, int every, int left_odds, int right_odds) {
    if (turn % every == 0) {
      steer_x = int8_t(next(3) == 0 ? next(255) - 127 : next(41) - 20);
      steer_y = int8_t(next(61) - 30);
      held = uint8_t(next(4) == 0 ? kButtonSlower : kButtonFaster);
      if (next(5) == 0) held |= uint8_t(next(2) ? kButtonStrafeLeft : kButtonStrafeRight);
    }
    p.steer_x = steer_x;
    p.steer_y = steer_y;
    p.buttons = held;
    if (next(left_odds) == 0) p.buttons |= kButtonLeftSpell;
    if (next(right_odds) == 0) p.buttons |= kButtonRightSpell;
  }
};

}  // namespace flight
