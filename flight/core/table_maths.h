// Integer table maths shared by the whole game: the arctangent on the
// 2048-unit circle and the integer square root.
#pragma once
#include <cstdint>

namespace flight {

extern const int16_t arctan_table[257];       // first octant, 0..256
extern const uint16_t isqrt_guess_table[32];  // first guess by highest set bit

// The direction of the step (dx, dy): 0 toward negative y, 512 toward
// positive x. Takes the signed 16-bit range; larger magnitudes give the
// direction they mean.
uint16_t angle_to(int32_t dx, int32_t dy);

// floor(sqrt(n)) for every 32-bit n.
uint32_t isqrt(uint32_t n);

}  // namespace flight
