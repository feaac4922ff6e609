// The joystick on the game port (201h): one measurement counts how many reads
// each axis bit stays set after the one-shots are fired.
#pragma once
#include <cstdint>

namespace setup {

// A stick counting longer than this is taken as gone (the presence test's bound).
constexpr uint32_t JOYSTICK_READ_LIMIT = 8192;

extern uint32_t joystick_x, joystick_y;
extern uint8_t joystick_button1, joystick_button2;
extern uint8_t joystick_present;

void joystick_read();
int game_port_present();
void wait_joystick_release();

}  // namespace setup
