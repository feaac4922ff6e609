// The local player's input: the keys and the pointer turned into the local
// packet once a frame, and the key commands that act on this machine alone
// (resolution, sound and music, view switches, pause, speed).
#pragma once
#include <cstdint>

namespace flight {

// Set-1 make codes of the keys the game reads.
namespace scan {
constexpr uint8_t kEscape = 0x01, kDigit1 = 0x02, kDigit0 = 0x0B, kBackspace = 0x0E, kTab = 0x0F;
constexpr uint8_t kQ = 0x10, kE = 0x12, kR = 0x13, kI = 0x17, kP = 0x19, kLeftBracket = 0x1A, kRightBracket = 0x1B;
constexpr uint8_t kEnter = 0x1C, kCtrl = 0x1D, kS = 0x1F, kF = 0x21, kH = 0x23, kK = 0x25, kL = 0x26;
constexpr uint8_t kLeftShift = 0x2A, kC = 0x2E, kV = 0x2F, kM = 0x32, kRightShift = 0x36, kAlt = 0x38;
constexpr uint8_t kSpace = 0x39, kF1 = 0x3B, kF10 = 0x44;
constexpr uint8_t kUp = 0x48, kLeft = 0x4B, kRight = 0x4D, kDown = 0x50;
}  // namespace scan

// The local packet for this frame from keys, pointer and joystick.
void read_local_input();
void key_commands();
void pointer_to_steering();
// The character of a make code, capitals with Shift held; 0 for none.
char scan_code_character(uint8_t code, bool shift);

}  // namespace flight
