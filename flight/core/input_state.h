// The input values the interrupt code writes and the game reads: the game
// tick, the keys held, and the mouse pointer's position and buttons. The
// handlers that write them belong to the shell (shell/input_handlers.h); the
// simulation reads them here without knowing who fills them. Interrupt code
// shares only single bytes, words and double words with the main loop.
#pragma once
#include <cstdint>

#include "platform/machine/cpu.h"

namespace flight {

extern uint32_t tick_count;
extern uint8_t key_down[128];     // by scan code & 7Fh: 1 while held
extern uint8_t last_scan_code;    // 80h after an ignored fake shift
extern int16_t pointer_x, pointer_y;  // 640-unit screen coordinates
extern int16_t click_x, click_y;
extern int16_t left_button_down, right_button_down, middle_button_down;
extern int16_t left_button_clicked, right_button_clicked, middle_button_clicked;
extern int32_t pointer_active;
extern int32_t pointer_frozen;
extern uint8_t input_devices;

// Set-1 make codes of the keys the game reads, the index of key_down.
namespace scan {
constexpr uint8_t kEscape = 0x01, kDigit1 = 0x02, kDigit0 = 0x0B, kBackspace = 0x0E, kTab = 0x0F;
constexpr uint8_t kQ = 0x10, kE = 0x12, kR = 0x13, kI = 0x17, kP = 0x19, kLeftBracket = 0x1A, kRightBracket = 0x1B;
constexpr uint8_t kEnter = 0x1C, kCtrl = 0x1D, kA = 0x1E, kS = 0x1F, kF = 0x21, kH = 0x23, kK = 0x25, kL = 0x26;
constexpr uint8_t kLeftShift = 0x2A, kZ = 0x2C, kX = 0x2D, kC = 0x2E, kV = 0x2F, kM = 0x32, kSlash = 0x35;
constexpr uint8_t kRightShift = 0x36, kAlt = 0x38, kSpace = 0x39, kF1 = 0x3B, kF10 = 0x44;
constexpr uint8_t kHome = 0x47, kUp = 0x48, kLeft = 0x4B, kRight = 0x4D, kEnd = 0x4F, kDown = 0x50;
constexpr uint8_t kInsert = 0x52, kDelete = 0x53;
}  // namespace scan

// input_devices bits, chosen by the command-line options.
constexpr uint8_t kInputAnalogJoystick = 0x01;
constexpr uint8_t kInputDigitalJoystick = 0x02;
constexpr uint8_t kInputHeadset = 0x08;
constexpr uint8_t kInputAnalogJoystick4 = 0x20;
constexpr uint8_t kInputJoysticks = kInputAnalogJoystick | kInputDigitalJoystick | kInputAnalogJoystick4;

// The game's own IRQ1 handler while it holds INT 9 (0 before it is first
// installed): the file loader asks whether the BIOS still fills its buffer.
extern pc::FarPtr own_key_handler;

// The idle-input test of playback and the menus: input_idle_reset remembers
// the pointer and the last scan code; input_changed is 1 once any of them
// changed or a button is held, and stays 1 until the next reset.
extern uint32_t input_seen;
void input_idle_reset();
int input_changed();

// The mouse driver's range for the resolution (eight driver units a pixel in
// 640 x 480), after every mode change.
void set_pointer_limits();

}  // namespace flight
