// The software mixer: adding a voice's sample into the DMA ring (mix_block and
// its inner loops), and the periodic pass that keeps the ring going.
#pragma once
#include <array>
#include <cstdint>

#include "platform/machine/memory.h"

namespace sounddrv {

// One soft-limiting curve for 8-bit output at two index scales: full[i] is the
// output byte for the sum i of two unsigned samples (256 = two silences), half[j]
// the same curve at half scale, j read as signed from -64 (192) to 191.
extern const std::array<uint8_t, 512> mix_curve_full;
extern const std::array<uint8_t, 256> mix_curve_half;

// Adds `bytes` source bytes at `source` (a linear address) into the ring from
// `ring_offset`, no further than `window_end` (wrapping to the ring's start when
// the window does); returns the source bytes that did not fit. 8-bit samples
// are signed, or unsigned (silence at 0x80) with `unsigned_bytes`.
int32_t mix_block(uint32_t ring_offset, uint32_t source, int32_t bytes, uint32_t window_end, int volume_index,
                  int note_offset, int pan, int channels, int bits, bool unsigned_bytes = false);
// Fills the ring from `from` to `to` (wrapping at the transfer's end) with the
// silence pattern, `base` bytes further on (the RAP-10's second ring).
void fill_silence(uint32_t from, uint32_t to, uint32_t base);

extern uint32_t mix_service_accumulator;
extern int mix_reentry;
// Ring bytes the mix mark has moved on since power-on: the ring's positions
// without the wrap.
extern uint64_t mark_total;
// Passes that reached the voices, for tests.
extern uint32_t mix_passes;

// The mixer's private stack, locked with the other interrupt-time memory.
constexpr uint32_t MIX_STACK_SIZE = 1024;
struct MixStack {
  uint8_t bytes[MIX_STACK_SIZE];
};
extern pc::Static<MixStack> mix_stack;

// For a host whose own timer interrupt drives the library: called on every
// tick of that timer, after sound_timer_service.
void mix_service_tick();
// The periodic pass: silences what the card has played since the last pass
// and lets every voice mix on into it.
void mix_into_ring();
// Where the card plays in the ring: the MultiSound-type card reports it, the
// others by the DMA controller's count; -1 when no output plays.
int32_t ring_play_position();
// The INT 1Ch handler that keeps the ring filled when the library has the timer to itself.
void user_tick_isr();

}  // namespace sounddrv
