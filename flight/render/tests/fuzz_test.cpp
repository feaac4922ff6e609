// The files the landscape view draws from, over their fuzz seeds and
// deterministic mutations of them: every input ends in frames drawn, never
// in a platform failure (and, in the sanitizer build, in no report).
#include <gtest/gtest.h>

#include "platform/tests/fuzz_target.h"

namespace flight::view_files_fuzz {
extern const pc::fuzz::Target kViewFilesTarget;
}

TEST(ViewFuzz, ViewFilesSeedsAndMutationsDrawCleanly) {
  EXPECT_EQ(pc::fuzz::replay(flight::view_files_fuzz::kViewFilesTarget), "");
}
