// main on the headless host, on its generated sample data: start-up, the game
// directory and its first-run copies, the frame loop until the time limit,
// and the ways start-up ends early.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/main_program.h"
#include "tests/support/program_runner.h"
#include "tools/main/main_data.h"

namespace {
namespace fs = std::filesystem;
using testing_support::build_dir;
using testing_support::find_file_nocase;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::main_args;
using testing_support::on_disk;
using testing_support::run_main;

std::string data_dir() { return testing_support::main_data_dir(); }

// A copy of the sample data set to change.
std::string copy_main_data(const TempDir& d) {
  std::string to = d / "game";
  fs::copy(data_dir(), to, fs::copy_options::recursive);
  return to;
}

class MainProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(data_dir() + "/data/palette.dat")) << "sample data not generated";
    fs::create_directories(c_drive);
  }
  TempDir tmp;
  std::string c_drive = tmp / "c";
};

TEST_F(MainProgram, DirectStartMakesTheGameDirectoryAndPlaysUntilTheTimeLimit) {
  std::string dump = tmp / "end.bin";
  auto r = run_main(main_args(c_drive, {"--time-limit", "30", "--dump-screen", dump, "--", "-custom", "-level", "0"}),
                       data_dir());
  ASSERT_EQ(r.exit_code, 124) << r.out << r.err;
  EXPECT_NE(r.out.find("Vorlan \n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Load all data files\n"), std::string::npos);
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;

  for (const char* sub : {"SAVE", "DATA", "LEVELS"}) {
    std::string dir = on_disk(c_drive, {"vorlan.cd", sub});
    ASSERT_FALSE(dir.empty()) << sub;
    EXPECT_TRUE(fs::is_directory(dir)) << sub;
  }
  for (const char* name : {"tmaps.dat", "tmaps.tab"}) {
    std::string copy = on_disk(c_drive, {"vorlan.cd", "data", name});
    ASSERT_FALSE(copy.empty()) << name;
    EXPECT_EQ(read_file(copy), read_file(data_dir() + "/data/" + name)) << name;
  }
  EXPECT_EQ(on_disk(c_drive, {"vorlan.cd", "data", "tmaps.tmp"}), "");

  // The game's screen: mode 13h, the game palette faded in.
  std::string state = read_file(dump);
  ASSERT_EQ(state.size(), 24u + 64000u + 16u + 768u);
  EXPECT_EQ(state.substr(0, 8), "PCVIDEO1");
  EXPECT_EQ(uint8_t(state[8]) | uint8_t(state[9]) << 8, 0x13);
  std::vector<uint8_t> palette = sample_palette();
  EXPECT_EQ(state.substr(state.size() - 768), std::string(palette.begin(), palette.end()));
}

TEST_F(MainProgram, ALeftoverPartialCopyIsReplacedByAWholeOne) {
  // A run that stopped while copying left its temporary file behind.
  fs::create_directories(c_drive + "/VORLAN.CD/DATA");
  testing_support::write_file(c_drive + "/VORLAN.CD/DATA/TMAPS.TMP", "part of a copy");
  auto r = run_main(main_args(c_drive, {"--time-limit", "5", "--", "-custom"}), data_dir());
  ASSERT_EQ(r.exit_code, 124) << r.out << r.err;
  std::string copy = on_disk(c_drive, {"vorlan.cd", "data", "tmaps.dat"});
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(read_file(copy), read_file(data_dir() + "/data/tmaps.dat"));
  EXPECT_EQ(on_disk(c_drive, {"vorlan.cd", "data", "tmaps.tmp"}), "");
  // A later run keeps the copy it finds.
  fs::last_write_time(copy, fs::file_time_type::clock::now() - std::chrono::hours(1));
  auto stamp = fs::last_write_time(copy);
  r = run_main(main_args(c_drive, {"--time-limit", "5", "--", "-custom"}), data_dir());
  ASSERT_EQ(r.exit_code, 124);
  EXPECT_EQ(fs::last_write_time(copy), stamp);
}

