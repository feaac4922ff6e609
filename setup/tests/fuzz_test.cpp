// setup's settings files over their fuzz seeds and mutations of them.
#include <gtest/gtest.h>

#include "platform/tests/fuzz_target.h"

namespace setup_fuzz {
extern const pc::fuzz::Target kSettingsTarget;
extern const pc::fuzz::Target kVendorFilesTarget;
}

TEST(SetupFuzz, SettingsFilesSeedsAndMutationsLoadOrAreRefused) {
  EXPECT_EQ(pc::fuzz::replay(setup_fuzz::kSettingsTarget), "");
}

TEST(SetupFuzz, VendorFilesSeedsAndMutationsReadOrAreRefused) {
  EXPECT_EQ(pc::fuzz::replay(setup_fuzz::kVendorFilesTarget), "");
}
