// The resolution the game runs in. The world reads it too: building sizes are
// stored for 320 x 200, where sprite tables hold doubled sizes.
#pragma once
#include <cstdint>

namespace flight {

// Bit 0: 320 x 200; bit 3: 640 x 480. Written by the option parser and the
// resolution toggle, never by the mode sets.
extern uint16_t screen_mode_flags;
constexpr uint16_t kScreenMode320 = 0x01;
constexpr uint16_t kScreenMode640 = 0x08;

}  // namespace flight
