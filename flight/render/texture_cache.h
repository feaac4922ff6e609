// The texture cache of the thing sprites: entries of data/tmaps.dat loaded
// group by group into a compacting pool in the texture heap, evicted least
// recently used first, preloaded by priority, animated frame by frame.
#pragma once
#include <cstdint>

#include "flight/core/data_files.h"
#include "flight/render/compact_pool.h"
#include "platform/machine/types.h"

namespace flight {

// data/tmaps.tab, loaded by main_data_files: 10-byte rows of unpacked size,
// offset in data/tmaps.dat and group; a row behind the last entry ends it.
extern DataPointer tmap_index;
extern DataPointer tmap_index_end;

constexpr int kTmapEntries = 529;
constexpr uint32_t kTmapIndexRow = 10;
// The pool's block size of an entry is held in 16 bits.
constexpr uint32_t kTmapLargestEntry = 65522;

#pragma pack(push, 1)
struct TmapHeader {
  pc::U8 flags;  // bit 0 animated, bit 3 drawn in this frame
  pc::U8 kind;
  pc::U16 width;
  pc::U16 height;
};
#pragma pack(pop)
static_assert(sizeof(TmapHeader) == 6);
constexpr uint8_t kTmapAnimated = 0x01;
constexpr uint8_t kTmapDrawn = 0x08;

// One animated entry in memory.
#pragma pack(push, 1)
struct AnimatedTexture {
  pc::U32 active;
  pc::Ptr32<PoolItem> handle;  // null: the slot is free
  pc::I32 next_frame;           // from the first pixel
  pc::U16 pixel_offset;
  pc::U16 first_delta;
  pc::U16 frame_count;
  pc::U16 width;
  pc::U16 height;
  pc::U16 current_frame;  // 1..frame_count, the delta frame to decode next
  pc::U16 slot;
  pc::U16 entry;
};
struct AnimList {
  pc::U16 count;
  pc::Ptr32<AnimatedTexture> slots;
};
#pragma pack(pop)

// Set by init_memory: the cache keeps its resident groups once it exists.
extern uint8_t tmap_resident_enabled;
extern CompactPool* tmap_pool;
extern AnimList* tmap_anim_list;
extern int32_t tmap_file;  // -1 closed
extern PoolItem* tmap_handles[kTmapEntries];
extern uint32_t tmap_last_use[kTmapEntries];
extern uint8_t tmap_resident[kTmapEntries];
extern uint8_t tmap_priority[kTmapEntries];

void tmap_open_file();
void tmap_close_file();
// Bytes of the entry; -1 when there is no file or the entry (stored, or
// unpacked with the room unpacking in place needs) does not fit the
// destination; -2 when it is damaged.
int32_t tmap_read_entry(uint16_t n, uint8_t* destination, uint32_t destination_size);
uint32_t tmap_group_bytes(uint16_t n);
void tmap_load_group(uint16_t n);
bool tmap_evict_group(uint16_t n);
bool tmap_evict_group_forced(uint16_t n);
uint32_t tmap_make_room(uint32_t wanted);  // bytes freed
bool tmap_ensure_loaded(uint16_t n);
// The loaded entry's header, or nullptr.
TmapHeader* tmap_entry(uint16_t n);
// The group (its first entry) of an entry of the index; kTmapEntries when
// the index has no such entry.
uint16_t tmap_group(uint16_t n);
void tmap_cache_init();
void tmap_cache_shutdown();
void tmap_init_animation_sizes();
void tmap_frame_step();
void tmap_clear_priorities();
void tmap_mark_model(int thing_class, int model);
void tmap_mark_animation(int row);
void tmap_mark_resident();
void tmap_load_resident();
void tmap_preload();
void tmap_save_loaded_set();
void tmap_restore_loaded_set();

AnimList* anim_list_create(uint16_t count);
AnimatedTexture* anim_list_add(AnimList* list, PoolItem* handle, uint16_t entry);
AnimatedTexture* anim_list_find(AnimList* list, uint16_t entry);
void anim_list_clear_entry(AnimatedTexture* slot);
void anim_list_step(AnimatedTexture* slot);
void anim_list_destroy(AnimList** list);

}  // namespace flight
