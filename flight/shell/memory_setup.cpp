/*
 * Sizes the texture heap once at start-up from the largest free block, and from the same figure
 * chooses the tile size, the sound quality and whether the resolution switch is allowed.
 * shrink_heap later cuts the heap's end down to leave the front end its room, and grow_heap gives
 * the heap back its full recorded size. grow_heap does nothing when the preceding shrink was
 * skipped. init_memory returns at once if a heap already exists, and exits when memory is short.
 */
#include "flight/shell/memory_setup.h"

#include "flight/core/memory_pool.h"
#include "flight/core/world.h"
#include "flight/frontend/sound_banks.h"
#include "flight/render/drawing_tables.h"
#include "flight/render/texture_cache.h"
#include "flight/shell/data_file_tables.h"
#include "flight/shell/game_shell.h"
#include "platform/kits/crt.h"
#include "platform/machine/memory.h"

namespace flight {

uint8_t heap_shrink_skipped;

namespace {

constexpr uint32_t kStartupReserve = 60000;
constexpr uint32_t kFrontEndRoom = 614400;

}  // namespace

void init_memory() {
  if (game_state->texture_heap != 0) return;
  // The reserve is taken before the free block is measured and released only at the end, so those
  // bytes stay outside the heap choice and are still free afterwards.
  void* reserve = heap_alloc(kStartupReserve);
  tmap_resident_enabled = 1;
  world->tile_size = 32;

  uint32_t f = heap_largest_free;
  uint32_t size;
  // At 3,000,000 bytes free, for example, the third tier applies: the size is 1,601,424, the
  // resolution switch is refused and sound quality is 0. More than 8 MiB free is capped at a 4 MiB
  // heap.
  if (f > 8388608) {
    size = 4194304;
  } else if (f > 7340032) {
    size = f - 3398576;
  } else if (f > 4194304) {
    size = f - 2398576;
    world->switch_allowed[10] = 0;
  } else if (f > 2097152) {
    size = f - 1398576;
    world->switch_allowed[10] = 0;
  } else if (f > 1048576) {
    size = f - 430000;
    world->tile_size = 16;
    world->switch_allowed[10] = 0;
    sound_quality = 3;
  } else {
    crt::printf("ERROR : NOT ENOUGH MEMORY.\n");
    crt::exit(1);
  }
  if (f > 2097152) sound_quality = 0;

  void* heap = heap_alloc(size);
  game_state->texture_heap = heap ? pc::linear_of(heap) : 0;
  game_state->texture_heap_size = heap ? size : 0;
  // The heap must be larger than the front-end room, or there would be nothing left to lend.
  if (!heap || size <= kFrontEndRoom) {
    crt::printf("ERROR : NOT ENOUGH MEMORY.\n");
    crt::exit(1);
  }
  load_data_file_table(world->tile_size == 16 ? tile16_data_files : tile32_data_files);
  build_shade_tables();
  heap_free(reserve);
}

void shrink_heap() {
  if (heap_largest_free > kFrontEndRoom) {
    heap_shrink_skipped = 1;
    return;
  }
  heap_shrink_skipped = 0;
  uint32_t room = kFrontEndRoom;
  if (tmap_pool) {
    uint32_t free_bytes = pool_free_bytes(tmap_pool);
    // Asks the texture cache up to ten times to free the shortfall plus 1024 bytes.
    for (int round = 0; round < 10 && free_bytes < kFrontEndRoom; ++round)
      free_bytes += tmap_make_room(kFrontEndRoom - free_bytes + 1024);
    room = pool_free_bytes(tmap_pool);
  }
  uint32_t full = game_state->texture_heap_size;
  // With a full size of 2,000,000 and 614,400 bytes of room, 1,385,344 bytes are kept. When the
  // room covers the whole heap, 4 bytes are kept.
  uint32_t keep = full > room + 256 ? full - room - 256 : 4;
  heap_resize(pc::linear(game_state->texture_heap), keep);
}

void grow_heap() {
  if (heap_shrink_skipped) return;
  if (heap_grow_block(pc::linear(game_state->texture_heap), game_state->texture_heap_size)) return;
  stop_input_and_screen();
  crt::printf("ERROR : UNABLE TO GROW MEMORY.\n");
  crt::exit(1);
}

}  // namespace flight
