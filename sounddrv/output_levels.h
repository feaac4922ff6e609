// Output levels of the card's mixer channels.
#pragma once
#include <cstdint>

namespace sounddrv {

constexpr int OUTPUT_LEVEL_CHANNELS = 5;
extern uint8_t output_levels[OUTPUT_LEVEL_CHANNELS];

// Channel 0..4, level 0..127; a channel of 5 or more is ignored.
void mixer_set_level(int channel, int level);

}  // namespace sounddrv
