// Level files over their fuzz seeds and deterministic mutations of them: each
// input sets up a level (the empty one when refused) and plays, never ending
// in a platform failure (nor, in the sanitizer build, in a report).
#include <gtest/gtest.h>

#include "platform/tests/fuzz_target.h"

namespace flight::levels_fuzz {
extern const pc::fuzz::Target kLevelsTarget;
}

TEST(LevelsFuzz, SeedsAndMutationsSetUpALevelOrTheEmptyOne) {
  EXPECT_EQ(pc::fuzz::replay(flight::levels_fuzz::kLevelsTarget), "");
}
