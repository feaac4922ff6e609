// The sound files' fuzz target over its seeds and their mutations.
#include <gtest/gtest.h>

#include "platform/tests/fuzz_target.h"

namespace flight::sound_banks_fuzz {
extern const pc::fuzz::Target kSoundBanksTarget;
}

TEST(SoundBanksFuzz, SeedsAndMutationsRunCleanly) {
  EXPECT_EQ(pc::fuzz::replay(flight::sound_banks_fuzz::kSoundBanksTarget), "");
}
