// ztxb's loaders of outside bytes over their fuzz seeds and deterministic
// mutations of them: each input ends in a load or a refusal, never in a
// platform failure (and, in the sanitizer build, in no report).
#include <gtest/gtest.h>

#include "platform/tests/fuzz_target.h"

namespace ztxb_fuzz {
extern const pc::fuzz::Target kBoardsTarget, kPicturesTarget, kConfigTarget, kSavesTarget;
}

TEST(ZtxbFuzz, BoardsFileSeedsAndMutationsLoadOrAreRefused) { EXPECT_EQ(pc::fuzz::replay(ztxb_fuzz::kBoardsTarget), ""); }
TEST(ZtxbFuzz, PictureContainersSeedsAndMutationsLoadOrAreRefused) {
  EXPECT_EQ(pc::fuzz::replay(ztxb_fuzz::kPicturesTarget), "");
}
TEST(ZtxbFuzz, ConfigSeedsAndMutationsLoadOrAreRefused) { EXPECT_EQ(pc::fuzz::replay(ztxb_fuzz::kConfigTarget), ""); }
TEST(ZtxbFuzz, SavedGamesAndSlotNamesSeedsAndMutationsLoadOrAreRefused) {
  EXPECT_EQ(pc::fuzz::replay(ztxb_fuzz::kSavesTarget), "");
}
