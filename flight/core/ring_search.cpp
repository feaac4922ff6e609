// Ring searches: the cells of a circular area, nearest first, as offsets
// from a centre cell, without any distance computation. The rings come from a
// 32 x 32 grid of ring numbers (data/search.dat).
#include <cstring>

#include "flight/core/file_layer.h"
#include "flight/core/world_queries.h"

namespace flight {

RingList ring_lists[kRings];
RingSearch ring_searches[kRingSearchSlots];
DataPointer search_ring_buffer;
DataPointer search_ring_buffer_end;

namespace {

constexpr int kGridCells = kRingGridSize * kRingGridSize;

void free_all_searches() {
  for (RingSearch& s : ring_searches) s = RingSearch{0, 0, -1, 0, nullptr, nullptr};
}

// Moves a search on to the next ring up to `limit` that has cells; a missing
// or short grid leaves rings empty, and those are never read. No ring left:
// the list is null and the search is over.
void skip_empty_rings(RingSearch& s, int limit) {
  if (limit > kRings - 1) limit = kRings - 1;
  while (s.current_ring <= limit && ring_lists[s.current_ring].count == 0) ++s.current_ring;
  s.list = nullptr;
  s.entry = nullptr;
  if (s.current_ring <= limit) {
    s.list = &ring_lists[s.current_ring];
    s.entry = s.list->first;
  }
}

}  // namespace

void build_search_rings(const uint8_t* grid) {
  free_all_searches();
  for (RingList& l : ring_lists) l = RingList{nullptr, 0};
  RingEntry* entries = reinterpret_cast<RingEntry*>(search_ring_buffer->get());
  if (!entries) return;
  uint32_t room = kRingBufferSize / sizeof(RingEntry);
  if (search_ring_buffer_end->addr() > search_ring_buffer->addr()) {
    uint32_t bytes = search_ring_buffer_end->addr() - search_ring_buffer->addr();
    if (bytes / sizeof(RingEntry) < room) room = bytes / sizeof(RingEntry);
  }
  uint32_t used = 0;
  int x0 = 0, y0 = 0;
  bool centre_found = false;
  for (int r = 0; r < kRings; ++r) {
    ring_lists[r].first = entries + used;
    for (int i = 0; i < kGridCells && used < room; ++i) {
      if (grid[i] != r) continue;
      int x = i % kRingGridSize, y = i / kRingGridSize;
      if (!centre_found) {
        x0 = x;
        y0 = y;
        centre_found = true;
      }
      RingEntry& e = entries[used++];
      e.dx = int8_t(x - x0);
      e.dy = int8_t(y - y0);
      e.ring = uint8_t(r);
      e.spare = 0;
      ++ring_lists[r].count;
    }
  }
}

void load_search_rings() {
  // The grid is read into the entry buffer and copied out before the entries
  // overwrite it; a file of any other length leaves every ring empty.
  static uint8_t grid[kGridCells];
  std::memset(grid, 0xFF, sizeof grid);
  uint8_t* buffer = search_ring_buffer->get();
  if (buffer && load_packed_file("data/search.dat", buffer, kRingBufferSize) == kGridCells) {
    std::memcpy(grid, buffer, sizeof grid);
  }
  build_search_rings(grid);
}

int search_begin(int first_ring, int last_ring) {
  if (first_ring < 0) first_ring = 0;
  if (last_ring > kRings - 1) last_ring = kRings - 1;
  for (int slot = 1; slot < kRingSearchSlots; ++slot) {
    RingSearch& s = ring_searches[slot];
    if (s.current_ring != -1) continue;
    s.first_ring = first_ring;
    s.last_ring = last_ring;
    s.current_ring = first_ring;
    s.position = 0;
    // The first ring is read even when it lies beyond the last: the end of
    // the search is tested only when a ring is finished.
    skip_empty_rings(s, first_ring > last_ring ? first_ring : last_ring);
    return slot;
  }
  return 0;  // all 99 busy: the caller searches nothing
}

int search_next(int slot, int32_t* dx, int32_t* dy) {
  *dx = 0;
  *dy = 0;
  if (slot <= 0 || slot >= kRingSearchSlots) return 0;
  RingSearch& s = ring_searches[slot];
  if (s.current_ring < 0 || !s.list) return 0;
  *dx = s.entry->dx;
  *dy = s.entry->dy;
  ++s.entry;
  ++s.position;
  if (s.position < s.list->count) return 1;
  s.position = 0;
  ++s.current_ring;
  skip_empty_rings(s, s.last_ring);
  return s.list ? 1 : 2;
}

int search_end(int slot) {
  if (slot > 0 && slot < kRingSearchSlots) ring_searches[slot].current_ring = -1;
  return 1;
}

}  // namespace flight
