// Output levels: recorded; no card mixer is driven until its back end exists.
#include "sounddrv/output_levels.h"

namespace sounddrv {

uint8_t output_levels[OUTPUT_LEVEL_CHANNELS];

void mixer_set_level(int channel, int level) {
  if (channel < 0 || channel >= OUTPUT_LEVEL_CHANNELS) return;
  output_levels[channel] = uint8_t(level & 0x7F);
}

}  // namespace sounddrv
