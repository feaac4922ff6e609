// The bottom of the game's input: the own IRQ0 timer handler, the IRQ1
// keyboard handler and the mouse driver's event routine. They write the
// values of core/input_state.h; the event routine also moves the software
// pointer (render/mouse_pointer.h), drawn straight into video memory at
// interrupt time.
#pragma once
#include <cstdint>

#include "flight/core/input_state.h"
#include "platform/machine/cpu.h"

namespace flight {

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

// --- mouse -----------------------------------------------------------------------------
int pointer_device_init();  // 1 when the mouse is ready
// The routine the mouse driver calls at interrupt time: AX events, CX x, DX y.
void pointer_event_handler(pc::Regs& r);

}  // namespace flight
