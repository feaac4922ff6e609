// The library file's loaders over their fuzz seeds and mutations of them.
#include <gtest/gtest.h>

#include "platform/tests/fuzz_target.h"

namespace textui_fuzz {
extern const pc::fuzz::Target kLidTarget;
}

TEST(TextUiFuzz, LibraryFileSeedsAndMutationsLoadOrAreRefused) { EXPECT_EQ(pc::fuzz::replay(textui_fuzz::kLidTarget), ""); }
