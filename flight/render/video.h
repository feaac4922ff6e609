// Video modes, palette and frame presentation: the screen globals every
// drawing routine reads.
#pragma once
#include <cstdint>

// Bit 0: 320 x 200; bit 3: 640 x 480. Written by the option parser and the
// resolution toggle.
extern uint16_t screen_mode_flags;
