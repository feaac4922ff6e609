// Output levels of the card's mixer channels: 0 master, 1 digital audio, 2 FM
// or synthesiser, 3 CD, 4 line or auxiliary.
#pragma once
#include <cstdint>

namespace sounddrv {

enum OutputLevelChannel : int {
  LEVEL_MASTER = 0,
  LEVEL_DIGITAL_AUDIO = 1,
  LEVEL_SYNTHESISER = 2,
  LEVEL_CD = 3,
  LEVEL_LINE = 4,
};
constexpr int OUTPUT_LEVEL_CHANNELS = 5;
extern uint8_t output_levels[OUTPUT_LEVEL_CHANNELS];

// Channel 0..4, level 0..127 into the configured card's mixer; a channel of 5
// or more is ignored.
void mixer_set_level(int channel, int level);
// A Sound Blaster's mixer channel read back into output_levels (DSP above 2.00).
void mixer_read_level(int channel);

}  // namespace sounddrv
