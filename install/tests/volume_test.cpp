// Sets split over floppy volumes: disk prompts, the BIOS disk test and the
// disk changes a user makes in drive A:.
#include <gtest/gtest.h>

#include "install/tests/reader_fixture.h"
#include "install/tests/sample_data.h"

using namespace install;
using namespace install_test;

namespace {

class VolumeTest : public ReaderTest {
 protected:
  std::vector<tools::VntEntry> entries;
  std::vector<fs::path> disks;

  void SetUp() override {
    ReaderTest::SetUp();
    entries = {entry("SETUP.LID", make_data(DataKind::Text, 3000), 1),
               entry("VANTLE.EXE", make_data(DataKind::Random, 14000)),
               entry("sound/wav.cfg", bytes_of("effects\r\n")),
               entry("data/levels/l1.dat", make_data(DataKind::Random, 9500), 1),
               entry("LAST.DAT", make_data(DataKind::Mixed, 2000))};
    tools::VntOptions o;
    o.volume_size = 12000;
    auto volumes = tools::vnt_write(entries, o);
    ASSERT_EQ(volumes.size(), 3u);
    for (size_t k = 0; k < volumes.size(); ++k) {
      disks.push_back(fs::path(root.string() + "_disk" + std::to_string(k + 1)));
      fs::remove_all(disks.back());
      put_bytes(disks.back() / "FULL.VNT", volumes[k]);
    }
  }
  void TearDown() override {
    ReaderTest::TearDown();
    for (auto& d : disks) fs::remove_all(d);
  }
  void insert(int disk) { ASSERT_TRUE(pc::dos_change_medium('A', disk ? disks[size_t(disk - 1)].string() : "")); }
  // The user answers each prompt with the disk it asks for.
  void answer_prompts() {
    on_message = [this](int32_t value, int32_t code, ArchiveEntryRecord*) {
      if (code == ARCHIVE_MSG_INSERT_DISK) insert(value);
    };
  }
  void expect_all_extracted() {
    for (auto& e : entries) {
      std::string up = e.name;
      for (char& c : up) c = char(std::toupper(uint8_t(c)));
      EXPECT_EQ(get_bytes(host("VANTLE/" + up)), e.data) << e.name;
    }
    EXPECT_TRUE(temp_files().empty());
  }
};

}  // namespace

TEST_F(VolumeTest, ThreeVolumesExtractWholeWithScriptedDiskChanges) {
  insert(1);
  answer_prompts();
  ASSERT_EQ(extract_existing("A:\\FULL.VNT"), 0);
  EXPECT_EQ(values_of(ARCHIVE_MSG_INSERT_DISK), (std::vector<int32_t>{2, 3}));
  expect_all_extracted();
}

