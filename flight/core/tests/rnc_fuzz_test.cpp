// The unpacker's fuzz harness over its seed corpus and deterministic
// mutations: every input ends in a result or a clean failure (run it under
// the sanitizers to prove nothing is read or written outside the buffers).
#include <gtest/gtest.h>

#include "flight/core/tests/fuzz/rnc_fuzz.h"

namespace flight {

TEST(RncFuzz, SeedsAndMutationsRunCleanly) {
  auto seeds = rnc_fuzz::seed_corpus();
  ASSERT_GE(seeds.size(), 15u);
  for (size_t i = 0; i < seeds.size(); ++i) {
    for (uint32_t k = 0; k < 300; ++k) {
      auto input = k == 0 ? seeds[i] : rnc_fuzz::mutate(seeds[i], uint32_t(i * 1000 + k));
      ASSERT_EQ(rnc_fuzz::fuzz_one_input(input.data(), input.size()), "") << "seed " << i << " mutation " << k;
    }
  }
}

}  // namespace flight
