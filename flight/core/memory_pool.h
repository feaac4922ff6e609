// The one allocator of main: at its first use it takes all the DOS and
// extended memory the PC will give, once, and cuts every buffer of the game
// out of those blocks by best fit over a fixed table of 256 nodes.
//
// Blocks are host pointers into the PC's memory (pc::linear_of gives their
// linear address), zero-filled, rounded up to 4 bytes (16 from DOS memory).
#pragma once
#include <cstdint>

namespace flight {

// A block taken from the system: DOS memory (selector not 0) or the
// run-time heap (selector 0). The first entry of size 0 ends the table.
struct PoolSourceBlock {
  uint32_t address;   // linear; for DOS memory the real-mode segment * 16
  uint32_t selector;
  uint32_t size;
};
constexpr int kPoolSourceBlocks = 256;
extern PoolSourceBlock pool_source_blocks[kPoolSourceBlocks];

// A piece of a source block, free (tag 0) or handed out. The nodes form one
// list from pool_nodes[0], through the source blocks in table order and within
// one in address order, covering each block exactly.
struct MemNode {
  uint32_t address;   // linear
  uint32_t size;      // 0 = this slot is empty and not in the list
  MemNode* next;
  MemNode* prev;
  uint8_t tag;        // 0 free, else alloc_tag at the time of allocation
  uint8_t source;     // index into pool_source_blocks
};
constexpr int kPoolNodes = 256;
extern MemNode pool_nodes[kPoolNodes];

// Stamped into every block handed out: 1 at start, 2 while the front end runs
// and 3 after it, 9 and 10 around the texture cache's animation list.
extern uint8_t alloc_tag;

// Recomputed after every change, each a multiple of 4.
extern uint32_t heap_total_bytes;
extern uint32_t heap_free_bytes;
extern uint32_t heap_used_bytes;
extern uint32_t heap_largest_free;
extern uint32_t heap_smallest_free;  // 0xFFFFFFFF when no node is free

void* heap_alloc(uint32_t size);      // nullptr when nothing fits
void* heap_alloc_low(uint32_t size);  // DOS memory only, for real-mode services
void heap_free(void* block);          // a pointer no block begins at changes nothing
int heap_resize(void* block, uint32_t size);      // shrinks in place; 1
int heap_grow_block(void* block, uint32_t size);  // grows in place; 1, or 0 when it cannot
void set_alloc_tag(uint8_t tag);
void heap_update_stats();

void pool_init();
void pool_release_all();

// DOS memory through the DPMI host: selector * 65536 + segment, 0 on failure.
uint32_t low_block_alloc(uint32_t bytes);
void low_block_free(uint32_t selector);

}  // namespace flight
