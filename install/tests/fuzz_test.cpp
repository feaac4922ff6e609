// The fuzz harness over its seed corpus and deterministic mutations: no crash,
// nothing written outside the target, no temporary file or open slot left.
#include <gtest/gtest.h>

#include "install/tests/fuzz/archive_fuzz.h"
#include "install/tests/fuzz/archive_fuzz_seeds.h"

TEST(ArchiveFuzz, SeedsAndMutationsRunCleanly) {
  install_fuzz::ReaderWorld world;
  auto seeds = install_fuzz::seed_corpus();
  for (size_t i = 0; i < seeds.size(); ++i) {
    for (uint32_t k = 0; k < 150; ++k) {
      auto input = k == 0 ? seeds[i] : install_fuzz::mutate(seeds[i], uint32_t(i * 1000 + k));
      ASSERT_EQ(install_fuzz::fuzz_one_input(&world, input.data(), input.size()), "")
          << "seed " << i << " mutation " << k;
    }
  }
}
