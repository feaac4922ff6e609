/*
 * Keeps variable-sized blocks packed at the front of one data area, tracked by a fixed table of
 * item records and an order table of live items by address. pool_alloc takes the first free record
 * and places its block after the used bytes. pool_free slides every later block down over the gap,
 * so block addresses change and callers hold items instead.
 */
#include "flight/render/compact_pool.h"

#include <cstring>

#include "flight/core/memory_pool.h"
#include "platform/kits/crt.h"
#include "platform/machine/memory.h"

namespace flight {

CompactPool* pool_create(uint32_t size, uint16_t item_count, void* buffer) {
  const uint32_t items_bytes = uint32_t(item_count) * sizeof(PoolItem);
  const uint32_t order_bytes = uint32_t(item_count) * sizeof(pc::Ptr32<PoolItem>);
  if (buffer) {
    const uint32_t tables = sizeof(CompactPool) + items_bytes + order_bytes;
    // The buffer must hold the header, both tables and at least one data byte: 10 items take 26 +
    // 140 + 40 = 206 bytes before any data.
    if (size <= tables) return nullptr;
    auto* pool = static_cast<CompactPool*>(buffer);
    const uint32_t at = pc::linear_of(buffer);
    pool->items.set_addr(at + sizeof(CompactPool));
    pool->order.set_addr(at + sizeof(CompactPool) + items_bytes);
    pool->data.set_addr(at + tables);
    // Cleared here rather than trusted to come zero-filled: a pool made again
    // in the same buffer must not find the old one's items in use.
    std::memset(pc::linear(pool->items.addr()), 0, items_bytes + order_bytes);
    pool->capacity = pool->free = size - tables;
    pool->used = 0;
    pool->item_count = item_count;
    pool->form = kPoolFormBuffer;
    return pool;
  }
  // Each heap part is requested only after the one before it succeeded, and the parts already
  // obtained are freed before the exit.
  auto* pool = static_cast<CompactPool*>(heap_alloc(sizeof(CompactPool)));
  void* data = pool ? heap_alloc(size) : nullptr;
  void* items = data ? heap_alloc(items_bytes) : nullptr;
  void* order = items ? heap_alloc(order_bytes) : nullptr;
  if (!order) {
    heap_free(items);
    heap_free(data);
    heap_free(pool);
    crt::exit(1);
  }
  std::memset(items, 0, items_bytes);
  std::memset(order, 0, order_bytes);
  pool->items = static_cast<PoolItem*>(items);
  pool->order = static_cast<pc::Ptr32<PoolItem>*>(order);
  pool->data = static_cast<uint8_t*>(data);
  pool->capacity = pool->free = size;
  pool->used = 0;
  pool->item_count = item_count;
  pool->form = kPoolFormHeap;
  return pool;
}

int16_t pool_find_free_item(const CompactPool* pool) {
  for (uint16_t i = 0; i < pool->item_count; ++i)
    if (pool->items[i].size == 0u) return int16_t(i);
  return -1;
}

PoolItem* pool_alloc(CompactPool* pool, uint32_t size, uint16_t owner) {
  // A request equal to the free byte count is refused.
  if (!pool || size == 0 || size >= pool->free) return nullptr;
  const int16_t found = pool_find_free_item(pool);
  if (found < 0) return nullptr;
  PoolItem* item = &pool->items[found];
  item->index = uint16_t(found);
  item->size = size;
  item->owner = owner;
  // Live blocks are contiguous from the start, so capacity minus free is where the last one ends;
  // the new block starts there and goes last in the order table.
  item->data = pool->data.addr() + pool->capacity - pool->free;
  pool->free = pool->free - size;
  item->position = pool->used;
  pool->order[pool->used] = item;
  pool->used = uint16_t(pool->used + 1);
  return item;
}

void pool_free(CompactPool* pool, PoolItem* item) {
  if (!pool || !item || item->index >= pool->item_count || item->size == 0u) return;
  pool->free = pool->free + item->size;
  item->size = 0;
  uint32_t gap = item->data;
  // Later blocks move down in address order: freeing a 10-byte block at offset 0 moves a following
  // 6-byte block from 10 to 0 and leaves the gap at 6.
  for (uint16_t q = uint16_t(item->position + 1); q < pool->used; ++q) {
    PoolItem* later = pool->order[q].get();
    pool->order[q - 1] = later;
    later->position = uint16_t(q - 1);
    std::memmove(pc::linear(gap), pc::linear(later->data), later->size);
    later->data = gap;
    gap += later->size;
  }
  pool->used = uint16_t(pool->used - 1);
}

uint32_t pool_free_bytes(const CompactPool* pool) { return pool ? uint32_t(pool->free) : 0; }

void pool_destroy(CompactPool** pool) {
  if (!pool || !*pool) return;
  CompactPool* p = *pool;
  // A buffer pool owns none of its memory, so only the caller's pointer is cleared.
  if (p->form == kPoolFormHeap) {
    heap_free(p->data.get());
    heap_free(p->items.get());
    heap_free(p->order.get());
    heap_free(p);
  }
  *pool = nullptr;
}

}  // namespace flight
