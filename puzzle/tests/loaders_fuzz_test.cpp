// The readers' fuzz harness over its seed corpus and deterministic
// variations: every input ends in a result or in the program's own end with
// its message (run it under the sanitizers to prove nothing is read outside).
#include <gtest/gtest.h>

#include "puzzle/tests/fuzz/loaders_fuzz.h"
#include "puzzle/tests/fuzz/loaders_fuzz_seeds.h"

TEST(ZtxbLoadersFuzz, SeedsAndVariationsRunCleanly) {
  ztxb_fuzz::LoaderWorld world;
  auto seeds = ztxb_fuzz::seed_corpus();
  ASSERT_EQ(seeds.size(), 13u);
  for (size_t i = 0; i < seeds.size(); ++i) {
    for (uint32_t k = 0; k < 40; ++k) {
      auto input = k == 0 ? seeds[i] : ztxb_fuzz::vary(seeds[i], uint32_t(i * 1000 + k));
      ASSERT_EQ(ztxb_fuzz::fuzz_one_input(&world, input.data(), input.size()), "") << "seed " << i << " variation " << k;
    }
  }
}
