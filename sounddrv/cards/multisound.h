// The MultiSound-type shared-memory card: a DSP that shares a 32 KB window of
// upper memory with the PC, an on-board synthesiser, and no ISA DMA. It plays
// the library's MIDI through a queue in the window and its digital output from
// three play buffers there.
#pragma once
#include <cstdint>

#include "platform/machine/memory.h"

namespace sounddrv {

// 1 when the card runs (the card maker's DSP program uploaded and started).
int msnd_open();
// Interrupts off at the card, its IRQ select 0, the handler removed, memory unlocked.
void msnd_close();
// 22050 Hz playback for the digital engine: 1 on success (0 only when the card cannot be opened).
int msnd_wave_start();
void msnd_wave_stop();
// Where the card plays in the 27648-byte ring of its three play buffers.
int32_t msnd_play_position();
// MIDI bytes into the card's queue.
void msnd_midi_send(const uint8_t* bytes, int count);
// Kind 1 wave volume, 2 synthesiser volume, 3 and 4 the two level pairs; level 0..127.
void msnd_set_level(int kind, int level);
// Which bank of the card's RAM the window shows (the interrupt's service
// turns to bank 0 for a while when it finds bank 1 there).
void msnd_select_bank(int bank);
// The interrupt entry, and the service it runs on its own stack.
void msnd_irq_entry();
void msnd_irq_service();

// --- the card and its shared window (tests and the digital engine) ---------------------------
constexpr uint32_t MSND_WINDOW_BYTES = 0x8000;
constexpr uint32_t MSND_PLAY_BUFFER_BYTES = 9216;
constexpr uint32_t MSND_RING_BYTES = 3 * MSND_PLAY_BUFFER_BYTES;  // 27648
constexpr uint32_t MSND_JOB_BLOCKS = 0x6C00;
constexpr uint32_t MSND_QUEUE_HEADERS = 0x7F00;
constexpr uint32_t MSND_PARAMETERS = 0x7F40;
constexpr int MSND_PLAY_QUEUE = 0, MSND_MIDI_OUT_QUEUE = 2, MSND_TO_HOST_QUEUE = 4;
constexpr int MSND_HARDWARE_WAIT_READS = 20001;
constexpr uint32_t MSND_DSP_IMAGE_BYTES = 8724;

extern uint8_t msnd_opened;
extern uint8_t msnd_playing;
extern uint32_t msnd_window;          // linear address of the window
extern uint32_t msnd_buffer_start;    // ring offset of the buffer being played
extern int msnd_job;                  // job block the next finished buffer belongs to
extern uint8_t msnd_midi_stalled;     // the queue had no room in time: bytes are dropped until it has
extern uint16_t msnd_control_bits;    // the m of the last control word 0xFF00 | m

// The DSP program image kept inside the library (our placeholder of the card maker's).
const uint8_t* msnd_dsp_image();

}  // namespace sounddrv
