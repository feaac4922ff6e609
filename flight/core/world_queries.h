// Spatial questions of the simulation: ring searches over the map cells
// (nearest first), ground heights, terrain classes, overlaps, hits, area
// damage, castle sites and the two pointer operations.
#pragma once
#include <cstdint>

#include "flight/core/data_files.h"
#include "flight/core/world.h"

namespace flight {

#pragma pack(push, 1)
// One cell of a ring, relative to the centre cell.
struct RingEntry {
  pc::I8 dx;
  pc::I8 dy;
  pc::U8 ring;
  pc::U8 spare;
};
static_assert(sizeof(RingEntry) == 4);
#pragma pack(pop)

constexpr int kRings = 32;
constexpr int kRingGridSize = 32;  // data/search.dat: 32 x 32 ring numbers, rows first
constexpr uint32_t kRingBufferSize = 4096;  // one RingEntry per grid cell

struct RingList {
  RingEntry* first;
  uint16_t count;
};
extern RingList ring_lists[kRings];

constexpr int kRingSearchSlots = 100;  // slot 0 is never handed out
struct RingSearch {
  int32_t first_ring;
  int32_t last_ring;
  int32_t current_ring;  // -1 = free
  int32_t position;
  RingList* list;
  RingEntry* entry;
};
extern RingSearch ring_searches[kRingSearchSlots];

// The "*SearchD" buffer of main_data_files (kRingBufferSize bytes) and its end.
extern DataPointer search_ring_buffer;
extern DataPointer search_ring_buffer_end;

void load_search_rings();
// The ring lists from a ring grid (kRingGridSize x kRingGridSize ring numbers):
// the part of load_search_rings after the file is read.
void build_search_rings(const uint8_t* grid);
int search_begin(int first_ring, int last_ring);  // a slot 1..99, 0 when none is free
// 1: an offset delivered and more follow; 2: the offset delivered was the
// last (every user visits it too); 0: nothing delivered, the rings asked for
// hold no cells (no such ring, or no ring grid loaded). The first ring is
// read even when it lies beyond the last; the search then ends with it.
int search_next(int slot, int32_t* dx, int32_t* dy);
int search_end(int slot);

int32_t ground_height_at(const Position& p);
uint32_t corner_flag_bit(const Position& p);
uint32_t terrain_class_bits(const Position& p);
uint32_t terrain_class_of_tile(int tile);

// move_blocked tests.
constexpr int MOVE_TEST_TERRAIN = 1 << 1;  // the cell's terrain class outside the terrain mask
constexpr int MOVE_TEST_HEIGHT = 1 << 2;   // below min_height or above max_height over the ground
constexpr int MOVE_TEST_SLOPE = 1 << 4;    // climbing or descending too steeply
uint32_t move_blocked(const Thing* t, const Position& p, int tests);

struct ThingBox {
  int16_t box_low;
  int16_t half_width;
  int16_t half_depth;
  int16_t half_height;
};
ThingBox box_of(const Thing* t);
int boxes_overlap(const Position& a, const ThingBox& box_a, const Position& b, const ThingBox& box_b);
int things_overlap(const Thing* a, const Thing* b);

Thing* find_hit_thing(const Thing* seeker);
Thing* find_possession_target(const Thing* seeker);
Thing* find_mana_ball_hit(const Thing* seeker);
Thing* find_overlapping_thing(const Thing* seeker);
int thing_of_kind_near(const Position& p, int thing_class, int model);

void damage_in_radius(const Thing* source, int type, uint16_t amount);
void damage_in_radius_tree(const Thing* source, int type, uint16_t amount);
void damage_in_radius_castle(const Thing* source, int type, uint16_t amount);
void add_pending_damage(const Thing* source, Thing* target, int type, uint16_t amount);

void clear_effects_for_castle(Thing* castle);
int castle_can_grow(Thing* castle);
int castle_site_free(const Position& p);

void set_pointer_position(int x, int y);  // 640-unit screen coordinates
void centre_pointer();

}  // namespace flight
