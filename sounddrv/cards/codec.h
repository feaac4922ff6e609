// The Windows Sound System-type codec (AD1848/CS4231) and the boards around
// it: the WSS board with its configuration and ID registers, a Windows sound
// driver's settings and its lending of the board, the Soundscape's gate array
// and on-board processor, and the AudioTrix's levels.
#pragma once
#include <cstdint>

namespace sounddrv {

// The codec's side of a transfer, its rate and its interrupt.
void codec_set_rate();  // the rate apply_rate recorded
void codec_start(uint16_t count);  // the transfer's count - 1
void codec_stop();
void codec_ack();
// Codec registers; a codec that stays busy is left untouched (a read then gives 0).
void codec_write(uint8_t index, uint8_t value);
uint8_t codec_read(uint8_t index);

// The Windows Sound System and its relatives.
// 1 when the codec answers (it is then set up for playback), else 0.
int codec_open();
void codec_release();
// IRQ availability at a board's port: bit 0 IRQ 7, bit 1 IRQ 9, bit 2 IRQ 10,
// bit 3 IRQ 11; 0 when no board answers there or Windows owns it.
int wss_detect(uint16_t port);
// 1 when a Windows 3.1 or later sound driver answered with its board's
// settings (the board is then borrowed from it).
int query_windows_sound_driver(uint16_t* port, uint8_t* dma, uint8_t* irq);
// A far call of the Windows driver's entry: its AX, 0 without an entry.
uint16_t windows_driver_call(uint16_t bx, uint16_t ax, uint16_t dx);
constexpr uint8_t CODEC_OWNED_BY_WINDOWS = 0x08;
extern uint8_t codec_flags;

// The Soundscape.
int sscape_open();
void sscape_close();
void sscape_set_level(int level);
extern uint8_t gate_type;

// The AudioTrix.
void audiotrix_codec_field(uint8_t reg, uint8_t value, uint8_t mask);
void audiotrix_set_level(int channel, int level);


}  // namespace sounddrv
