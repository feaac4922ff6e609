// main's loaders of outside bytes over their fuzz seeds and deterministic
// mutations of them: each input ends in a load or a refusal, never in a
// platform failure (and, in the sanitizer build, in no report).
#include <gtest/gtest.h>

#include "platform/tests/fuzz_target.h"

namespace flight::data_tables_fuzz {
extern const pc::fuzz::Target kDataTablesTarget;
}
namespace flight::screen_files_fuzz {
extern const pc::fuzz::Target kScreenFilesTarget;
}

TEST(MainFuzz, DataTablesSeedsAndMutationsLoadOrAreRefused) {
  EXPECT_EQ(pc::fuzz::replay(flight::data_tables_fuzz::kDataTablesTarget), "");
}

TEST(MainFuzz, ScreenFilesSeedsAndMutationsLoadOrAreRefused) {
  EXPECT_EQ(pc::fuzz::replay(flight::screen_files_fuzz::kScreenFilesTarget), "");
}
