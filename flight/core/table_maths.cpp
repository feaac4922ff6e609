/*
 * Gives angle_to from one arctangent lookup per octant, and isqrt by Newton steps from a tabled
 * first guess.
 */
#include "flight/core/table_maths.h"

#include <bit>

namespace flight {

uint16_t angle_to(int32_t dx, int32_t dy) {
  if (dx == 0 && dy == 0) return 0;
  // Magnitudes in unsigned, so even INT32_MIN has one.
  uint32_t a = dx < 0 ? 0u - uint32_t(dx) : uint32_t(dx);
  uint32_t b = dy < 0 ? 0u - uint32_t(dy) : uint32_t(dy);
  bool wide = a >= b;  // the step lies nearer the x axis
  // The smaller leg over the larger, scaled to 0..256, indexes the first-octant table.
  uint32_t k = wide ? b * 256 / a : a * 256 / b;
  int32_t A = arctan_table[k];
  int32_t r;
  if (dx >= 0) {
    if (dy >= 0) r = wide ? 512 + A : 1024 - A;
    else r = wide ? 512 - A : A;
  } else {
    if (dy >= 0) r = wide ? 1536 - A : 1024 + A;
    else r = wide ? 1536 + A : (2048 - A) % 2048;
  }
  return uint16_t(r);
}

uint32_t isqrt(uint32_t n) {
  if (n == 0) return 0;
  uint32_t g = isqrt_guess_table[31 - std::countl_zero(n)];
  for (;;) {
    uint32_t q = n / g;
    // The guess sequence falls until n / g reaches g, and the guess then is the floor root.
    if (q >= g) return g;
    g = (g + q) / 2;
  }
}

}  // namespace flight
