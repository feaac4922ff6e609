#include "flight/core/joystick.h"

namespace flight {

uint8_t joystick_present = 0;

// The game port is read with the rest of this file; until then no stick
// answers.
void joystick_calibrate_center(const SpriteRow*) { joystick_present = 0; }
void joystick_calibrate(const SpriteRow*, const SpriteRow*, const SpriteRow*, uint8_t) { joystick_present = 0; }

// With no stick calibrated and no headset, nothing moves the pointer but the
// mouse.
void input_update_pointer(int, int, int, int, int, int, int) {}

}  // namespace flight
