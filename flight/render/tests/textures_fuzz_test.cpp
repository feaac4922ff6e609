// The texture file and animation decoder's fuzz target over its seeds and
// deterministic mutations (run under the sanitizers to prove every read and
// write stays inside its buffers).
#include <gtest/gtest.h>

#include "platform/tests/fuzz_target.h"

namespace flight::textures_fuzz {
extern const pc::fuzz::Target kTexturesTarget;
TEST(TexturesFuzz, SeedsAndMutationsRunCleanly) { EXPECT_EQ(pc::fuzz::replay(kTexturesTarget), ""); }
}  // namespace flight::textures_fuzz
