// The WAV loader's fuzz harness over its seed corpus and deterministic
// mutations: every input ends in a sample the output can play or a clean
// refusal, with the pool and the locks balanced.
#include <gtest/gtest.h>

#include "sounddrv/tests/fuzz/wave_fuzz.h"

TEST(WaveFuzz, SeedsAndMutationsRunCleanly) {
  wave_fuzz::World world;
  auto seeds = wave_fuzz::seed_corpus();
  ASSERT_GE(seeds.size(), 20u);
  for (size_t i = 0; i < seeds.size(); ++i) {
    for (uint32_t k = 0; k < 60; ++k) {
      auto input = k == 0 ? seeds[i] : wave_fuzz::mutate(seeds[i], uint32_t(i * 1000 + k));
      ASSERT_EQ(wave_fuzz::fuzz_one_input(world, input.data(), input.size()), "") << "seed " << i << " mutation " << k;
    }
  }
}
