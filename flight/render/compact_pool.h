// A pool of movable blocks in one data area: live blocks always fill its
// front without gaps, so allocation is a bump at the end and freeing moves
// every later block down. Callers keep handles (items), never addresses,
// across a free.
#pragma once
#include <cstdint>

#include "platform/machine/types.h"

namespace flight {

#pragma pack(push, 1)
struct PoolItem {
  pc::U32 data;  // the block's current address
  pc::U32 size;  // 0: the item is free
  pc::U16 position;  // in the order table
  pc::U16 index;
  pc::U16 owner;
};

struct CompactPool {
  pc::U32 capacity;
  pc::U32 free;
  pc::Ptr32<PoolItem> items;
  pc::Ptr32<pc::Ptr32<PoolItem>> order;  // the live blocks in the order of their data
  pc::Ptr32<uint8_t> data;
  pc::U16 used;
  pc::U16 item_count;
  pc::U16 form;  // 1: parts from the heap; 2: inside a buffer the caller gave
};
#pragma pack(pop)
static_assert(sizeof(PoolItem) == 14);
static_assert(sizeof(CompactPool) == 26);

constexpr uint16_t kPoolFormHeap = 1;
constexpr uint16_t kPoolFormBuffer = 2;

// With a buffer (zero-filled) the pool is laid out inside it; without one its
// parts come from the heap, and the program ends with exit code 1 when they
// cannot. Null when the buffer leaves no data area.
CompactPool* pool_create(uint32_t size, uint16_t item_count, void* buffer);
int16_t pool_find_free_item(const CompactPool* pool);
// A block only when size is below the free bytes (strictly).
PoolItem* pool_alloc(CompactPool* pool, uint32_t size, uint16_t owner);
void pool_free(CompactPool* pool, PoolItem* item);
uint32_t pool_free_bytes(const CompactPool* pool);
void pool_destroy(CompactPool** pool);

}  // namespace flight
