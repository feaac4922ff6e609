// kelvar's loaders of outside bytes over their fuzz seeds and mutations of them.
#include <gtest/gtest.h>

#include "platform/tests/fuzz_target.h"

namespace kelvar::fuzz {
extern const pc::fuzz::Target kPicturesTarget, kDataTarget, kHighScoresTarget;
}

TEST(KelvarFuzz, PictureSeedsAndMutationsLoadOrAreRefused) { EXPECT_EQ(pc::fuzz::replay(kelvar::fuzz::kPicturesTarget), ""); }
TEST(KelvarFuzz, OwnFilesSeedsAndMutationsLoadOrAreRefused) { EXPECT_EQ(pc::fuzz::replay(kelvar::fuzz::kDataTarget), ""); }
TEST(KelvarFuzz, HighScoreSeedsAndMutationsLoadAndSurviveTheirOwnSave) {
  EXPECT_EQ(pc::fuzz::replay(kelvar::fuzz::kHighScoresTarget), "");
}
