// Geometry of the world: angles on a circle of 2048 units (0 toward
// decreasing y, 512 toward increasing x), moves along heading and pitch,
// heights above the ground, turns and distances on the wrapping map.
#pragma once
#include <cstdint>

#include "flight/core/world.h"

namespace flight {

// One full turn; an angle counts through its low 11 bits only.
constexpr int kFullTurn = 2048;
constexpr int kAngleMask = kFullTurn - 1;

// 16.16 sines of 2048 angle units, with 512 more entries so that the cosine
// of a is entry a + 512.
extern const int32_t sine_table[2560];

// The 16.16 sine and cosine of an angle of any size.
inline int32_t sin_of(int32_t a) { return sine_table[a & kAngleMask]; }
inline int32_t cos_of(int32_t a) { return sine_table[(a & kAngleMask) + 512]; }

void move_by_angles(Position* pos, uint16_t heading, uint16_t pitch, int16_t distance);

// The difference of two map coordinates the shorter way round the wrapping map.
inline int32_t wrapped(uint16_t from, uint16_t to) { return int16_t(uint16_t(to - from)); }

// Squared 2D distance in 64 bits: two differences of 32,768 make 2^31, which
// a signed 32-bit sum would turn negative, and so "near".
inline int64_t squared_2d(const Position& a, const Position& b) {
  int64_t dx = wrapped(a.x, b.x), dy = wrapped(a.y, b.y);
  return dx * dx + dy * dy;
}

// -1, 0 or 1.
inline int32_t sign(int32_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

int keep_above_ground(Position* pos, int32_t ground, int32_t low, int32_t high, int32_t rate);
int keep_above_ground_or_sink(Position* pos, int32_t ground, int32_t low, int32_t high, int32_t rate);
uint16_t heading_to(const Position& from, const Position& to);
uint16_t pitch_to(const Position& from, const Position& to);
int angle_difference(uint16_t a, uint16_t b);
int turn_direction(uint16_t from, uint16_t to);
// The signed step from current toward target, at most max_step. The third
// argument belongs to the function's interface; nothing reads it.
int turn_toward(uint16_t current, uint16_t target, int unused, uint16_t max_step);
uint32_t distance_2d(const Position& a, const Position& b);
uint32_t distance_2d_squared(const Position& a, const Position& b);
uint32_t distance_3d(const Position& a, const Position& b);
uint32_t distance_3d_squared(const Position& a, const Position& b);
int32_t distance_box(const Position& a, const Position& b);
int set_thing_state(Thing* t, int state);
int advance_frame_until_last(Thing* t);
void cell_gradient(const Position& pos, int16_t out[2]);
uint8_t corner_kind_ordinary(int cell);
int raise_ground_around(Thing* t, int first_ring, int ring_limit, int delta, uint8_t respect_locks);

}  // namespace flight
