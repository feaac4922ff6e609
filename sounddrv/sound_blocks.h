// The library's heap blocks: linear addresses in the run-time heap, 0 for none.
#pragma once
#include <cstdint>

namespace sounddrv {

uint32_t sound_block_alloc(uint32_t size);
// The block's (possibly new) address, or 0 when it cannot grow (the old block stays valid).
uint32_t sound_block_realloc(uint32_t address, uint32_t size);
void sound_block_free(uint32_t address);

}  // namespace sounddrv
