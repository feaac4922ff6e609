// Byte-table look-ups from a list of indices, for the view's run paths (the
// sky's and the smoothing filter's runs). Plain loads, four a step: on the
// processors these paths run on they beat the 16-lane gathers, which take
// about a cycle an element.
#pragma once
#include <cstdint>

namespace flight {

// values[i] = table[index[i]] for i < count rounded up to 16: both lists run
// on to that.
inline void look_up_bytes(const uint8_t* __restrict table, const uint16_t* __restrict index,
                          uint8_t* __restrict values, int32_t count) {
  for (int32_t i = 0; i < count; i += 4) {
    values[i] = table[index[i]];
    values[i + 1] = table[index[i + 1]];
    values[i + 2] = table[index[i + 2]];
    values[i + 3] = table[index[i + 3]];
  }
}

}  // namespace flight
