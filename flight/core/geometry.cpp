/*
 * Works the world's fixed-point geometry: moves along table sines, height clamps against the
 * ground, turns on the 2048-unit circle, and distances whose differences take the short way round
 * the 65,536-unit wrapping map. Distances square and sum the wrapped differences, then take isqrt.
 * The turning helpers build on angle_difference and turn_direction. It also holds small thing
 * helpers (state, frame stepping) and terrain helpers that read the height and flag maps and raise
 * cells around a thing through the ring search.
 */
#include "flight/core/geometry.h"

#include <cstdlib>

#include "flight/core/landscape.h"
#include "flight/core/table_maths.h"
#include "flight/core/world_queries.h"

namespace flight {

void move_by_angles(Position* pos, uint16_t heading, uint16_t pitch, int16_t distance) {
  // Products in 64 bits: 65536 x -32768 is the one that leaves 32 bits, and
  // every result is kept to 16 bits, where both readings agree.
  int64_t d = distance;
  if (d == 0) return;
  // At zero pitch the whole distance stays horizontal. Otherwise z drops by sin(pitch)·d and only
  // cos(pitch)·d is left for x and y; pitch 512 sends all of it into z.
  if ((pitch & kAngleMask) != 0) {
    pos->z = int16_t(pos->z - ((sin_of(pitch) * d) >> 16));
    d = int16_t((cos_of(pitch) * d) >> 16);
  }
  pos->x = uint16_t(pos->x + ((sin_of(heading) * d) >> 16));
  pos->y = uint16_t(pos->y - ((cos_of(heading) * d) >> 16));
}

int keep_above_ground(Position* pos, int32_t ground, int32_t low, int32_t high, int32_t rate) {
  int changed = 0;
  int32_t z = pos->z;
  // Above ground+high the full rate is applied, and between low and high only a quarter of it
  // (rate -40 gives -10). After that, anything below ground+low is lifted to it.
  if (z > ground + high) {
    z = int16_t(z + rate);
    changed = 1;
  } else if (z > ground + low) {
    z = int16_t(z + rate * 25 / 100);
    changed = 1;
  }
  if (z < ground + low) {
    z = int16_t(ground + low);
    changed = 1;
  }
  pos->z = int16_t(z);
  return changed;
}

int keep_above_ground_or_sink(Position* pos, int32_t ground, int32_t low, int32_t high, int32_t rate) {
  // On ground level 0 with the corner flag bit set, the floor drops to -768. Landing exactly on
  // -768 returns -1 instead of the change flag.
  if (ground == 0 && corner_flag_bit(*pos) == 1) low = -768;
  int r = keep_above_ground(pos, ground, low, high, rate);
  return pos->z == -768 ? -1 : r;
}

uint16_t heading_to(const Position& from, const Position& to) {
  return angle_to(wrapped(from.x, to.x), wrapped(from.y, to.y));
}

uint16_t pitch_to(const Position& from, const Position& to) {
  // The 2D distance reaches 46,340 across the map; it is passed whole, so a
  // far point is not seen in the opposite direction.
  int32_t dz = int16_t(uint16_t(from.z - to.z));
  return angle_to(dz, -int32_t(distance_2d(from, to)));
}

int angle_difference(uint16_t a, uint16_t b) {
  int d = std::abs(int(a & kAngleMask) - int(b & kAngleMask));
  // Differences over half a turn are measured the other way round: 0 and 2000 are 48 apart.
  return d > 1024 ? kFullTurn - d : d;
}

int turn_direction(uint16_t from, uint16_t to) {
  int d = int(to & kAngleMask) - int(from & kAngleMask);
  if (d == 0) return 0;
  // Folded into -1024..1024 so that the sign gives the shorter way: from 10 to 2040 the difference
  // is 2030, which becomes -18, so the result is -1.
  if (std::abs(d) > 1024) d = d < 0 ? d + kFullTurn : d - kFullTurn;
  return d > 0 ? 1 : -1;
}

int turn_toward(uint16_t current, uint16_t target, int, uint16_t max_step) {
  if (current == target) return 0;
  int diff = angle_difference(current, target);
  // The step is capped at max_step and signed by the shorter direction: current 100, target 200,
  // max 30 gives +30; target 110 gives +10.
  return turn_direction(current, target) * (int(max_step) < diff ? int(max_step) : diff);
}

uint32_t distance_2d_squared(const Position& a, const Position& b) {
  int32_t dx = wrapped(a.x, b.x), dy = wrapped(a.y, b.y);
  // Wrapped differences lie in -32,768..32,767, so each square is at most 2^30 and the sum fits
  // the unsigned result.
  return uint32_t(dx * dx) + uint32_t(dy * dy);
}

uint32_t distance_3d_squared(const Position& a, const Position& b) {
  // Adding dz squared keeps the total below 3·2^30, still inside 32 unsigned bits.
  int32_t dz = int16_t(uint16_t(b.z - a.z));
  return distance_2d_squared(a, b) + uint32_t(dz * dz);
}

uint32_t distance_2d(const Position& a, const Position& b) { return isqrt(distance_2d_squared(a, b)); }
uint32_t distance_3d(const Position& a, const Position& b) { return isqrt(distance_3d_squared(a, b)); }

int32_t distance_box(const Position& a, const Position& b) {
  int32_t dx = std::abs(wrapped(a.x, b.x)), dy = std::abs(wrapped(a.y, b.y));
  // The larger of the two wrapped offsets, so points on the edge of a square around a share one
  // distance.
  return dx > dy ? dx : dy;
}

int set_thing_state(Thing* t, int state) {
  t->state = int8_t(state);
  return state;
}

int advance_frame_until_last(Thing* t) {
  // Returns 1 without moving once frame reaches frame_count, so frame_count itself is the last
  // frame shown.
  if (t->frame >= t->frame_count) return 1;
  t->frame = uint8_t(t->frame + 1);
  return 0;
}

void cell_gradient(const Position& pos, int16_t out[2]) {
  // The cell is the coordinate's high byte, and neighbours wrap at 256 through the index masks.
  // out[0] is the left column minus the right column, and out[1] the top row minus the bottom row,
  // each summed over two corners.
  int x = uint16_t(pos.x) >> 8, y = uint16_t(pos.y) >> 8;
  auto h = [](int i, int j) { return int(height_map[(j & 255) * 256 + (i & 255)]); };
  out[0] = int16_t(h(x, y) + h(x, y + 1) - h(x + 1, y) - h(x + 1, y + 1));
  out[1] = int16_t(h(x, y) + h(x + 1, y) - h(x, y + 1) - h(x + 1, y + 1));
}

uint8_t corner_kind_ordinary(int cell) {
  int kind = cell_flag_map[cell & (kMapCells - 1)] & 7;
  // Low-3-bit kinds 2, 3 and 5 give 0; every other kind gives 1.
  return (kind == 2 || kind == 3 || kind == 5) ? 0 : 1;
}

int raise_ground_around(Thing* t, int first_ring, int ring_limit, int delta, uint8_t respect_locks) {
  // Adding 128 before the shift picks the nearest cell corner instead of the one below.
  int cx = (int(uint16_t(t->pos.x)) + 128) >> 8;
  int cy = (int(uint16_t(t->pos.y)) + 128) >> 8;
  // The radius is the thing's half width in whole cells, capped at ring_limit. A slot of 0 means
  // no search could start, so nothing is raised.
  int rings = t->half_width / 256;
  int slot = search_begin(first_ring, ring_limit < rings ? ring_limit : rings);
  if (slot == 0) return 0;
  int32_t dx, dy;
  // Every offset is visited, the one delivered with the end of the search too.
  for (int more; (more = search_next(slot, &dx, &dy)) != 0;) {
    // The first cell whose raise reports nonzero stops the search with result 1; the slot is ended
    // on every path.
    if (raise_cell_height((cx + dx) & 255, (cy + dy) & 255, delta, respect_locks)) {
      search_end(slot);
      return 1;
    }
    if (more == 2) break;
  }
  search_end(slot);
  return 0;
}

}  // namespace flight
