// Spatial questions of the simulation: ring searches over the map cells,
// ground heights, terrain classes, overlaps, hits and area damage.
#pragma once
#include <cstdint>

#include "flight/core/world.h"

int search_begin(int first_ring, int last_ring);  // a slot 1..99, 0 when none is free
int search_next(int slot, int32_t* dx, int32_t* dy);  // 1 more follow, 2 that was the last
int search_end(int slot);
int32_t ground_height_at(const Position& p);
uint32_t corner_flag_bit(const Position& p);
int things_overlap(const Thing* a, const Thing* b);
