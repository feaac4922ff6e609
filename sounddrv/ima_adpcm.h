// The published IMA ADPCM step: a 4-bit code moves the predictor by a step
// from a table of 89, and the step index by the code's size.
#pragma once
#include <algorithm>
#include <cstdint>

namespace sounddrv {

inline constexpr int16_t ima_steps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
inline constexpr int ima_index_change[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
inline constexpr int IMA_LAST_INDEX = 88;

// One channel's decoder state.
struct ImaChannel {
  int predictor = 0, index = 0;
  int next(int code) {
    int step = ima_steps[index];
    int diff = step >> 3;
    if (code & 4) diff += step;
    if (code & 2) diff += step >> 1;
    if (code & 1) diff += step >> 2;
    predictor = std::clamp(code & 8 ? predictor - diff : predictor + diff, -32768, 32767);
    index = std::clamp(index + ima_index_change[code & 7], 0, IMA_LAST_INDEX);
    return predictor;
  }
};

}  // namespace sounddrv