// A continued entry is gathered into a temporary file beside its target
// before it is unpacked, so it needs room for its stored parts as well as for
// itself: with less, it fails at once with its drive, before any disk swap.
TEST_F(VolumeTest, AContinuedEntryNeedsRoomForItsPartsAsWellAsItself) {
  const tools::VntEntry& split = entries[1];  // begins on disk 1, ends on disk 2
  const size_t stored = tools::vnt_stored_bytes(split).size();
  ASSERT_TRUE(pc::dos_set_free_bytes('C', split.data.size() + stored / 2));
  insert(1);
  answer_prompts();
  EXPECT_EQ(extract_existing("A:\\FULL.VNT"), ARCHIVE_ERR_FAILED);
  EXPECT_EQ(values_of(ARCHIVE_ERR_DISK_FULL), (std::vector<int32_t>{2}));
  for (const Message& m : messages)
    if (m.code == ARCHIVE_ERR_DISK_FULL) {
      EXPECT_EQ(m.name, "C:\\VANTLE\\VANTLE.EXE");
    }
  EXPECT_TRUE(values_of(ARCHIVE_MSG_INSERT_DISK).empty());
  EXPECT_TRUE(fs::exists(host("VANTLE/SETUP.LID")));
  EXPECT_FALSE(fs::exists(host("VANTLE/VANTLE.EXE")));
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(VolumeTest, AWrongOrMissingDiskIsAskedForAgain) {
  insert(1);
  int prompts = 0;
  on_message = [&](int32_t value, int32_t code, ArchiveEntryRecord*) {
    if (code != ARCHIVE_MSG_INSERT_DISK) return;
    ++prompts;
    if (prompts == 1) insert(3);       // the wrong disk
    else if (prompts == 2) insert(0);  // the drive left empty
    else insert(value);
  };
  ASSERT_EQ(extract_existing("A:\\FULL.VNT"), 0);
  EXPECT_EQ(values_of(ARCHIVE_MSG_INSERT_DISK), (std::vector<int32_t>{2, 2, 2, 3}));
  expect_all_extracted();
}

TEST_F(VolumeTest, StartingWithALaterDiskAsksForTheFirst) {
  insert(2);
  answer_prompts();
  ASSERT_EQ(extract_existing("A:\\FULL.VNT"), 0);
  EXPECT_EQ(values_of(ARCHIVE_MSG_INSERT_DISK), (std::vector<int32_t>{1, 2, 3}));
  expect_all_extracted();
}

TEST_F(VolumeTest, TheReaderGivesUpAfterTenPrompts) {
  insert(1);
  EXPECT_EQ(extract_existing("A:\\FULL.VNT"), ARCHIVE_ERR_FAILED);
  EXPECT_EQ(values_of(ARCHIVE_MSG_INSERT_DISK), std::vector<int32_t>(10, 2));
  EXPECT_TRUE(saw(ARCHIVE_MSG_STOPPED));
  EXPECT_FALSE(fs::exists(host("VANTLE/VANTLE.EXE")));
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(VolumeTest, EscAtTheDiskPromptStopsTheRun) {
  insert(1);
  on_message = [](int32_t, int32_t code, ArchiveEntryRecord* r) {
    if (code == ARCHIVE_MSG_INSERT_DISK) r->status = ARCHIVE_STATUS_STOP;
  };
  EXPECT_EQ(extract_existing("A:\\FULL.VNT"), ARCHIVE_ERR_FAILED);
  EXPECT_EQ(values_of(ARCHIVE_MSG_INSERT_DISK).size(), 1u);
  EXPECT_TRUE(saw(ARCHIVE_MSG_STOPPED));
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(VolumeTest, VolumesAreFollowedOnlyOnFloppyDrives) {
  fs::copy_file(disks[0] / "FULL.VNT", root / "FULL.VNT");
  EXPECT_EQ(extract_existing("C:\\FULL.VNT"), ARCHIVE_ERR_FAILED);
  EXPECT_TRUE(values_of(ARCHIVE_MSG_INSERT_DISK).empty());
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(VolumeTest, EntriesThatDoNotMatchAreSkippedAcrossVolumes) {
  insert(1);
  answer_prompts();
  char name[] = "A:\\FULL.VNT";
  ASSERT_EQ(archive_open(0x11, name), 0);
  ASSERT_EQ(archive_queue_extract("C:\\VANTLE", "LAST.DAT"), 0);
  ASSERT_EQ(archive_run(), 0);
  archive_close();
  EXPECT_EQ(all_files(), (std::vector<std::string>{"VANTLE/LAST.DAT"}));
  EXPECT_EQ(get_bytes(host("VANTLE/LAST.DAT")), entries.back().data);
}

// A first disk whose second entry says it began on disk 2: the reader asks
// for disk 1 to start over, finds the same entry there again, and takes the
// set as damaged instead of asking for disk 1 without end.
TEST_F(VolumeTest, ASetThatAsksForItsFirstDiskAgainIsDamaged) {
  tools::VntOptions no_end;
  no_end.end_header = false;
  std::vector<uint8_t> disk = one_volume({entries[0]}, no_end);
  const tools::VntEntry& stray = entries[2];
  std::vector<uint8_t> stored = tools::vnt_stored_bytes(stray);
  std::vector<uint8_t> header = tools::vnt_entry_header(stray, uint32_t(stored.size()),
                                                        tools::vnt_crc32(stray.data.data(), stray.data.size()),
                                                        tools::VNT_FLAG_CONTINUED, 1);
  disk.insert(disk.end(), header.begin(), header.end());
  disk.insert(disk.end(), stored.begin(), stored.end());
  put_bytes(disks[0] / "FULL.VNT", disk);
  insert(1);
  // Every prompt is answered with disk 1; a reader that kept asking is
  // stopped at the fourth prompt so that the test ends either way.
  int prompts = 0;
  on_message = [&prompts](int32_t, int32_t code, ArchiveEntryRecord* r) {
    if (code == ARCHIVE_MSG_INSERT_DISK && ++prompts >= 4) r->status = ARCHIVE_STATUS_STOP;
  };
  EXPECT_EQ(extract_existing("A:\\FULL.VNT"), ARCHIVE_ERR_FAILED);
  EXPECT_EQ(values_of(ARCHIVE_MSG_INSERT_DISK), (std::vector<int32_t>{1}));
  EXPECT_TRUE(saw(ARCHIVE_ERR_BAD_HEADER));
  EXPECT_TRUE(temp_files().empty());
}
