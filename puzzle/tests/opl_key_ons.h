// What a listener hears start on an OPL2, read from its register writes: a
// melodic voice's key-on (its 0xB0 register gaining 0x20) with the pitch its
// F-number and block give, and a percussion bit of 0xBD coming on.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

namespace opl_test {

struct KeyOn {
  int64_t time;
  int voice;       // 0..8, or 6..10 for the percussion bits (bass drum 6, snare 7, tom 8, cymbal 9, hi-hat 10)
  bool percussion;
  double hz;       // melodic voices
};

class KeyOnReader {
 public:
  void write(int64_t time, int reg, int value) {
    if (reg >= 0xA0 && reg <= 0xA8) a0_[reg - 0xA0] = value;
    if (reg >= 0xB0 && reg <= 0xB8) {
      int v = reg - 0xB0;
      if ((value & 0x20) && !(b0_[v] & 0x20)) {
        int fnum = (value & 3) << 8 | a0_[v];
        int block = (value >> 2) & 7;
        out.push_back({time, v, false, fnum * 49716.0 / std::pow(2.0, 20 - block)});
      }
      b0_[v] = value;
    }
    if (reg == 0xBD) {
      for (int voice = 6; voice <= 10; ++voice) {
        int bit = 0x10 >> (voice - 6);
        if ((value & 0x20) && (value & bit) && !(bd_ & bit)) out.push_back({time, voice, true, 0});
      }
      bd_ = (value & 0x20) ? value : 0;
    }
  }
  std::vector<KeyOn> out;

 private:
  int a0_[9] = {}, b0_[9] = {}, bd_ = 0;
};

inline double midi_hz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

}  // namespace opl_test
