// The EMU8000's sample ROM, of our own: a header with the ROM's name and a set
// of simple generated waveforms (single cycles to loop, a noise loop and
// one-shot drum sounds), each with at least 64 zero words on either side,
// since a voice starts reading 46 words before its sample and a one-shot
// sample idles a few words past its end.
#pragma once
#include <cstdint>
#include <vector>

namespace pc {

// The ROM's name, the first four bytes of the ROM (words 0 and 1, low byte first).
constexpr char kEmu8000RomName[4] = {'G', 'M', 'R', '1'};
// Every sample begins this many zero words after the end of the one before.
constexpr uint32_t kEmu8000RomGap = 64;

// One waveform as the ROM holds it. Word addresses; `end` is the first word
// after the sample, the loop runs from `loop_start` to `loop_end` inclusive and
// the word after it repeats the loop's first word.
struct Emu8000RomWave {
  const char* name;
  uint32_t start, end, loop_start, loop_end;
  bool looped;
  uint32_t rate;   // 44100 or 22050
};

// The ROM from word 0 (everything beyond it reads 0), built once.
const std::vector<int16_t>& emu8000_rom_image();
const std::vector<Emu8000RomWave>& emu8000_rom_waves();

}  // namespace pc