TEST_F(MainProgram, OptionsThatEndTheProgram) {
  struct Case {
    std::vector<std::string> host, program;
    int code;
    std::string out;  // exactly, or a line it must hold when `exact` is false
    bool exact;
  };
  const Case cases[] = {
      {{}, {"-custom", "-bogus"}, 0, "ERROR : Incorrect command : 2\n", true},
      {{}, {"-level", "3", "x"}, 0, "ERROR : Incorrect command : 3\n", true},
      {{}, {"/HELP"}, 0, "", true},
      {{"--memory", "2"}, {"-custom"}, 1, "ERROR : NOT ENOUGH MEMORY.\n", false},
      {{"--mouse", "none"}, {"-custom"}, 1, "ERROR : MOUSE DRIVER NOT FOUND.\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    std::vector<std::string> args = main_args(c_drive, c.host);
    args.push_back("--time-limit");
    args.push_back("30");
    args.push_back("--");
    args.insert(args.end(), c.program.begin(), c.program.end());
    auto r = run_main(args, data_dir());
    EXPECT_EQ(r.exit_code, c.code) << r.out << r.err;
    if (c.exact) {
      EXPECT_EQ(r.out, c.out);
    } else {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
  }
}

TEST_F(MainProgram, SmallMemoryTakesTheSixteenPixelTiles) {
  // About 1.5 MB of extended memory: the small tile set; the large one is not loaded.
  TempDir d;
  std::string game = copy_main_data(d);
  fs::remove(game + "/data/block32.dat");
  fs::remove(game + "/data/sky.dat");
  auto r = run_main(main_args(c_drive, {"--memory", "3", "--time-limit", "5", "--", "-custom"}), game);
  ASSERT_EQ(r.exit_code, 124) << r.out << r.err;
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
  // With 16 MB the large set is asked for.
  r = run_main(main_args(c_drive, {"--time-limit", "5", "--", "-custom"}), game);
  ASSERT_EQ(r.exit_code, 124);
  EXPECT_NE(r.out.find("ERROR: File data/block32.dat.\nPress return to continue\n"), std::string::npos) << r.out;
}

TEST_F(MainProgram, AMissingDataFileIsReportedAndThePromptNeverHangs) {
  TempDir d;
  std::string game = copy_main_data(d);
  fs::remove(game + "/data/font1.dat");
  // Without -custom the tables are loaded again when the front end starts a
  // game, with the game's own keyboard handler in place: out of the set-up
  // screen, past the demonstration information, then a new game from the menu.
  testing_support::write_file(d / "new_game.txt", "at 2 key Escape\nat 3 mouse 160 100 left\nat 5 mouse 60 104 left\n");
  auto r = run_main(main_args(c_drive, {"--script", d / "new_game.txt", "--time-limit", "10"}), game, {}, 60);
  ASSERT_EQ(r.exit_code, 124) << r.out << r.err;
  const std::string report = "ERROR: File data/font1.dat.\nPress return to continue\n";
  size_t first = r.out.find(report);
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_NE(r.out.find(report, first + report.size()), std::string::npos) << r.out;
}

TEST_F(MainProgram, EveryFileTheFrontEndLoadsIsNamedWhenMissingOrDamaged) {
  // Out of the set-up screen, past the demonstration information, the quit
  // question answered no, then a new game: its title picture, then the level.
  const std::string way =
      "at 2 key Escape\nat 3 mouse 160 100 left\nat 5 mouse 60 180 left\nat 7 key Escape\nat 9 mouse 60 104 left\n";
  struct Case {
    const char* file;    // in the data folder
    bool halved;         // cut to half its length, else missing
    const char* named;   // as the program names it
  } cases[] = {
      {"data/screens/gconfig.dat", false, "data/screens/gconfig.dat"},
      {"data/screens/gconfig.pal", true, "data\\screens\\gconfig.pal"},
      {"data/screens/sdemo.dat", true, "data/screens/sdemo.dat"},
      {"data/screens/sdemo.pal", false, "data/screens/sdemo.pal"},
      {"data/screens/mainmenu.dat", false, "data\\screens\\mainmenu.dat"},
      {"data/screens/mainmenu.dat", true, "data\\screens\\mainmenu.dat"},
      {"data/screens/mainmenu.pal", false, "data\\screens\\mainmenu.pal"},
      {"intro/scroll.dat", false, "intro\\scroll.dat"},
      {"data/smatitle.dat", false, "data/smatitle.dat"},
      {"data/smatitle.pal", true, "data/smatitle.pal"},
  };
  testing_support::write_file(tmp / "way.txt", way);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.halved ? " halved" : " missing"));
    TempDir d;
    std::string game = copy_main_data(d);
    std::string path = game + "/" + c.file;
    ASSERT_TRUE(fs::exists(path));
    if (c.halved) {
      std::string bytes = read_file(path);
      testing_support::write_file(path, bytes.substr(0, bytes.size() / 2));
    } else {
      fs::remove(path);
    }
    auto r = run_main(main_args(c_drive, {"--script", tmp / "way.txt", "--time-limit", "12"}), game, {}, 60);
    EXPECT_EQ(r.exit_code, 124) << r.out << r.err;
    EXPECT_NE(r.out.find("ERROR: File " + std::string(c.named) + ".\nPress return to continue\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.err.find("platform failure"), std::string::npos) << r.err;
  }
}

TEST_F(MainProgram, ADamagedPointerTableIsReportedAndThePlayGoesOn) {
  // One offset of the pointer sprites points far past their data.
  TempDir d;
  std::string game = copy_main_data(d);
  std::string tab = read_file(game + "/data/pointers.tab");
  ASSERT_GE(tab.size(), 12u);
  ASSERT_NE(tab.substr(0, 3), "RNC");  // small files are stored plain
  tab[3] = char(0x40);
  testing_support::write_file(game + "/data/pointers.tab", tab);
  auto r = run_main(main_args(c_drive, {"--time-limit", "10"}), game, {}, 60);
  EXPECT_EQ(r.exit_code, 124) << r.out << r.err;
  EXPECT_NE(r.out.find("ERROR: File data/pointers.tab.\nPress return to continue\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("platform failure"), std::string::npos) << r.err;
}

}  // namespace
