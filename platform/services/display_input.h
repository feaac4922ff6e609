// Power-on of the display and the input devices: the VGA with its BIOS, the
// keyboard with its BIOS, the mouse and its driver, the game port.
#pragma once
#include "platform/machine/config.h"

namespace pc {
void display_input_install(const Config& c);
}  // namespace pc
