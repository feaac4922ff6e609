// The music fuzz harness over its seeds and deterministic mutations: every
// input loads or is refused, plays and stops, and leaves nothing behind.
#include <gtest/gtest.h>

#include "platform/tests/fuzz_target.h"
#include "sounddrv/tests/fuzz/music_fuzz.h"

namespace sounddrv_fuzz {
namespace {

using OneInput = std::string (*)(MusicWorld&, const uint8_t*, size_t);

void replay(const std::vector<Bytes>& seeds, OneInput one_input, uint32_t mutations) {
  MusicWorld world;
  for (size_t i = 0; i < seeds.size(); ++i)
    for (uint32_t k = 0; k < mutations; ++k) {
      Bytes input = k == 0 ? seeds[i] : pc::fuzz::mutate(seeds[i], uint32_t(i * 1000 + k));
      ASSERT_EQ(one_input(world, input.data(), input.size()), "") << "seed " << i << " mutation " << k;
    }
}

TEST(MusicFuzz, MidiSeedsAndMutationsPlayOrAreRefusedCleanly) { replay(midi_seeds(), midi_one_input, 60); }

TEST(MusicFuzz, FmBankSeedsAndMutationsLoadOrAreRefusedCleanly) { replay(bank_seeds(), bank_one_input, 40); }

}  // namespace
}  // namespace sounddrv_fuzz
