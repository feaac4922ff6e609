// The game port at 201h. A write fires the four one-shots (one still timing
// ignores it: the 558's timers cannot be retriggered); each axis bit then
// reads 1 for a time that grows with its stick's position (24 us at one end,
// about 1.1 ms at the other, as a 100 kOhm stick gives), so a program that
// counts reads gets a count proportional to the position. Bits 4-7 are the
// buttons, 0 while pressed. A stick that is not there never lets its bits
// fall; with no stick at all the port reads FFh.
#pragma once
#include <cstdint>

#include "platform/machine/ports.h"

namespace pc {

class GamePort : public PortDevice {
 public:
  void reset(int sticks);  // 0, 1 or 2 fitted
  void claim();            // port 201h
  int sticks() const { return sticks_; }
  // Stick 0 or 1: x and y in -127..127 (0 centred), buttons bit 0 and 1.
  void set_stick(int n, int x, int y, uint8_t buttons);
  // Stick 0 takes axes 0/1 and buttons 4/5; stick 1 axes 2/3 and buttons 6/7.
  int axis(int a) const { return axis_[a & 3]; }
  // For tests that need an exact count: axis a then stays set for exactly
  // `reads` reads after each fire; a negative count gives back the timing.
  void set_read_count(int a, int reads);
  // A fitted stick can be pulled out and put back (the host's controller
  // going away, a script): while out its axis bits never fall and its
  // buttons read open, as with nothing in the socket.
  void set_connected(int n, bool connected);
  bool connected(int n) const { return n >= 0 && n < sticks_ && connected_[n]; }

  uint8_t read8(uint16_t port) override;
  void write8(uint16_t port, uint8_t value) override;
  const char* device_name() const override { return "game port"; }

 private:
  int64_t duration_subticks(int value) const;
  int sticks_ = 0;
  int axis_[4] = {};
  uint8_t buttons_ = 0;  // bit n: button n pressed (0..3)
  bool connected_[2] = {true, true};
  // Where each one-shot's pulse ends, in sub-ticks, its length set by the
  // stick's position when it fired; -1 before the first write.
  int64_t ends_at_[4] = {-1, -1, -1, -1};
  int read_count_[4] = {-1, -1, -1, -1};
  int reads_left_[4] = {};
};

GamePort& game_port();

}  // namespace pc
