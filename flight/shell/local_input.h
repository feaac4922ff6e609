// The local player's input: the keys and the pointer turned into the local
// packet once a frame, and the key commands that act on this machine alone
// (resolution, sound and music, view switches, pause, speed).
#pragma once
#include <cstdint>

#include "flight/core/input_state.h"

namespace flight {

// The local packet for this frame from keys, pointer and joystick.
void read_local_input();
void key_commands();
void pointer_to_steering();
// The character of a make code, capitals with Shift held; 0 for none.
char scan_code_character(uint8_t code, bool shift);

}  // namespace flight
