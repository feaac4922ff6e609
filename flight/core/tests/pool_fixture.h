// A booted PC for tests of main's memory pool, with checks of the pool's node
// list and ways to leave the pool only the memory a test wants.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "flight/core/memory_pool.h"
#include "flight/core/tests/dos_fixture.h"
#include "platform/machine/memory.h"
#include "platform/services/dos.h"

namespace flight {

namespace main_test {

inline std::vector<const MemNode*> node_list() {
  std::vector<const MemNode*> v;
  for (const MemNode* n = &pool_nodes[0]; n && n->size; n = n->next) v.push_back(n);
  return v;
}

inline int used_slots() {
  int n = 0;
  for (const MemNode& m : pool_nodes) n += m.size != 0;
  return n;
}

inline int source_count() {
  int n = 0;
  while (n < kPoolSourceBlocks && pool_source_blocks[n].size) ++n;
  return n;
}

// Checks what must hold after every operation: the list covers each source
// block exactly, in order, and no two free neighbours of one block remain.
inline void expect_pool_consistent() {
  auto nodes = node_list();
  ASSERT_FALSE(nodes.empty());
  EXPECT_EQ(int(nodes.size()), used_slots());
  size_t k = 0;
  for (int s = 0; s < source_count(); ++s) {
    uint32_t at = pool_source_blocks[s].address, end = at + pool_source_blocks[s].size;
    while (k < nodes.size() && nodes[k]->source == s) {
      EXPECT_EQ(nodes[k]->address, at);
      bool free_pair = k > 0 && nodes[k - 1]->source == s && nodes[k]->tag == 0 && nodes[k - 1]->tag == 0;
      EXPECT_FALSE(free_pair) << "node " << k;
      at += nodes[k]->size;
      ++k;
    }
    EXPECT_EQ(at, end) << "source " << s;
  }
  EXPECT_EQ(k, nodes.size());
}

class PoolTest : public DosTest {
 protected:
  // No DOS memory left for the pool (but what it must not reach).
  void take_all_dos_memory() {
    for (;;) {
      uint16_t largest = 0;
      if (!pc::dos_alloc(0xFFFF, &largest) && largest == 0) break;
      if (!pc::dos_alloc(largest)) break;
    }
  }
  // The run-time heap as one free block of exactly `bytes` at the top of memory.
  void extended_memory(uint32_t bytes) { pc::heap_reset(pc::memory_size() - bytes, pc::memory_size()); }
  void reboot(int mb) {
    forget_pool_and_tables();
    pc::power_off();
    memory_mb = mb;
    boot();
  }
};

}  // namespace main_test

}  // namespace flight
