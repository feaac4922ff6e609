// The UltraSound readers' fuzz targets over their seeds and deterministic
// mutations: every patch and map loads or is refused, plays, and leaves the
// board's memory as it found it.
#include <gtest/gtest.h>

#include "platform/tests/fuzz_target.h"

namespace ultrasound_fuzz {
extern const pc::fuzz::Target kGusPatchTarget;
extern const pc::fuzz::Target kUltramidTarget;
}  // namespace ultrasound_fuzz

TEST(UltraSoundFuzz, PatchSeedsAndMutationsLoadOrAreRefusedCleanly) {
  EXPECT_EQ(pc::fuzz::replay(ultrasound_fuzz::kGusPatchTarget), "");
}

TEST(UltraSoundFuzz, MapSeedsAndMutationsReadOrAreRefusedCleanly) {
  EXPECT_EQ(pc::fuzz::replay(ultrasound_fuzz::kUltramidTarget), "");
}
