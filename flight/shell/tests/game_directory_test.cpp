#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "flight/render/video.h"
#include "flight/shell/game_shell.h"
#include "flight/shell/tests/dos_fixture.h"
#include "platform/machine/cpu.h"

namespace flight {

namespace main_test {
namespace {

// The copy prints its progress through the video BIOS after every piece;
// a hook there lets a test change the world between two pieces.
pc::FarPtr bios_video;
std::function<void()> between_pieces;

void video_hook(pc::Regs& r) {
  if (between_pieces) {
    auto once = between_pieces;
    between_pieces = nullptr;
    once();
  }
  pc::call_vector(bios_video, r);
}

class GameDirectoryTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    static pc::Static<std::array<uint8_t, 71040>> buffer;
    screen_buffer->set_addr(buffer.addr());
    bios_video = pc::get_vector(0x10);
    pc::set_vector(0x10, pc::register_handler(video_hook, "test video hook"));
    source = make_data(DataKind::Mixed, 200000, 4);
    write_host("data/tmaps.dat", source);
    write_host("data/tmaps.tab", make_data(DataKind::Text, 5300, 5));
    ASSERT_EQ(make_game_directory('C', kGameDirectory, "data"), 3);
  }
  void TearDown() override {
    between_pieces = nullptr;
    screen_buffer->set_addr(0);
    DosTest::TearDown();
  }
  std::vector<uint8_t> source;
};

TEST_F(GameDirectoryTest, MakesTheDirectoriesOnceAndRefusesAMissingDrive) {
  EXPECT_TRUE(host_exists("vorlan.cd/data"));
  EXPECT_EQ(make_game_directory('C', kGameDirectory, "data"), 3);
  EXPECT_EQ(make_game_directory('C', kGameDirectory, "save"), 3);
  EXPECT_TRUE(host_exists("vorlan.cd/save"));
  EXPECT_EQ(make_game_directory('Q', kGameDirectory, "save"), 1);
}

TEST_F(GameDirectoryTest, CopiesBothFilesWhole) {
  EXPECT_EQ(copy_data_pair("data", "c:\\vorlan.cd/data", "tmaps", 200000), 0);
  EXPECT_EQ(read_host("vorlan.cd/data/tmaps.dat"), source);
  EXPECT_EQ(read_host("vorlan.cd/data/tmaps.tab"), read_host("data/tmaps.tab"));
  EXPECT_FALSE(host_exists("vorlan.cd/data/tmaps.tmp"));
  EXPECT_EQ(copy_data_pair("nowhere", "c:\\vorlan.cd/data", "tmaps", 200000), 2);
  EXPECT_EQ(copy_data_pair("data", "c:\\vorlan.cd/none", "tmaps", 200000), 1);
  EXPECT_EQ(copy_data_pair("data", "c:\\vorlan.cd/data", "none", 200000), 3);
}

// A .dat longer than its format holds is not read: its copy fails, leaving
// nothing, and the game reads the one on the medium.
TEST_F(GameDirectoryTest, AFileLongerThanItsFormatHoldsIsNotCopied) {
  EXPECT_EQ(copy_data_pair("data", "c:\\vorlan.cd/data", "tmaps", 199999), 4);
  EXPECT_FALSE(host_exists("vorlan.cd/data/tmaps.dat"));
  EXPECT_FALSE(host_exists("vorlan.cd/data/tmaps.tmp"));
  EXPECT_EQ(copy_data_pair("data", "c:\\vorlan.cd/data", "tmaps", 200000), 0);
  EXPECT_EQ(read_host("vorlan.cd/data/tmaps.dat"), source);
  // The first-run copy takes a texture file as long as its 529 entries may be.
  std::filesystem::remove(host_path("vorlan.cd/data/tmaps.dat"));
  std::filesystem::resize_file(host_path("data/tmaps.dat"), 529ull * 65522 + 1);
  setup_hard_disk_copies();
  EXPECT_FALSE(host_exists("vorlan.cd/data/tmaps.dat"));
  std::filesystem::resize_file(host_path("data/tmaps.dat"), 529ull * 65522);
  setup_hard_disk_copies();
  EXPECT_EQ(std::filesystem::file_size(host_path("vorlan.cd/data/tmaps.dat")), 529ull * 65522);
}

TEST_F(GameDirectoryTest, ACopyThatFailsPartWayLeavesNothingBehind) {
  // The source shrinks after the first piece: the next read comes up short.
  between_pieces = [&] { std::filesystem::resize_file(host_path("data/tmaps.dat"), 70000); };
  EXPECT_EQ(copy_data_pair("data", "c:\\vorlan.cd/data", "tmaps", 200000), 4);
  EXPECT_FALSE(host_exists("vorlan.cd/data/tmaps.dat"));
  EXPECT_FALSE(host_exists("vorlan.cd/data/tmaps.tmp"));
  // So the next start copies again.
  write_host("data/tmaps.dat", source);
  setup_hard_disk_copies();
  EXPECT_EQ(read_host("vorlan.cd/data/tmaps.dat"), source);
}

TEST_F(GameDirectoryTest, AnOldCopyIsReplacedOnlyByAWholeNewOne) {
  write_host("vorlan.cd/data/tmaps.dat", {1, 2, 3});
  between_pieces = [&] { std::filesystem::resize_file(host_path("data/tmaps.dat"), 1000); };
  EXPECT_EQ(copy_data_pair("data", "c:\\vorlan.cd/data", "tmaps", 200000), 4);
  EXPECT_EQ(read_host("vorlan.cd/data/tmaps.dat"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(copy_data_pair("data", "c:\\vorlan.cd/data", "tmaps", 200000), 0);
  EXPECT_EQ(read_host("vorlan.cd/data/tmaps.dat").size(), 1000u);
}

}  // namespace
}  // namespace main_test

}  // namespace flight
