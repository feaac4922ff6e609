// The EMU8000 model's inner loops over one block of a voice's samples: the
// fetch from sound memory, the low-pass filter and the mix into the block's four sums. Each has a plain
// form, one voice and one frame at a time, and a fast one the processor picks
// at run time; both give the same bits.
#pragma once
#include <cstdint>

namespace pc {

// A voice's samples where no loop end falls: sample i interpolates
// words[(frac + i step) >> 16] and the word after it by bits 1-15 of that sum
// (which stays below 2^32).
void fetch_run(const int16_t* words, uint32_t frac, uint32_t step, int count, int32_t* out, bool plain);

// A voice's two-pole low-pass over its samples in place: Q28 coefficients,
// its last two inputs and outputs carried from block to block.
struct FilterLane {
  int32_t* samples;
  int64_t b0, a1, a2;
  int32_t x1, x2, y1, y2;
};
// `count` voices' filters over `frames` samples each (at most 32).
void filter_lanes(FilterLane* lanes, int count, int frames, bool plain);

// A voice's samples at its volume, ramped from `gain` (volume << 8) by
// `gain_step` a frame, added into left, right, reverb and chorus sums at
// their pan and send levels.
struct MixLane {
  const int32_t* samples;
  int32_t gain, gain_step;
  int32_t pan_left, pan_right, reverb, chorus;
};
// The four sums lie `stride` apart from `acc` on.
void mix_lane(const MixLane& lane, int32_t* acc, int stride, int frames, bool plain);

}  // namespace pc
