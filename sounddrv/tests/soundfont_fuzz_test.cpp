// The SoundFont reader over its fuzz seeds and deterministic mutations: each
// bank loads and plays or is refused, never in a platform failure (nor, in the
// sanitizer build, in a report).
#include <gtest/gtest.h>

#include "platform/tests/fuzz_target.h"

namespace soundfont_fuzz {
extern const pc::fuzz::Target kSoundFontTarget;
}

TEST(SoundFontFuzz, SeedsAndMutationsLoadAndPlayOrAreRefused) {
  EXPECT_EQ(pc::fuzz::replay(soundfont_fuzz::kSoundFontTarget), "");
}
