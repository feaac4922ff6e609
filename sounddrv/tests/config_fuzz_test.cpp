// The library's settings files over their fuzz seeds and deterministic
// mutations: each starts the library or is refused, and the library stops,
// never in a platform failure (nor, in the sanitizer build, in a report).
#include <gtest/gtest.h>

#include "platform/tests/fuzz_target.h"

namespace sound_config_fuzz {
extern const pc::fuzz::Target kSoundConfigTarget;
}

TEST(SoundConfigFuzz, SeedsAndMutationsStartTheLibraryOrAreRefused) {
  EXPECT_EQ(pc::fuzz::replay(sound_config_fuzz::kSoundConfigTarget), "");
}
