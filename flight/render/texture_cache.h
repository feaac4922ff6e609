// The texture cache of the thing sprites: preload priorities by level, the
// per-frame step and the calls of start-up, shutdown and the memory layer.
#pragma once
#include <cstdint>

#include "flight/core/data_files.h"

namespace flight {

// data/tmaps.tab, loaded by main_data_files.
extern DataPointer tmap_index;

// Set by init_memory: the cache keeps its resident groups once it exists.
extern uint8_t tmap_resident_enabled;

// The cache's compacting pool inside the texture heap; null until the cache exists.
struct CompactPool;
extern CompactPool* tmap_pool;
uint32_t pool_free_bytes(const CompactPool* pool);

void tmap_clear_priorities();
void tmap_mark_model(int thing_class, int model);
void tmap_preload();
void tmap_save_loaded_set();
void tmap_restore_loaded_set();
uint32_t tmap_make_room(uint32_t wanted);  // bytes freed
void tmap_frame_step();
void tmap_init_animation_sizes();
void tmap_cache_shutdown();

}  // namespace flight
