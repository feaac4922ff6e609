// The Roland RAP-10's digital output and levels: a 16-bit auto-initialised DMA
// ring, mono on one channel or stereo on two (each playing one half), its wave
// part switched by Roland system-exclusive messages to its MIDI port.
#pragma once
#include <cstdint>

namespace sounddrv {

// The wave back end's opening and closing on the RAP-10: its ring (kept from
// one open to the next), the start, and the INT 1Ch mixer hook.
int rap10_driver_open();
void rap10_driver_close();
// 1 when playback runs, 0 on failure (a failed lock, a ring below 1024 bytes,
// stereo on a 1024-byte ring, or a first DMA channel other than 5, 6 or 7).
int rap10_wave_start();
void rap10_wave_stop();
// An output level channel (output_levels.h), level 0..127 as every card takes
// it: 1, digital audio, is the wave part's level; 2, the synthesiser, goes out
// as the universal master volume, which the card applies to the wave part
// too; 4, line, is the card's level register. Channels 0 (master) and 3 (CD)
// have no control on the card and are ignored.
void rap10_set_level(int channel, int level);

// --- what the start chose (tests) --------------------------------------------------------------
extern uint8_t rap10_playing;
extern uint16_t rap10_control;     // the control word written to base + 6
extern uint8_t rap10_size_code;    // the transfer size code
extern uint16_t rap10_dma_count;   // words a channel
// Builds the wave-on or wave-off message (18 bytes) for mono or stereo at the rate.
void rap10_wave_message(uint8_t* out, bool on, bool stereo, int rate);
constexpr int RAP10_WAVE_MESSAGE_BYTES = 18;
constexpr int RAP10_BUSY_WAIT_READS = 65535;

}  // namespace sounddrv
