// The Sound Blaster, Pro Audio Spectrum and ESS transfer back ends and the
// card's interrupt handler.
#pragma once
#include <cstdint>

namespace sounddrv {

// Polls the port while busy (at most 65535 times), then writes the byte.
void dsp_write(uint16_t port, uint8_t value);
// Programs the DMA controller and the card for one pass through the ring;
// called with interrupts disabled.
void start_transfer(uint32_t physical, uint32_t length, uint16_t rate);
// The card's interrupt handler.
void sound_irq_handler();
// The ESS AudioDrive in extended mode: 0x300 when it answered, else 0.
uint16_t ess_open();
void ess_close();

}  // namespace sounddrv
