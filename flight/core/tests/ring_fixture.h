// The ring searches over the sample ring grid, in a buffer of the PC's
// memory, for tests whose things search around them.
#pragma once
#include <array>

#include "flight/core/tests/world_fixture.h"
#include "flight/core/world_queries.h"
#include "tools/main/main_levels.h"

namespace flight {

inline pc::Static<std::array<uint8_t, kRingBufferSize>> test_ring_buffer;

// The rings of the sample grid, as the game builds them from its data file.
inline void use_sample_search_rings() {
  *search_ring_buffer = test_ring_buffer->data();
  *search_ring_buffer_end = test_ring_buffer->data() + kRingBufferSize;
  uint8_t grid[32 * 32];
  make_ring_grid(grid);
  build_search_rings(grid);
}

inline void drop_search_rings() {
  *search_ring_buffer = nullptr;
  *search_ring_buffer_end = nullptr;
}

class RingWorldTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    use_sample_search_rings();
  }
  void TearDown() override { drop_search_rings(); }
};

}  // namespace flight
