// The game-port joystick: detection, calibration and the per-frame merge of
// the stick and the headset's tracker into the pointer, its buttons, the
// arrow keys and Enter.
#pragma once
#include <cstdint>

namespace flight {

struct SpriteRow;

// Game-port state; every value is cleared by joystick_calibrate_center.
extern uint8_t joystick_present;    // 0 none, 1 analogue calibrated, 2 digital centred
extern uint8_t joystick_b_present;  // the second stick's axes answered at detection
extern int16_t joystick_x, joystick_y;    // digital -1..1, analogue -128..128, raw counts
extern int16_t joystick_x2, joystick_y2;  // the second stick
extern uint8_t joystick_buttons;          // port bits 4..7, 0 = pressed; FFh after a failed read
extern uint16_t joystick_x_low, joystick_x_high, joystick_y_low, joystick_y_high;
extern uint16_t joystick_x_scale_low, joystick_x_scale_high, joystick_y_scale_low, joystick_y_scale_high;
extern uint16_t joystick_x2_low, joystick_x2_high, joystick_y2_low, joystick_y2_high;
extern uint16_t joystick_x2_scale_low, joystick_x2_scale_high, joystick_y2_scale_low, joystick_y2_scale_high;
extern uint8_t joystick_fire_latch, joystick_fire2_latch;
extern int16_t joystick_pointer_filter_x, joystick_pointer_filter_y;
extern uint8_t menu_pointer_started;

// Button bits of the port byte (0 while pressed).
constexpr uint8_t kJoystickButton1 = 0x10;
constexpr uint8_t kJoystickButton2 = 0x20;
constexpr uint8_t kJoystickButton3 = 0x40;
constexpr uint8_t kJoystickButton4 = 0x80;

// The prompts' places in 640-unit coordinates: first corner, opposite
// corner, centre. The sprites come from the caller.
struct JoystickPrompt {
  int16_t x, y;
  int32_t sprite;
};
extern const JoystickPrompt joystick_prompts[3];

void joystick_detect();
void joystick_centre_digital();
void joystick_read_digital();
void joystick_read_raw();
void joystick_read_analog();
// Waits for button 1 down and up over the prompt; false when the stick
// stopped answering or Escape was pressed.
bool joystick_prompt(int16_t x, int16_t y, const SpriteRow* sprite);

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

// What the stick needs from the layers above: the prompt screen, the mouse
// switched off, and the headset's tracker. The shell fills this table when
// the game starts (shell/layer_links.cpp); until then the calibration
// prompts in text and nothing else happens.
struct JoystickCalls {
  // The set-up panel over the saved background with the prompt sprite at
  // (x, y), presented.
  void (*show_prompt)(int16_t x, int16_t y, const SpriteRow* sprite);
  void (*pointer_device_reset)();
  int (*headset_present)();
  int (*headset_poll)();         // 1 when the tracker values are new
  void (*headset_sync_pointer)();
  const int16_t* headset_tracker;  // yaw, pitch, roll
};
extern JoystickCalls joystick_calls;

}  // namespace flight
