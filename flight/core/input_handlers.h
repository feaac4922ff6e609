// The bottom of the game's input: the own IRQ0 timer handler, the IRQ1
// keyboard handler and the mouse layer with its software pointer, which is
// drawn straight into video memory at interrupt time and folded into every
// frame copy. The interrupt code shares only single bytes, words and double
// words with the main loop.
#pragma once
#include <cstdint>

#include "platform/machine/cpu.h"
#include "platform/machine/types.h"

struct SpriteRow;

// --- values the main loop reads -------------------------------------------------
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

// input_devices bits, chosen by the command-line options.
constexpr uint8_t kInputAnalogJoystick = 0x01;
constexpr uint8_t kInputDigitalJoystick = 0x02;
constexpr uint8_t kInputHeadset = 0x08;
constexpr uint8_t kInputAnalogJoystick4 = 0x20;

// --- timer ---------------------------------------------------------------------------
constexpr uint32_t kTimerDivisor = 10022;  // about 119.06 ticks a second
extern uint8_t timer_installed;
void install_timer();
void remove_timer();
void timer_interrupt();

// --- keyboard --------------------------------------------------------------------------
extern uint8_t previous_scan_byte;
extern uint8_t key_chain_active;
void install_key_handler();
void remove_key_handler();
void key_irq_handler();

// --- mouse and pointer ---------------------------------------------------------------
constexpr uint8_t kPointerTransparent = 254;
extern uint8_t* pointer_image;       // 64 x 64, stride 64
extern uint8_t* pointer_background;  // stride = the drawn width
extern uint16_t pointer_image_width, pointer_image_height;
extern int32_t pointer_drawn_offset;
extern int16_t pointer_drawn_width, pointer_drawn_height;
extern uint16_t pointer_bank;
extern uint16_t pointer_saved_bank;

int pointer_device_init();  // 1 when the mouse is ready
void set_pointer_limits();
// The routine the mouse driver calls at interrupt time: AX events, CX x, DX y.
void pointer_event_handler(pc::Regs& r);
void pointer_erase_on_screen();
void pointer_draw_on_screen();
void pointer_freeze();
void pointer_unfreeze();
void set_pointer_image(const SpriteRow* sprite);
