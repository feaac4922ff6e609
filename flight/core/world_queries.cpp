#include "flight/core/world_queries.h"

#include "flight/core/landscape.h"

// The ring searches and the other queries are written with the rest of this
// file; until then no ring search is available and nothing overlaps.
int search_begin(int, int) { return 0; }
int search_next(int, int32_t*, int32_t*) { return 2; }
int search_end(int) { return 1; }

int32_t ground_height_at(const Position& p) { return terrain_height_at(p.x, p.y); }

uint32_t corner_flag_bit(const Position& p) { return 1u << (cell_flag_map[cell_of(p)] & 15); }

int things_overlap(const Thing*, const Thing*) { return 0; }
