#include "flight/core/memory_pool.h"

#include <algorithm>
#include <cstring>

#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"

namespace flight {

PoolSourceBlock pool_source_blocks[kPoolSourceBlocks];
MemNode pool_nodes[kPoolNodes];
uint8_t alloc_tag = 1;
uint32_t heap_total_bytes;
uint32_t heap_free_bytes;
uint32_t heap_used_bytes;
uint32_t heap_largest_free;
uint32_t heap_smallest_free = 0xFFFFFFFFu;

namespace {

constexpr uint32_t kDosReserve = 64000;
constexpr uint32_t kLowBlockLimit = 655360;

// --- the system's memory -------------------------------------------------------

int source_count() {
  int n = 0;
  while (n < kPoolSourceBlocks && pool_source_blocks[n].size != 0) ++n;
  return n;
}

// The table holds 256 blocks; a PC that would give more keeps the rest.
bool add_source(uint32_t address, uint32_t selector, uint32_t size) {
  int n = source_count();
  if (n >= kPoolSourceBlocks) return false;
  pool_source_blocks[n] = {address, selector, size};
  return true;
}

bool source_table_full() { return source_count() >= kPoolSourceBlocks; }

// Every extended-memory block sorts before every DOS block.
bool source_block_compare(const PoolSourceBlock& a, const PoolSourceBlock& b) { return a.selector < b.selector; }

// --- the node list ----------------------------------------------------------------

MemNode* find_node(uint32_t address) {
  for (MemNode* n = &pool_nodes[0]; n; n = n->next)
    if (n->size != 0 && n->address == address) return n;
  return nullptr;
}

MemNode* empty_slot() {
  for (MemNode& n : pool_nodes)
    if (n.size == 0) return &n;
  return nullptr;
}

void unlink_node(MemNode* n) {
  if (n->prev) n->prev->next = n->next;
  if (n->next) n->next->prev = n->prev;
  n->next = n->prev = nullptr;
  n->size = 0;
  n->tag = 0;
}

// Cuts the node at `size`: a new free node behind it takes the rest. False
// (nothing changed) when no slot is left; an exact size needs none.
bool heap_split_node(MemNode* n, uint32_t size) {
  if (n->size != size) {
    MemNode* rest = empty_slot();
    if (!rest) return false;
    rest->address = n->address + size;
    rest->size = n->size - size;
    rest->tag = 0;
    rest->source = n->source;
    rest->prev = n;
    rest->next = n->next;
    if (n->next) n->next->prev = rest;
    n->next = rest;
    n->size = size;
  }
  n->tag = alloc_tag;
  return true;
}

void heap_merge_with_previous(MemNode* n) {
  MemNode* p = n->prev;
  p->size += n->size;
  unlink_node(n);
}

void merge_free_nodes() {
  MemNode* n = pool_nodes[0].next;  // the head is never merged away
  while (n) {
    MemNode* next = n->next;
    MemNode* p = n->prev;
    if (n->tag == 0 && p && p->tag == 0 && p->source == n->source) heap_merge_with_previous(n);
    n = next;
  }
}

// The free node of least size that holds `size`, the first of equals.
MemNode* best_fit(uint32_t size, bool dos_only) {
  MemNode* best = nullptr;
  for (MemNode* n = &pool_nodes[0]; n; n = n->next) {
    if (n->tag != 0 || n->size < size) continue;
    if (dos_only && pool_source_blocks[n->source].selector == 0) continue;
    if (!best || n->size < best->size) best = n;
  }
  return best;
}

void* take(uint32_t size, bool dos_only) {
  MemNode* n = best_fit(size, dos_only);
  if (!n || !heap_split_node(n, size)) return nullptr;
  heap_update_stats();
  std::memset(pc::linear(n->address), 0, size);
  return pc::linear(n->address);
}

uint32_t address_of(void* block) {
  if (!block || !pc::in_arena(block)) return 0;
  return pc::linear_of(block);
}

}  // namespace

uint32_t low_block_alloc(uint32_t bytes) {
  if (bytes >= kLowBlockLimit) return 0;
  pc::Regs r;
  r.set_ax(0x0100);
  r.set_bx(uint16_t((bytes + 15) / 16));
  pc::int386(0x31, r);
  if (r.carry()) return 0;
  return (uint32_t(r.dx()) << 16) | r.ax();
}

void low_block_free(uint32_t selector) {
  if (selector == 0) return;
  pc::Regs r;
  r.set_ax(0x0101);
  r.set_dx(uint16_t(selector));
  pc::int386(0x31, r);
}

void pool_init() {
  if (pool_source_blocks[0].size != 0) return;
  uint32_t reserve = low_block_alloc(kDosReserve);
  std::memset(pool_source_blocks, 0, sizeof pool_source_blocks);
  std::memset(pool_nodes, 0, sizeof pool_nodes);

  // DOS memory, the largest blocks first. Each refused size is a DOS call,
  // and the start-up's timing counts on them.
  for (uint32_t size = kLowBlockLimit; size >= 1024 && !source_table_full(); size -= 1024) {
    while (!source_table_full()) {
      uint32_t b = low_block_alloc(size);
      if (b == 0) break;
      add_source((b & 0xFFFF) * 16, b >> 16, size);
    }
  }
  // Extended memory, each block widened in place by what its neighbour allows.
  // A size above the largest free block cannot be had, so a refusal skips
  // straight to the size below it: the blocks a try of every size finds,
  // without some four thousand refused calls.
  for (uint32_t size = 16777216; size >= 4096 && !source_table_full(); size -= 4096) {
    while (!source_table_full()) {
      void* p = crt::malloc(size);
      if (!p) {
        size = std::min<uint32_t>(size, (uint32_t(crt::_memmax()) & ~4095u) + 4096);
        break;
      }
      uint32_t got = size;
      for (uint32_t add = 4096; add >= 16; add -= 16)
        if (crt::_expand(p, size + add)) {
          got = size + add;
          break;
        }
      add_source(pc::linear_of(p), 0, got);
    }
  }
  // The small fragments left over.
  for (uint32_t size = 4096; size >= 16 && !source_table_full(); size -= 16) {
    while (!source_table_full()) {
      void* p = crt::malloc(size);
      if (!p) {
        size = std::min<uint32_t>(size, (uint32_t(crt::_memmax()) & ~15u) + 16);
        break;
      }
      add_source(pc::linear_of(p), 0, size);
    }
  }

  int count = source_count();
  std::stable_sort(pool_source_blocks, pool_source_blocks + count, source_block_compare);
  for (int j = 0; j < count; ++j) {
    MemNode& n = pool_nodes[j];
    n.address = pool_source_blocks[j].address;
    n.size = pool_source_blocks[j].size;
    n.source = uint8_t(j);
    n.tag = 0;
    n.prev = j > 0 ? &pool_nodes[j - 1] : nullptr;
    n.next = j + 1 < count ? &pool_nodes[j + 1] : nullptr;
  }
  heap_update_stats();
  low_block_free(reserve >> 16);
}

void pool_release_all() {
  for (PoolSourceBlock& b : pool_source_blocks) {
    if (b.size == 0) break;
    if (b.selector != 0)
      low_block_free(b.selector);
    else
      crt::free(pc::linear(b.address));
    b = {};
  }
}

void heap_update_stats() {
  uint32_t total = 0, free_bytes = 0, used = 0, largest = 0, smallest = 0xFFFFFFFFu;
  for (MemNode* n = pool_nodes[0].size ? &pool_nodes[0] : nullptr; n; n = n->next) {
    total += n->size;
    if (n->tag == 0) {
      free_bytes += n->size;
      largest = std::max(largest, n->size);
      smallest = std::min(smallest, n->size);
    } else {
      used += n->size;
    }
  }
  heap_total_bytes = total & ~3u;
  heap_free_bytes = free_bytes & ~3u;
  heap_used_bytes = used & ~3u;
  heap_largest_free = largest & ~3u;
  heap_smallest_free = smallest == 0xFFFFFFFFu ? smallest : smallest & ~3u;
}

void* heap_alloc_low(uint32_t size) {
  pool_init();
  if (size > 0xFFFFFFF0u) return nullptr;
  uint32_t rounded = size == 0 ? 16 : (size + 15) & ~15u;
  return take(rounded, true);
}

void* heap_alloc(uint32_t size) {
  pool_init();
  if (size > 0xFFFFFFF0u) return nullptr;
  uint32_t rounded = size == 0 ? 4 : (size + 3) & ~3u;
  if (void* p = heap_alloc_low(rounded)) return p;
  return take(rounded, false);
}

void heap_free(void* block) {
  MemNode* n = find_node(address_of(block));
  if (!n) return;
  n->tag = 0;
  merge_free_nodes();
  heap_update_stats();
}

int heap_resize(void* block, uint32_t size) {
  MemNode* n = find_node(address_of(block));
  if (!n) return 1;
  uint32_t rounded = std::max<uint32_t>((size + 3) & ~3u, 4);
  if (rounded >= n->size) return 1;
  heap_split_node(n, rounded);  // with no slot left the block stays as it was
  merge_free_nodes();
  heap_update_stats();
  return 1;
}

int heap_grow_block(void* block, uint32_t size) {
  MemNode* n = find_node(address_of(block));
  if (!n) return 1;
  uint32_t rounded = (size + 3) & ~3u;
  if (rounded <= n->size) return 1;
  MemNode* behind = n->next;
  if (!behind || behind->tag != 0 || behind->source != n->source || n->size + behind->size < rounded) return 0;
  uint32_t together = n->size + behind->size;
  if (together == rounded) {
    unlink_node(behind);
  } else {
    behind->address = n->address + rounded;
    behind->size = together - rounded;
  }
  n->size = rounded;
  n->tag = alloc_tag;
  merge_free_nodes();
  heap_update_stats();
  return 1;
}

void set_alloc_tag(uint8_t tag) { alloc_tag = tag; }

}  // namespace flight
