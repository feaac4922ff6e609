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
// Programs the rate when it or the tune setting changed.
void apply_rate(uint16_t rate);
// The card's interrupt handler.
void sound_irq_handler();

// The configured channel's count register, 0xFFFF once a transfer has ended.
uint16_t dma_count();
// The ring offset the card plays now, or -1 when no transfer runs; keeps
// mix_mark as it was at the same moment in mix_mark_snapshot.
int32_t dma_play_position();
extern int32_t mix_mark_snapshot;

// The tune value the rate was last programmed with.
extern int16_t applied_tune;

// The Sound Blaster side of a transfer.
void sb_set_rate(uint16_t rate);
void sb_start();
void sbpro_stereo_setup();

// The Pro Audio Spectrum: its ports are write-only, so every value also goes
// into the driver's table of shadows at the offset given.
void pas_write(uint16_t port, uint8_t value, uint32_t shadow_offset);
extern uint16_t pas_divisor;  // the sample-rate divisor the next start programs
void pas_set_rate(uint16_t rate);
void pas_start();

// The ESS AudioDrive in extended mode. (IRQ << 8) | DMA channel of an ESS at
// the port, or 0xFFFF when none answers or it has no DMA channel set;
// sb_port and ess_extended stay as they were.
uint16_t ess_detect(uint16_t port);
// 0x300 when the ESS answered, else 0.
uint16_t ess_open();
void ess_close();
void ess_set_rate(uint16_t rate);
void ess_program();
void ess_start();
// Stops the chip's transfer before the DMA controller is set for the next.
void ess_halt();
void ess_write_register(uint8_t reg, uint8_t value);
uint8_t ess_read_register(uint8_t reg);

}  // namespace sounddrv
