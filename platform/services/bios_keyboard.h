// The keyboard BIOS: the INT 9 handler that turns scan codes into the BIOS
// keyboard buffer (0040:001E, head 041Ah, tail 041Ch) and the shift flags
// (0417h, 0418h, 0496h), and int 16h to read them. Ctrl+Break empties the
// buffer, stores 0000h, sets bit 7 of 0471h and calls INT 1Bh (an IRET until
// DOS or a program hooks it); Ctrl+C is stored as 2E03h for DOS to see.
#pragma once
#include <cstdint>

#include "platform/machine/cpu.h"

namespace pc {

void bios_keyboard_install();
void bios_keyboard_isr();     // INT 9
void bios_int16(Regs& r);

// The buffer, for the platform's own services and tests.
bool bios_key_available();
uint16_t bios_peek_key();     // 0 when empty
uint16_t bios_read_key();     // 0 when empty (never waits)
bool bios_store_key(uint16_t key);  // false when the buffer is full

}  // namespace pc
