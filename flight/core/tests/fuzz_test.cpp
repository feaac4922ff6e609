// The fuzz targets of the packets, the recordings and the snapshots over their
// seeds and deterministic mutations (make fuzz runs them under libFuzzer): every
// input ends in a world played or a clean refusal.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "flight/core/tests/fuzz/kept_disk.h"
#include "platform/kits/crt.h"
#include "platform/tests/fuzz_target.h"

namespace flight {
namespace packets_fuzz {
extern const pc::fuzz::Target kPacketsTarget;
}
namespace player_records_fuzz {
extern const pc::fuzz::Target kPlayerRecordsTarget;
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

TEST(MainFuzz, PlayerRecordsFromAPeerKeepOnlyWhatFitsTheWorld) {
  EXPECT_EQ(pc::fuzz::replay(player_records_fuzz::kPlayerRecordsTarget), "");
}

TEST(MainFuzz, RecordingsOfAnyBytesPlayBackAndEnd) {
  EXPECT_EQ(pc::fuzz::replay(recordings_fuzz::kRecordingsTarget), "");
}

TEST(MainFuzz, SnapshotsLoadAndPlayOrAreRefused) {
  EXPECT_EQ(pc::fuzz::replay(snapshots_fuzz::kSnapshotsTarget), "");
}

std::string host_text(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The targets' disk keeper writes a sample once; whatever a loader changed on
// the disk through DOS is undone before the next input, and an input's own
// file is new.
TEST(MainFuzz, TheKeptDiskStartsEachInputOnExactlyItsFiles) {
  pc::fuzz::DiskWorld disk("main");
  fuzz::KeptDisk kept(disk);
  namespace fs = std::filesystem;
  const fs::path c = disk.folder();
  static const uint8_t sample[] = {'s', 'a', 'm'};
  const uint8_t input[] = {'i', 'n'};
  auto hold = [&](const uint8_t* in, size_t n) {
    kept.hold({{"data/sample.dat", sample, sizeof sample, true}, {"data/input.dat", in, n}});
  };
  hold(input, sizeof input);
  EXPECT_EQ(host_text(c / "data/sample.dat"), "sam");
  EXPECT_EQ(host_text(c / "data/input.dat"), "in");

  // What a program does to the disk, through its C library and so DOS.
  auto write = [](const char* name, const char* text) {
    crt::FILE* f = crt::fopen(name, "wb");
    ASSERT_NE(f, nullptr) << name;
    crt::fwrite(text, 1, std::strlen(text), f);
    crt::fclose(f);
  };
  struct Change {
    const char* what;
    std::function<void()> make;
  };
  const Change changes[] = {
      {"rewritten in place", [&] { write("DATA\\SAMPLE.DAT", "x"); }},
      {"removed", [] { EXPECT_EQ(crt::unlink("DATA\\SAMPLE.DAT"), 0); }},
      {"renamed", [] { EXPECT_EQ(crt::rename("DATA\\SAMPLE.DAT", "DATA\\SAMPLE.$AT"), 0); }},
      {"a file beside it", [&] { write("DATA\\GAM00000.$AT", "left"); }},
      {"a folder at the top", [] { EXPECT_EQ(crt::mkdir("MOVIE"), 0); }},
      {"a file in a new folder",
       [&] {
         EXPECT_EQ(crt::mkdir("SAVE"), 0);
         write("SAVE\\X", "y");
       }},
      {"nothing", [] {}},
  };
  for (const Change& ch : changes) {
    ch.make();
    const uint8_t next[] = {'n', 'e', 'x', 't'};
    hold(next, sizeof next);
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(c)) names.push_back(fs::relative(e.path(), c).string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"data", "data/input.dat", "data/sample.dat"})) << ch.what;
    EXPECT_EQ(host_text(c / "data/sample.dat"), "sam") << ch.what;
    EXPECT_EQ(host_text(c / "data/input.dat"), "next") << ch.what;
    hold(input, sizeof input);
    EXPECT_EQ(host_text(c / "data/input.dat"), "in") << ch.what;
  }
}

}  // namespace
}  // namespace flight
