// Host files written whole or not at all (dumps, a card's system.ini): what
// else stands in the folder, and a second copy of a program writing the same
// file at the same moment.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/devices/screen.h"

namespace pc {
namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class WholeFileWrite : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    char folder[] = "/tmp/whole_write_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir = folder;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
};

// Two writers of one file at once, one long and one short: each round ends
// with the one or the other whole, never the short one over the long one's tail.
TEST_F(WholeFileWrite, TwoWritersOfOneFileAtOnceLeaveOneOfThemWhole) {
  const std::string path = dir + "/SHOT.BIN";
  const std::string longer(256 * 1024, 'L'), shorter(64 * 1024, 's');
  int mixed = 0;
  for (int round = 0; round < 200; ++round) {
    std::thread a([&] {
      std::string e;
      write_file_atomically(path, longer, e);
    });
    std::thread b([&] {
      std::string e;
      write_file_atomically(path, shorter, e);
    });
    a.join();
    b.join();
    const std::string now = read_all(path);
    if (now != longer && now != shorter) ++mixed;
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"SHOT.BIN"}) << "round " << round;
  }
  EXPECT_EQ(mixed, 0) << "rounds that left a mixed file";
}

// A file of the user's under any name beside the one written is theirs:
// never taken for the writer's own temporary.
TEST_F(WholeFileWrite, AUsersFilesBesideItAreLeftAsTheyAre) {
  const std::string path = dir + "/SYSTEM.INI";
  for (const char* beside : {"SYSTEM.INI.partial", "SYSTEM.INI.tmp", "SYSTEM.INI~"})
    std::ofstream(dir + "/" + beside, std::ios::binary) << "mine: " << beside;
  std::string error;
  ASSERT_TRUE(write_file_atomically(path, "new", error)) << error;
  EXPECT_EQ(read_all(path), "new");
  for (const char* beside : {"SYSTEM.INI.partial", "SYSTEM.INI.tmp", "SYSTEM.INI~"})
    EXPECT_EQ(read_all(dir + "/" + beside), std::string("mine: ") + beside);
  EXPECT_EQ(names_in(dir).size(), 4u);
}

}  // namespace
}  // namespace pc
