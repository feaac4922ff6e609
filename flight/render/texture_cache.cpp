#include "flight/render/texture_cache.h"

namespace flight {

DataPointer tmap_index;
uint8_t tmap_resident_enabled = 0;
CompactPool* tmap_pool = nullptr;

// The cache proper is written with the rest of this file; until then a level
// start marks and preloads nothing, and there is no pool to lend from.
uint32_t pool_free_bytes(const CompactPool*) { return 0; }
void tmap_clear_priorities() {}
void tmap_mark_model(int, int) {}
void tmap_preload() {}
void tmap_save_loaded_set() {}
void tmap_restore_loaded_set() {}
uint32_t tmap_make_room(uint32_t) { return 0; }
void tmap_frame_step() {}
void tmap_init_animation_sizes() {}
void tmap_cache_shutdown() {}

}  // namespace flight
