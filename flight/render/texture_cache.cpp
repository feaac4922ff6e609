/*
 * Keeps sprite textures from the index in a pool. Entries are read from the data file, unpacked in
 * place and tracked in tmap_handles, and they come and go a group at a time. Eviction and
 * room-making read residency and last use at each group's first entry. tmap_ensure_loaded frees
 * room with tmap_make_room, which evicts up to five of the oldest groups per round, before calling
 * tmap_load_group. Animated entries get a slot in tmap_anim_list when loaded and lose it on
 * eviction. tmap_preload and tmap_restore_loaded_set call tmap_cache_init themselves when no pool
 * exists.
 */
#include "flight/render/texture_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "flight/core/animation_table.h"
#include "flight/core/file_layer.h"
#include "flight/core/memory_pool.h"
#include "flight/core/world.h"
#include "flight/render/flic_memory.h"
#include "platform/kits/crt.h"
#include "platform/machine/memory.h"

namespace flight {

// Start and end of the loaded index. entry_count reads their addresses, so a zero start counts as
// no index.
DataPointer tmap_index;
DataPointer tmap_index_end;
uint8_t tmap_resident_enabled = 0;
CompactPool* tmap_pool = nullptr;
AnimList* tmap_anim_list = nullptr;
int32_t tmap_file = -1;
// Pool item of each loaded entry, null when not loaded; loaded() and the drawers test this array.
PoolItem* tmap_handles[kTmapEntries];
// Game turn of the last load or draw. tmap_make_room orders groups by the value at their first
// entry, oldest first.
uint32_t tmap_last_use[kTmapEntries];
// Nonzero keeps a group from plain eviction. Only forced eviction frees it, which tmap_make_room
// uses when every loaded group is resident.
uint8_t tmap_resident[kTmapEntries];
// Preload level per group, set by tmap_mark_animation. tmap_preload evicts level-0 groups and
// loads the rest from 255 down.
uint8_t tmap_priority[kTmapEntries];

namespace {

// Eviction frees through this copy of the handles the drawers read.
PoolItem* tmap_handle_copies[kTmapEntries];

// Class, model, then animation rows ended by -1; a negative class ends the table.
const int16_t model_preload_table[][17] = {
    {5, 0, 19, 40, 42, 7, 244, -1},    {5, 1, 86, -1},
    {5, 2, 3, -1},                     {5, 3, 89, 88, 42, 7, 244, -1},
    {5, 4, 0, 1, 206, 194, -1},        {5, 5, 185, 42, 7, 244, -1},
    {5, 6, 193, 50, 49, 216, -1},      {5, 7, 85, 198, 85, 196, -1},
    {5, 8, 47, 42, 7, 244, -1},        {5, 9, 220, 237, 202, 201, 245, 201, 203, -1},
    {5, 10, 208, 194, -1},             {5, 11, 200, 42, 7, 244, 209, -1},
    {5, 12, 221, -1},                  {5, 13, 217, 218, -1},
    {5, 14, 219, -1},                  {5, 15, 0, 1, 206, 195, -1},
    {5, 16, 207, 42, 7, 244, -1},      {5, 17, -1},
    {5, 18, -1},                       {5, 19, -1},
    {10, 9, 210, -1},                  {10, 34, 212, 223, -1},
    {10, 39, -1},                      {10, 44, -1},
    {10, 52, -1},                      {12, 0, 42, 7, 244, -1},
    {12, 3, 209, -1},                  {12, 6, 211, -1},
    {12, 7, 76, -1},                   {12, 8, 210, -1},
    {12, 9, 211, -1},                  {12, 10, 212, 223, -1},
    {12, 11, -1},                      {12, 12, -1},
    {12, 13, -1},                      {12, 14, -1},
    {12, 15, -1},                      {12, 16, -1},
    {12, 17, -1},                      {12, 19, -1},
    {-1, 0, -1},
};

// Builds the value byte by byte, so index rows need no alignment.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Entries the loaded index describes (each needs the row behind it).
uint32_t entry_count() {
  const uint32_t start = tmap_index->addr(), end = tmap_index_end->addr();
  // A zero start or an end not past the start means no index is loaded, so nothing is counted.
  if (start == 0 || end <= start) return 0;
  const uint32_t rows = (end - start) / kTmapIndexRow;
  // The last row only closes the table, so 101 rows give 100 entries. Each entry then has a
  // following row whose offset ends its stored bytes. The count is capped at kTmapEntries.
  return rows == 0 ? 0 : std::min<uint32_t>(rows - 1, kTmapEntries);
}
// Row layout: bytes 0–3 hold the unpacked size, 4–7 the offset in the data file, and 8–9 the
// group's first entry, all little-endian.
const uint8_t* index_row(uint32_t n) { return tmap_index->get() + n * kTmapIndexRow; }
uint32_t unpacked_size(uint32_t n) { return le32(index_row(n)); }
uint32_t stored_offset(uint32_t n) { return le32(index_row(n) + 4); }
uint16_t group_of(uint32_t n) { return uint16_t(index_row(n)[8] | index_row(n)[9] << 8); }

bool loaded(uint32_t n) { return n < kTmapEntries && tmap_handles[n] != nullptr; }

// Linear address of the loaded entry's bytes, which begin with its TmapHeader.
uint8_t* entry_bytes(uint32_t n) { return loaded(n) ? pc::linear(tmap_handles[n]->data) : nullptr; }

// The entries of n's group: first and one past the last.
void group_range(uint16_t n, uint32_t* first, uint32_t* stop) {
  // A group is the run of consecutive entries, starting at the group's first entry, whose rows
  // name that entry. If rows 7–9 name 7 and row 10 names 10, any of 7–9 gives first 7 and stop 10.
  // Out-of-range input gives an empty range.
  const uint32_t count = entry_count();
  *first = *stop = 0;
  if (n >= count) return;
  const uint16_t g = group_of(n);
  if (g >= count) return;
  uint32_t i = g;
  while (i < count && group_of(i) == g) ++i;
  *first = g;
  *stop = i;
}

// Frees every loaded entry of n's group and skips unloaded ones. It refuses an empty group, a
// group whose first entry is not loaded, or, unless forced, a resident group.
bool evict(uint16_t n, bool forced) {
  uint32_t first, stop;
  group_range(n, &first, &stop);
  if (first == stop) return false;
  if ((!forced && tmap_resident[first]) || !loaded(first)) return false;
  for (uint32_t i = first; i < stop; ++i) {
    if (!loaded(i)) continue;
    const auto* header = reinterpret_cast<const TmapHeader*>(entry_bytes(i));
    // Clears the animation slot before the memory goes, so the slot no longer refers to the freed
    // item.
    if (header->flags & kTmapAnimated) anim_list_clear_entry(anim_list_find(tmap_anim_list, uint16_t(i)));
    // Frees through the copy and then nulls both arrays, keeping them equal.
    pool_free(tmap_pool, tmap_handle_copies[i]);
    tmap_handles[i] = tmap_handle_copies[i] = nullptr;
    tmap_last_use[i] = 0;
  }
  return true;
}

// An entry whose pixels (and an animated entry's frame count) do not lie in
// its bytes is kept as an empty image, never drawn or animated.
void check_header(uint8_t* bytes, int32_t length) {
  auto* header = reinterpret_cast<TmapHeader*>(bytes);
  // Widened to 64 bits so the size cannot wrap. A 300 × 200 animated image needs 60000 + 6 + 2 =
  // 60008 bytes, the 2 being the frame count after the pixels.
  const uint64_t pixels = uint64_t(header->width) * header->height + sizeof(TmapHeader);
  const uint64_t needed = pixels + ((header->flags & kTmapAnimated) ? 2 : 0);
  // A length of 0, passed for a damaged entry, clears the header since it is shorter than a
  // header.
  if (length < int32_t(sizeof(TmapHeader)) || needed > uint64_t(length)) {
    header->flags = 0;
    header->width = 0;
    header->height = 0;
  }
}

// Loads by priority (or saved state) from `top` down to 1; stops when a group
// does not fit and little is free.
void load_by_level(const uint8_t* levels, int top) {
  const uint32_t count = entry_count();
  for (int p = top; p >= 1; --p)
    for (uint32_t j = 0; j < count; ++j) {
      // Levels are compared exactly: top 255 sweeps levels 255 down to 1, and top 2 sweeps the
      // saved states 2 then 1.
      if (levels[j] != p || loaded(j)) continue;
      // A group loads only if its bytes are strictly below the free bytes. A group that does not
      // fit is skipped, unless under 1024 bytes remain, which ends all loading.
      if (tmap_group_bytes(uint16_t(j)) < pool_free_bytes(tmap_pool))
        tmap_load_group(uint16_t(j));
      else if (pool_free_bytes(tmap_pool) < 1024)
        return;
    }
}

void clear_tables() {
  // Clears only the handle and last-use tables; residency and priorities are left as they are.
  std::memset(tmap_handles, 0, sizeof tmap_handles);
  std::memset(tmap_handle_copies, 0, sizeof tmap_handle_copies);
  std::memset(tmap_last_use, 0, sizeof tmap_last_use);
}

}  // namespace

void tmap_open_file() {
  char path[80];
  // Tries the game-directory path first, then the relative data path.
  std::snprintf(path, sizeof path, "c:%s/%s/tmaps.dat", kGameDirectory, "data");
  tmap_file = file_open(path, FILE_MODE_READ);
  if (tmap_file == -1) tmap_file = file_open("data/tmaps.dat", FILE_MODE_READ);
}

void tmap_close_file() {
  if (tmap_file != -1) file_close(tmap_file);
  tmap_file = -1;
}

int32_t tmap_read_entry(uint16_t n, uint8_t* destination, uint32_t destination_size) {
  // Returns -1 when there is no open file, the entry is past the index, or there is no
  // destination.
  if (tmap_file == -1 || n >= entry_count() || !destination) return -1;
  // The stored length is the gap to the next row's offset. Since n < entry_count, row n + 1
  // exists.
  const uint32_t offset = stored_offset(n), next = stored_offset(n + 1u);
  if (next < offset || next - offset > destination_size) return -1;  // would not fit its block
  const uint32_t stored = next - offset;
  if (file_seek(tmap_file, int32_t(offset), FILE_SEEK_START) != int32_t(offset)) return -1;
  if (file_read(tmap_file, destination, stored) != int32_t(stored)) return -1;
  // The stored bytes are read to the start of the destination and unpacked over themselves.
  const int32_t result = rnc_unpack(destination, stored, destination, destination_size);
  if (result == -2) return -1;  // no room to unpack in place: refused like a stored length too large
  if (result < 0) {
    crt::printf("ERROR decompressing tmap%03d\n", int(n));
    return -2;
  }
  // A result of 0 gives back the stored length as the entry's size; a positive result is the
  // unpacked length.
  return result == 0 ? int32_t(stored) : result;
}

uint32_t tmap_group_bytes(uint16_t n) {
  uint32_t first, stop, bytes = 0;
  group_range(n, &first, &stop);
  // Each entry counts its unpacked size plus 10, so entries of 1000 and 2000 bytes give 3020.
  // Callers compare this figure with the pool's free bytes; the rounding to 4 is not included.
  for (uint32_t i = first; i < stop; ++i) bytes += unpacked_size(i) + 10;
  return bytes;
}

void tmap_load_group(uint16_t n) {
  uint32_t first, stop;
  group_range(n, &first, &stop);
  for (uint32_t i = first; i < stop; ++i) {
    if (loaded(i)) continue;
    const uint32_t size = unpacked_size(i) + 10;
    if (unpacked_size(i) > kTmapLargestEntry) continue;  // its block size would wrap
    // Rounds up to a multiple of 4: 1000 + 10 = 1010 becomes 1012.
    const uint32_t block = (size + 3) & ~3u;
    PoolItem* item = pool_alloc(tmap_pool, block, uint16_t(i));
    // An entry that gets no block is skipped, which leaves the group partly loaded.
    if (!item) continue;
    uint8_t* bytes = pc::linear(item->data);
    const int32_t result = tmap_read_entry(uint16_t(i), bytes, block);
    // On -1 nothing usable was read, so the block goes back. A damaged entry (-2) is kept with a
    // cleared header.
    if (result == -1) {
      pool_free(tmap_pool, item);
      continue;
    }
    check_header(bytes, result == -2 ? 0 : result);
    tmap_handles[i] = tmap_handle_copies[i] = item;
    // Stamps the current game turn, which eviction compares.
    tmap_last_use[i] = uint32_t(int32_t(game_state->game_turn));
    // If anim_list_add finds no slot, the entry stays loaded but is never stepped.
    if (reinterpret_cast<const TmapHeader*>(bytes)->flags & kTmapAnimated)
      anim_list_add(tmap_anim_list, item, uint16_t(i));
  }
}

// Plain eviction keeps resident groups; the forced form frees them too.
bool tmap_evict_group(uint16_t n) { return evict(n, false); }
bool tmap_evict_group_forced(uint16_t n) { return evict(n, true); }

uint32_t tmap_make_room(uint32_t wanted) {
  const uint32_t count = entry_count();
  // If any loaded group is not resident, resident groups are protected. Only when all loaded
  // groups are resident do they become candidates, evicted by force.
  bool all_resident = true;
  for (uint32_t g = 0; g < count; g = g + 1) {
    // A group is represented by its first entry, the row that names itself.
    if (group_of(g) != g) continue;
    if (loaded(g) && !tmap_resident[g]) all_resident = false;
  }
  // kept holds up to five candidate groups in ascending last use, filled by insertion.
  uint16_t kept[5];
  int n = 0;
  for (uint32_t g = 0; g < count; ++g) {
    if (group_of(g) != g || !loaded(g) || (!all_resident && tmap_resident[g])) continue;
    int at = 0;
    while (at < n && tmap_last_use[kept[at]] <= tmap_last_use[g]) ++at;
    if (at >= 5) continue;
    // Shifts right and drops the fifth when the list is full.
    for (int k = std::min(n, 4); k > at; --k) kept[k] = kept[k - 1];
    kept[at] = uint16_t(g);
    n = std::min(n + 1, 5);
  }
  uint32_t freed = 0;
  // Evicts oldest first until wanted is covered. A group that refuses eviction adds nothing, and
  // freed counts index sizes, not pool blocks.
  for (int k = 0; k < n && freed < wanted; ++k)
    if (all_resident ? tmap_evict_group_forced(kept[k]) : tmap_evict_group(kept[k]))
      freed += tmap_group_bytes(kept[k]);
  return freed;
}

bool tmap_ensure_loaded(uint16_t n) {
  // Shortfall plus a 20-byte margin: a 5000-byte group with 3000 bytes free gives 2020.
  int64_t need = int64_t(tmap_group_bytes(n)) - int64_t(pool_free_bytes(tmap_pool)) + 20;
  for (int round = 0; round < 4 && need > 0; ++round) need -= tmap_make_room(uint32_t(need));
  // Loads only once the shortfall is covered, within four rounds, then reports whether n itself is
  // loaded.
  if (need <= 0) tmap_load_group(n);
  return loaded(n);
}

TmapHeader* tmap_entry(uint16_t n) { return reinterpret_cast<TmapHeader*>(entry_bytes(n)); }

uint16_t tmap_group(uint16_t n) {
  if (n >= entry_count()) return kTmapEntries;
  const uint16_t g = group_of(n);
  // A group number past the table is reported the same as a missing entry.
  return g < kTmapEntries ? g : uint16_t(kTmapEntries);
}

void tmap_cache_init() {
  tmap_pool = pool_create(game_state->texture_heap_size, kTmapEntries,
                          game_state->texture_heap ? pc::linear(game_state->texture_heap) : nullptr);
  // The animation list is made only when the pool exists.
  if (tmap_pool) tmap_anim_list = anim_list_create(kTmapEntries);
  tmap_open_file();
  // Tables are cleared before residency is worked out, and resident groups load last, into an
  // empty cache.
  clear_tables();
  tmap_mark_resident();
  tmap_load_resident();
}

void tmap_cache_shutdown() {
  pool_destroy(&tmap_pool);
  anim_list_destroy(&tmap_anim_list);
  tmap_clear_priorities();
  clear_tables();
  tmap_close_file();
}

void tmap_init_animation_sizes() {
  // Opens its own handle and closes it after, leaving tmap_file at -1 afterwards.
  tmap_open_file();
  std::vector<uint8_t> scratch;
  for (AnimationRow* row = animation_table; row < animation_table + kAnimationRows + 1; ++row) {
    if (row->world_width == 0 && row->world_height == 0) break;
    // Defaults used when the row's first sprite cannot be read.
    uint32_t width = 255, height = 255, kind = 1;
    const uint16_t n = row->first_sprite;
    if (n < entry_count() && unpacked_size(n) <= kTmapLargestEntry) {
      // Allocates at least a header's worth plus 10 bytes, zero-filled, so a short entry still
      // reads as a header.
      scratch.assign(std::max<uint32_t>(unpacked_size(n), sizeof(TmapHeader)) + 10, 0);
      const int32_t result = tmap_read_entry(n, scratch.data(), uint32_t(scratch.size()));
      if (result != -1) {
        const auto* header = reinterpret_cast<const TmapHeader*>(scratch.data());
        width = header->width;
        height = header->height;
        kind = header->kind;
      }
    }
    // A sprite of no width or height leaves the row's sizes as they are.
    if (row->world_width == 0 && height != 0)
      row->world_width = uint16_t(uint32_t(row->world_height) * width / height);
    else if (row->world_height == 0 && width != 0)
      row->world_height = uint16_t(uint32_t(row->world_width) * height / width);
    row->kind = uint8_t(kind);
  }
  tmap_close_file();
}

void tmap_frame_step() {
  for (uint32_t i = 0; i < kTmapEntries; ++i) {
    TmapHeader* header = tmap_entry(uint16_t(i));
    // Only entries flagged drawn since the last step are touched. The flag is cleared and animated
    // ones advance one frame, so unseen animations hold still.
    if (!header || !(header->flags & kTmapDrawn)) continue;
    header->flags = uint8_t(header->flags & ~kTmapDrawn);
    if (header->flags & kTmapAnimated) anim_list_step(anim_list_find(tmap_anim_list, uint16_t(i)));
  }
}

void tmap_clear_priorities() { std::memset(tmap_priority, 0, sizeof tmap_priority); }

void tmap_mark_model(int thing_class, int model) {
  const int16_t* found = nullptr;
  // The last matching row wins; the scan stops at the row with a negative class.
  for (const auto& row : model_preload_table) {
    if (row[0] < 0) break;
    if (row[0] == thing_class && row[1] == model) found = row;
  }
  if (!found) return;
  // Animation rows run from index 2 until -1 or the row's end.
  for (int k = 2; k < 17 && found[k] >= 0; ++k) tmap_mark_animation(found[k]);
}

void tmap_mark_animation(int row) {
  if (row < 0 || row > kAnimationRows) return;
  const uint16_t n = animation_table[row].first_sprite;
  if (n >= entry_count()) return;
  const uint16_t g = group_of(n);
  // A later mark overwrites an earlier priority for the group rather than keeping the higher one.
  if (g < kTmapEntries) tmap_priority[g] = animation_table[row].preload_priority;
}

void tmap_mark_resident() {
  // Residency is always cleared, and rows of preload priority 255 mark their first sprite only
  // when enabled.
  std::memset(tmap_resident, 0, sizeof tmap_resident);
  if (!tmap_resident_enabled) return;
  for (const AnimationRow* row = animation_table; row < animation_table + kAnimationRows + 1; ++row) {
    if (row->world_width == 0 && row->world_height == 0) break;
    if (row->preload_priority == 255 && row->first_sprite < kTmapEntries) tmap_resident[row->first_sprite] = 255;
  }
}

void tmap_load_resident() {
  // tmap_load_group skips entries already loaded, so repeated calls load nothing twice.
  for (uint32_t i = 0; i < kTmapEntries; ++i)
    if (tmap_resident[i]) tmap_load_group(uint16_t(i));
}

void tmap_preload() {
  if (!tmap_pool) tmap_cache_init();
  // Resets last uses so all groups start equally old. Priority-0 groups are evicted, except
  // resident ones, before loading by level.
  std::memset(tmap_last_use, 0, sizeof tmap_last_use);
  for (uint32_t i = 0; i < kTmapEntries; ++i)
    if (tmap_priority[i] == 0) tmap_evict_group(uint16_t(i));
  load_by_level(tmap_priority, 255);
}

void tmap_save_loaded_set() {
  // Stores 2 for a loaded resident entry, 1 for another loaded entry, and 0 otherwise.
  std::memset(world->texture_set, 0, sizeof world->texture_set);
  for (uint32_t i = 0; i < kTmapEntries; ++i)
    if (loaded(i)) world->texture_set[i] = uint8_t(tmap_resident[i] ? 2 : 1);
}

void tmap_restore_loaded_set() {
  if (!tmap_pool) tmap_cache_init();
  uint8_t levels[kTmapEntries];
  // A zero level evicts that group; then level 2 loads before level 1.
  for (uint32_t i = 0; i < kTmapEntries; ++i) levels[i] = world->texture_set[i];
  for (uint32_t i = 0; i < kTmapEntries; ++i)
    if (levels[i] == 0) tmap_evict_group(uint16_t(i));
  load_by_level(levels, 2);
}

// --- animation list --------------------------------------------------------------

AnimList* anim_list_create(uint16_t count) {
  set_alloc_tag(9);
  auto* list = static_cast<AnimList*>(heap_alloc(sizeof(AnimList)));
  auto* slots = list ? static_cast<AnimatedTexture*>(heap_alloc(uint32_t(count) * sizeof(AnimatedTexture))) : nullptr;
  set_alloc_tag(10);
  // If either allocation fails, the list is freed and null is returned.
  if (!slots) {
    heap_free(list);
    return nullptr;
  }
  std::memset(static_cast<void*>(slots), 0, size_t(count) * sizeof(AnimatedTexture));
  list->count = count;
  list->slots = slots;
  return list;
}

AnimatedTexture* anim_list_add(AnimList* list, PoolItem* handle, uint16_t entry) {
  // Returns null when there is no list, no slots or no handle.
  if (!list || list->count == 0 || !handle) return nullptr;
  int free_slot = -1, idle_slot = -1;
  // Scans every slot, remembering the last free one and the last idle one.
  for (int i = 0; i < list->count; ++i) {
    const AnimatedTexture& s = list->slots[i];
    if (!s.handle)
      free_slot = i;
    else if (s.active == 0u)
      idle_slot = i;
  }
  const int chosen = free_slot > 0 ? free_slot : idle_slot;
  if (chosen < 0) return nullptr;
  AnimatedTexture* slot = &list->slots[chosen];
  const auto* header = reinterpret_cast<const TmapHeader*>(pc::linear(handle->data));
  const uint32_t w = header->width, h = header->height;
  // For a 32 × 32 image, the frame count sits at byte 1030 of the entry, and first_delta is 1030
  // from the first pixel.
  const uint8_t* count_at = pc::linear(handle->data) + sizeof(TmapHeader) + w * h;
  slot->handle = handle;
  slot->pixel_offset = 6;
  slot->first_delta = uint16_t(w * h + 6);
  slot->next_frame = int32_t(w * h + 6);
  slot->frame_count = uint16_t(count_at[0] | count_at[1] << 8);
  slot->width = uint16_t(w);
  slot->height = uint16_t(h);
  // Frame 1 is the first delta decoded next.
  slot->current_frame = 1;
  slot->active = 1;
  slot->slot = uint16_t(chosen);
  slot->entry = entry;
  return slot;
}

AnimatedTexture* anim_list_find(AnimList* list, uint16_t entry) {
  if (!list) return nullptr;
  for (int i = 0; i < list->count; ++i)
    if (list->slots[i].handle && list->slots[i].entry == entry) return &list->slots[i];
  return nullptr;
}

void anim_list_clear_entry(AnimatedTexture* slot) {
  if (!slot) return;
  // The slot reads as free again to anim_list_add and anim_list_find.
  slot->active = 0;
  slot->handle = nullptr;
}

void anim_list_step(AnimatedTexture* slot) {
  if (!slot || !slot->handle) return;
  // Past the last frame, the chain restarts at the first delta.
  if (slot->frame_count < slot->current_frame) {
    slot->current_frame = 1;
    slot->next_frame = int32_t(slot->first_delta);
  }
  const PoolItem* item = slot->handle.get();
  uint8_t* pixels = pc::linear(item->data) + sizeof(TmapHeader);
  const uint32_t bytes = item->size - sizeof(TmapHeader);
  const uint32_t image = uint32_t(slot->width) * slot->height;
  flic_mem_set_output(slot->width, 0);
  // The next frame must start within the item's bytes after the header. Frames are decoded over
  // the image in place.
  const uint8_t* frame = slot->next_frame >= 0 && uint32_t(slot->next_frame) < bytes ? pixels + slot->next_frame : nullptr;
  const uint8_t* behind = frame ? flic_mem_decode_frame(frame, pixels + bytes, pixels, image) : nullptr;
  // A chain that ends early or a damaged frame starts again from the first.
  slot->next_frame = behind ? int32_t(behind - pixels) : int32_t(slot->first_delta);
  slot->current_frame = behind ? uint16_t(slot->current_frame + 1) : uint16_t(1);
}

void anim_list_destroy(AnimList** list) {
  if (!list || !*list) return;
  // Frees the slots before the list, then clears the caller's pointer so a second call does
  // nothing.
  heap_free((*list)->slots.get());
  heap_free(*list);
  *list = nullptr;
}

}  // namespace flight
