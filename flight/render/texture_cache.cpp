#include "flight/render/texture_cache.h"

// The cache proper is written with the rest of this file; until then a level
// start marks and preloads nothing.
void tmap_clear_priorities() {}
void tmap_mark_model(int, int) {}
void tmap_preload() {}
