// The Roland RAP-10's digital output and levels.
#pragma once

namespace sounddrv {

// Channel 0..4, level 0..127.
void rap10_set_level(int channel, int level);

}  // namespace sounddrv
