/*
 * Emulates the game port at 201h through one shared instance. A write fires four axis pulses whose
 * lengths follow the stick positions, and each read reports which pulses still run, plus the
 * button bits inverted. set_stick and set_connected change what later reads see, while
 * set_read_count swaps an axis's timing for a fixed number of reads per fire.
 */
#include "platform/devices/game_port.h"

#include <algorithm>

#include "platform/machine/clock.h"

namespace pc {

GamePort& game_port() {
  static GamePort g;
  return g;
}

void GamePort::claim() { claim_ports(0x201, 1, this); }

void GamePort::reset(int sticks) {
  sticks_ = std::clamp(sticks, 0, 2);
  std::fill(std::begin(axis_), std::end(axis_), 0);
  buttons_ = 0;
  connected_[0] = connected_[1] = true;
  std::fill(std::begin(ends_at_), std::end(ends_at_), -1);
  std::fill(std::begin(read_count_), std::end(read_count_), -1);
  std::fill(std::begin(reads_left_), std::end(reads_left_), 0);
}

void GamePort::set_read_count(int a, int reads) { read_count_[a & 3] = reads < 0 ? -1 : reads; }

void GamePort::set_stick(int n, int x, int y, uint8_t buttons) {
  if (n < 0 || n > 1) return;
  axis_[2 * n] = std::clamp(x, -127, 127);
  axis_[2 * n + 1] = std::clamp(y, -127, 127);
  buttons_ = uint8_t((buttons_ & ~(3 << (2 * n))) | ((buttons & 3) << (2 * n)));
}

void GamePort::set_connected(int n, bool connected) {
  if (n < 0 || n > 1) return;
  connected_[n] = connected;
}

int64_t GamePort::duration_subticks(int value) const {
  // Maps -127..127 linearly onto 24.2 us to 1.1242 ms; centred, 24200 + 127*1100000/254 gives
  // 574200 ns.
  int64_t ns = 24200 + int64_t(value + 127) * 1100000 / 254;
  return ns_to_subticks(ns);
}

uint8_t GamePort::read8(uint16_t) {
  if (sticks_ == 0) return 0xFF;
  // A pressed button reads 0 at bit 4+n; buttons_ = 1 gives E0h before the axis bits.
  uint8_t v = uint8_t(~(buttons_ << 4) & 0xF0);
  for (int n = 0; n < 2; ++n)
    if (n >= sticks_ || !connected_[n]) v |= uint8_t(0x30 << (2 * n));  // buttons open
  int64_t t = now_subticks();
  for (int a = 0; a < 4; ++a) {
    bool present = a < 2 * sticks_ && connected_[a / 2];
    if (!present) {
      v |= uint8_t(1 << a);
    } else if (read_count_[a] >= 0) {
      if (reads_left_[a] > 0) {
        v |= uint8_t(1 << a);
        --reads_left_[a];
      }
    } else if (t < ends_at_[a]) {
      v |= uint8_t(1 << a);
    }
  }
  return v;
}

void GamePort::write8(uint16_t, uint8_t) {
  int64_t t = now_subticks();
  for (int a = 0; a < 4; ++a) {
    // A pulse still running is not extended; an end of -1 lets the first write always fire.
    if (t >= ends_at_[a]) ends_at_[a] = t + duration_subticks(axis_[a]);
    // Read counts restart on every write, even while the axis's pulse is still timing.
    reads_left_[a] = read_count_[a] < 0 ? 0 : read_count_[a];
  }
}

}  // namespace pc
