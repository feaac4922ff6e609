// Level records read from levels/dlevels.dat and .tab, plain and packed, and
// the refusals that keep a damaged or missing file from doing harm.
#include <cstring>
#include <vector>

#include "flight/core/level_setup.h"
#include "flight/core/tests/pc_world_fixture.h"
#include "tools/formats/rnc_pack.h"
#include "tools/main/main_levels.h"

namespace flight {

namespace {

// Takes the whole object's bytes, padding included, so comparisons with memcmp see the same image
// that was written.
std::vector<uint8_t> bytes_of(const LevelRecord& r) {
  auto p = reinterpret_cast<const uint8_t*>(&r);
  return std::vector<uint8_t>(p, p + sizeof r);
}

class LevelFiles : public PcWorldTest {
 protected:
  LevelRecord samples[kSampleLevels];

  void SetUp() override {
    PcWorldTest::SetUp();
    for (int n = 0; n < kSampleLevels; ++n) make_sample_level(n, &samples[n]);
  }

  // The sample levels as the generator stores them: the first plain, the
  // others packed.
  void write_levels() {
    std::vector<std::vector<uint8_t>> records;
    for (int n = 0; n < kSampleLevels; ++n) {
      // Record 0 stays plain so that both the plain and the packed read paths are covered.
      records.push_back(n == 0 ? bytes_of(samples[n]) : rnc_pack(bytes_of(samples[n])));
      // An empty packed record would be refused by the loader, so the set-up stops here rather
      // than testing a broken file.
      ASSERT_FALSE(records.back().empty());
    }
    write_records(records);
  }

  // put_level_files writes both levels/dlevels.dat and its offset table; the tests below remove
  // either file by that path.
  void write_records(const std::vector<std::vector<uint8_t>>& records) { put_level_files(records); }

  // A record of bytes that no level has, to see whether a load touched it.
  static void fill(LevelRecord* r) { std::memset(static_cast<void*>(r), 0xA5, sizeof *r); }
  static bool untouched(const LevelRecord& r) {
    auto p = reinterpret_cast<const uint8_t*>(&r);
    for (size_t i = 0; i < sizeof r; ++i) {
      if (p[i] != 0xA5) return false;
    }
    return true;
  }
};

TEST_F(LevelFiles, RecordsReadBackByteForBytePlainAndPacked) {
  write_levels();
  for (int n = 0; n < kSampleLevels; ++n) {
    LevelRecord* dest = &world->level;
    fill(dest);
    // 1 means loaded, 0 refused. A refusal must also leave the destination byte for byte as it
    // was.
    ASSERT_EQ(load_level_record(int16_t(n), dest), 1) << n;
    EXPECT_EQ(std::memcmp(dest, &samples[n], sizeof(LevelRecord)), 0) << n;
  }
  // The work buffer is left clear behind the record.
  for (size_t i = 0; i < sizeof(LevelRecord); ++i) ASSERT_EQ(work_area()->at(i), 0) << i;
}

TEST_F(LevelFiles, MissingFilesKeepThePreviousRecord) {
  struct Case {
    const char* what;
    bool dat, tab;
  } cases[] = {{"no files", false, false}, {"no offset table", true, false}, {"no records", false, true}};
  for (const Case& c : cases) {
    // The directory is rebuilt for each case, so a file removed in one case is present again for
    // the next.
    std::filesystem::remove_all(drive_c / "levels");
    write_levels();
    if (!c.dat) std::filesystem::remove(drive_c / "levels/dlevels.dat");
    if (!c.tab) std::filesystem::remove(drive_c / "levels/dlevels.tab");
    fill(&world->level);
    EXPECT_EQ(load_level_record(0, &world->level), 0) << c.what;
    EXPECT_TRUE(untouched(world->level)) << c.what;
  }
}

TEST_F(LevelFiles, NumbersOutsideTheTableAreRefused) {
  write_levels();
  // Negative numbers, the count itself and numbers up to the int16 maximum are all refused without
  // writing.
  for (int n : {-1, -32768, kSampleLevels, kSampleLevels + 1, 998, 999, 32767}) {
    fill(&world->level);
    EXPECT_EQ(load_level_record(int16_t(n), &world->level), 0) << n;
    EXPECT_TRUE(untouched(world->level)) << n;
  }
}

TEST_F(LevelFiles, OnlyTheFirstThousandOffsetsCount) {
  // 1200 records of 8 bytes: 999 is the last with both offsets in the part read.
  std::vector<std::vector<uint8_t>> records(1200, std::vector<uint8_t>(8, 7));
  // The records past the first thousand offsets exist in both files, so refusing 999 and 1100
  // comes from how many offsets are read, not from missing data.
  write_records(records);
  EXPECT_EQ(load_level_record(998, &world->level), 1);
  EXPECT_EQ(load_level_record(999, &world->level), 0);
  EXPECT_EQ(load_level_record(1100, &world->level), 0);
}

TEST_F(LevelFiles, DamagedRecordsAreRefused) {
  std::vector<uint8_t> packed = rnc_pack(bytes_of(samples[1]));
  struct Case {
    const char* what;
    std::vector<uint8_t> record;
  } cases[] = {
      {"empty record", {}},
      {"packed data cut short", std::vector<uint8_t>(packed.begin(), packed.begin() + long(packed.size() / 2))},
      {"larger than the work buffer", std::vector<uint8_t>(kWorkBufferSize + 1, 1)},
  };
  for (const Case& c : cases) {
    // Good records on either side show that refusing record 1 does not shift or spoil the offsets
    // of record 2.
    write_records({bytes_of(samples[0]), c.record, bytes_of(samples[2])});
    fill(&world->level);
    EXPECT_EQ(load_level_record(1, &world->level), 0) << c.what;
    EXPECT_TRUE(untouched(world->level)) << c.what;
    EXPECT_EQ(load_level_record(2, &world->level), 1) << c.what << ": the next record still loads";
  }
  // Offsets that run backward.
  std::vector<uint8_t> tab = {0, 0, 0, 0, 100, 0, 0, 0, 50, 0, 0, 0};
  // Only the table is replaced: three little-endian offsets 0, 100 and 50, so record 1 would end
  // before it starts.
  put_file("levels/dlevels.tab", tab);
  fill(&world->level);
  EXPECT_EQ(load_level_record(1, &world->level), 0);
  EXPECT_TRUE(untouched(world->level));
}

// A record of 1000 bytes is copied as it stands. Every byte after it in LevelRecord is set to 0
// rather than kept from the earlier fill.
TEST_F(LevelFiles, AShortRecordIsCopiedWholeWithAZeroEnd) {
  std::vector<uint8_t> head = bytes_of(samples[0]);
  head.resize(1000);
  write_records({head});
  fill(&world->level);
  ASSERT_EQ(load_level_record(0, &world->level), 1);
  auto p = reinterpret_cast<const uint8_t*>(&world->level);
  EXPECT_EQ(std::memcmp(p, head.data(), head.size()), 0);
  for (size_t i = head.size(); i < sizeof(LevelRecord); ++i) ASSERT_EQ(p[i], 0) << i;
}

TEST_F(LevelFiles, TheEmptyLevelHasOnePlayerAndAGoalNoOneReaches) {
  LevelRecord r;
  make_empty_level(&r);
  EXPECT_EQ(r.level_player_count, 1);
  EXPECT_EQ(r.win_mana_percent, 100);
  // Only entries from index 1 on are checked to be empty; entry 0 is not examined.
  for (int i = 1; i < kLevelThingEntries; ++i) ASSERT_EQ(r.things[i].thing_class, 0);
}

}  // namespace

}  // namespace flight
