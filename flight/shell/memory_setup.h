// Start-up and front-end decisions over the memory pool: the texture heap,
// the tile set, the sound quality and the 640 x 480 permission; lending the
// end of the texture heap to the front end and taking it back.
#pragma once
#include <cstdint>

namespace flight {

// Set when shrink_heap found enough free memory and cut nothing.
extern uint8_t heap_shrink_skipped;

void init_memory();
void shrink_heap();
void grow_heap();

}  // namespace flight
