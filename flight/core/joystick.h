// The game-port joystick: detection, calibration and the per-frame merge
// into the pointer.
#pragma once
#include <cstdint>

namespace flight {

struct SpriteRow;

extern uint8_t joystick_present;  // 0 none, 1 analogue calibrated, 2 digital centred

// Digital calibration: when a stick answers, input_devices = 0x02.
void joystick_calibrate_center(const SpriteRow* prompt);
// Analogue calibration with three prompts; when a stick answers,
// joystick_present = 1 and input_devices = flags.
void joystick_calibrate(const SpriteRow* first_corner, const SpriteRow* opposite_corner, const SpriteRow* centre,
                        uint8_t flags);

// Once a frame: the joystick and the headset move the pointer and press its
// buttons. Mode 0 steers in flight; any other mode steps the pointer across a
// menu from (min x, min y) to (max x, max y).
void input_update_pointer(int mode, int min_x, int min_y, int max_x, int max_y, int step_x, int step_y);

}  // namespace flight
