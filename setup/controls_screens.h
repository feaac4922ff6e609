// The controls screens: key binding, and the joystick menu with its centre
// and range calibrations and its test.
#pragma once

namespace setup {

constexpr int JOYSTICK_MENU = 11;

void define_keys();
void joystick_menu();
void calibrate_joystick_centre();
void calibrate_joystick_range();
void test_joystick();

}  // namespace setup
