// The front end's loaders of outside bytes over their fuzz seeds and
// deterministic mutations of them: each input ends in a load or a refusal,
// never in a platform failure (and, in the sanitizer build, in no report).
#include <gtest/gtest.h>

#include "platform/tests/fuzz_target.h"

namespace flight::save_slots_fuzz {
extern const pc::fuzz::Target kSaveSlotsTarget;
}

TEST(FrontEndFuzz, SaveSlotSeedsAndMutationsLoadOrAreRefused) {
  EXPECT_EQ(pc::fuzz::replay(flight::save_slots_fuzz::kSaveSlotsTarget), "");
}

namespace flight::flic_fuzz {
extern const pc::fuzz::Target kFlicTarget;
}

TEST(FrontEndFuzz, AnimationFileSeedsAndMutationsPlayOrEndCleanly) {
  EXPECT_EQ(pc::fuzz::replay(flight::flic_fuzz::kFlicTarget), "");
}

namespace flight::headset_fuzz {
extern const pc::fuzz::Target kHeadsetTarget;
}

TEST(FrontEndFuzz, HeadsetDeviceListSeedsAndMutationsStayInsideTheirBlock) {
  EXPECT_EQ(pc::fuzz::replay(flight::headset_fuzz::kHeadsetTarget), "");
}
