// The fuzz targets of the packets, the recordings and the snapshots over their
// seeds and deterministic mutations (make fuzz runs them under libFuzzer): every
// input ends in a world played or a clean refusal.
#include <gtest/gtest.h>

#include "platform/tests/fuzz_target.h"

namespace flight {
namespace packets_fuzz {
extern const pc::fuzz::Target kPacketsTarget;
}
namespace recordings_fuzz {
extern const pc::fuzz::Target kRecordingsTarget;
}
namespace snapshots_fuzz {
extern const pc::fuzz::Target kSnapshotsTarget;
}

namespace {

TEST(MainFuzz, PacketsOfAnyCommandAndArgumentsPlayCleanly) {
  EXPECT_EQ(pc::fuzz::replay(packets_fuzz::kPacketsTarget), "");
}

TEST(MainFuzz, RecordingsOfAnyBytesPlayBackAndEnd) {
  EXPECT_EQ(pc::fuzz::replay(recordings_fuzz::kRecordingsTarget), "");
}

TEST(MainFuzz, SnapshotsLoadAndPlayOrAreRefused) {
  EXPECT_EQ(pc::fuzz::replay(snapshots_fuzz::kSnapshotsTarget), "");
}

}  // namespace
}  // namespace flight
