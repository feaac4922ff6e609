// The BIOS's own timer interrupt (INT 8): counts the ticks at 0040:006C,
// calls INT 1Ch, and acknowledges the interrupt controller.
#pragma once

namespace pc {
void bios_timer_install();
void bios_timer_isr();
}  // namespace pc
