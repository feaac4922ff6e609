// main's snapshots under a power cut or a kill at every file call of their
// save: the Alt+S snapshot and a recording's start snapshot are two files
// each, and after the restart (whose recovery settles what the cut left) the
// movie folder holds the old pair or the new pair, whole, and nothing beside
// it; a recording's packets go with its pair: the old recording whole beside
// the old pair, the new one (as far as it got) beside the new.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/main_program.h"
#include "tests/support/program_runner.h"

namespace {
namespace fs = std::filesystem;
using testing_support::main_args;
using testing_support::ProgramResult;
using testing_support::read_file;
using testing_support::run_main;
using testing_support::TempDir;
using testing_support::write_file;

using testing_support::MainPlace;

class MainSnapshotCut : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(testing_support::main_data_dir() + "/data/palette.dat")) << "sample data not generated";
    fs::create_directories(home.c);
    fs::copy(testing_support::main_data_dir(), home.game, fs::copy_options::recursive);
    // The sample recording is not these saves': the movie folder starts empty.
    fs::remove_all(home.game + "/MOVIE");
  }

  ProgramResult run(const MainPlace& at, const std::string& script, std::vector<std::string> host) {
    if (!script.empty()) {
      write_file(at.game + "/script.txt", script);
      host.insert(host.end(), {"--script", at.game + "/script.txt"});
    }
    std::vector<std::string> args = main_args(at.c, host);
    args.insert(args.end(), {"--", "-custom", "-level", "0"});
    return run_main(args, at.game);
  }

  // Every file of the movie folder by its name in capitals.
  static std::map<std::string, std::string> movie_files(const MainPlace& at) {
    std::map<std::string, std::string> out;
    std::string dir = testing_support::find_file_nocase(at.game, "movie");
    if (dir.empty()) return out;
    for (const auto& e : fs::directory_iterator(dir)) {
      std::string name = e.path().filename().string();
      for (char& ch : name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      out[name] = read_file(e.path().string());
    }
    return out;
  }

  struct Outcome {
    ProgramResult cut, restart;
    std::map<std::string, std::string> files;
  };

  // `script` run in copies of `home`, struck by `strike` (--power-cut or
  // --kill-at) before each file call in turn, four at a time, until a run
  // gets through; each followed by a start that only recovers.
  std::vector<Outcome> strike_each_call(const std::string& strike, const std::string& script) {
    return testing_support::for_each_file_call(
        4, 800,
        [&](int call) {
          const std::string name = strike.substr(2) + std::to_string(call);
          MainPlace at{tmp / ("game" + name), tmp / ("c" + name)};
          fs::copy(home.game, at.game, fs::copy_options::recursive);
          fs::copy(home.c, at.c, fs::copy_options::recursive);
          Outcome o;
          o.cut = run(at, script, {strike, std::to_string(call)});
          o.restart = run(at, "", {"--time-limit", "0.01"});
          o.files = movie_files(at);
          std::error_code ec;
          fs::remove_all(at.game, ec);
          fs::remove_all(at.c, ec);
          return o;
        },
        [](const Outcome& o) { return o.cut.exit_code == 0; });
  }

  // Saves a first pair of `number` with `first`, then cuts the power before
  // each file call of `second` in turn until a run gets through; a start that
  // only recovers follows each. Every start finds the old pair or the new
  // one, and in the folder only the pair and `others`. With `recording`, the
  // recording of `number` goes with its pair: the old one whole beside the
  // old pair, beside the new pair the start of the new one.
  void expect_old_or_new_pair(const std::string& first, const std::string& second, const std::string& number,
                              const std::set<std::string>& others, bool recording = false) {
    const std::string gam = "GAM" + number + ".DAT", map = "MAP" + number + ".DAT", mvi = "MVI" + number + ".DAT";
    ProgramResult r = run(home, first, {});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::map<std::string, std::string> before = movie_files(home);
    ASSERT_EQ(before.count(gam), 1u);
    ASSERT_EQ(before.at(gam).size(), 232707u);
    ASSERT_EQ(before.at(map).size(), 398018u);
    if (recording) {
      ASSERT_GT(before.at(mvi).size(), 100u);
    }
    std::set<std::string> want = others;
    want.insert({gam, map});

    std::vector<Outcome> after = strike_each_call("--power-cut", second);
    ASSERT_EQ(after.back().cut.exit_code, 0) << "a save of so many file calls";
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].cut.exit_code, i + 1 < after.size() ? 137 : 0) << "cut " << i + 1 << ": " << after[i].cut.err;
      EXPECT_EQ(after[i].restart.exit_code, 124) << after[i].restart.err;
      std::set<std::string> names;
      for (const auto& [name, bytes] : after[i].files) names.insert(name);
      EXPECT_EQ(names, want) << "cut " << i + 1;
    }
    // A run that got through saved the new pair.
    const std::map<std::string, std::string>* last = &after.back().files;
    ASSERT_TRUE(last->count(gam) && last->count(map));
    ASSERT_NE(last->at(gam), before.at(gam));
    ASSERT_NE(last->at(map), before.at(map));
    std::set<std::string> outcomes;
    for (size_t i = 0; i < after.size(); ++i) {
      auto at = [&](const std::string& name) { return after[i].files.count(name) ? after[i].files.at(name) : "-"; };
      bool is_old = at(gam) == before.at(gam) && at(map) == before.at(map);
      bool is_new = at(gam) == last->at(gam) && at(map) == last->at(map);
      EXPECT_TRUE(is_old || is_new) << "cut " << i + 1 << ": world " << (at(gam) == before.at(gam) ? "old" : "not old")
                                    << ", map " << (at(map) == before.at(map) ? "old" : "not old");
      if (recording) {
        const std::string packets = at(mvi);
        if (is_old) {
          EXPECT_EQ(packets, before.at(mvi)) << "cut " << i + 1 << ": the old recording, " << packets.size() << " bytes";
        }
        if (is_new) {
          EXPECT_TRUE(last->at(mvi).starts_with(packets)) << "cut " << i + 1 << ": the new recording";
        }
      }
      outcomes.insert(is_new ? "new" : "old");
    }
    EXPECT_GT(after.size(), 8u);
    EXPECT_EQ(outcomes, (std::set<std::string>{"old", "new"}));
  }

  TempDir tmp;
  MainPlace home{tmp / "game", tmp / "c"};
};

// Alt+S saves snapshot 10000 over the one saved before.
TEST_F(MainSnapshotCut, APowerCutAtAnyCallOfAnAltSSaveLeavesTheOldPairOrTheNew) {
  expect_old_or_new_pair("at 0.5 key LeftAlt+s\nat 0.6 quit\n", "at 1.0 key LeftAlt+s\nat 1.1 quit\n", "10000", {});
}

// Alt+R starts recording 0 with its snapshot, over an older recording.
TEST_F(MainSnapshotCut, APowerCutAtAnyCallOfARecordingsSnapshotLeavesTheOldPairOrTheNew) {
  expect_old_or_new_pair("at 0.5 key LeftAlt+r\nat 0.7 mouse 230 80 none\nat 4 quit\n",
                         "at 1.0 key LeftAlt+r\nat 1.1 quit\n", "00000", {"MVI00000.DAT"}, true);
}


// Real kills: main saving snapshot 10000 twice over dies by SIGKILL
// just before one of its file calls, each call in turn, with the files
// holding all it wrote before. After the restart the folder holds nothing
// but one save's pair whole, world and map of the same save (or, killed
// before the first save's commit, nothing): the save before the one the kill
// came in up to its commit, that save from there on.
TEST_F(MainSnapshotCut, AKillAtAnyMomentOfTheSavesLeavesOneSaveWhole) {
  constexpr int kSaves = 2;  // the first into an empty folder, the second over it
  auto script = [](int saves) {
    std::string s;
    for (int k = 0; k < saves; ++k) s += "at " + std::to_string(0.5 + 0.25 * k) + " key LeftAlt+s\n";
    return s + "at " + std::to_string(1.5 + 0.25 * (saves - 1)) + " quit\n";
  };
  // The folder before the saves, then the pair each save leaves: the game
  // plays the same way every run.
  std::vector<std::map<std::string, std::string>> pairs{movie_files(home)};
  ASSERT_TRUE(pairs[0].empty());
  for (int saves = 1; saves <= kSaves; ++saves) {
    MainPlace at{tmp / ("ref" + std::to_string(saves)), tmp / ("refc" + std::to_string(saves))};
    fs::copy(home.game, at.game, fs::copy_options::recursive);
    fs::create_directories(at.c);
    ProgramResult r = run(at, script(saves), {});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    pairs.push_back(movie_files(at));
    ASSERT_EQ(pairs.back().size(), 2u);
    ASSERT_NE(pairs.back(), pairs[size_t(saves - 1)]) << "each save differs from the one before";
  }

  std::vector<Outcome> kills = strike_each_call("--kill-at", script(kSaves));
  ASSERT_EQ(kills.back().cut.exit_code, 0) << "saves of so many file calls: " << kills.back().cut.err;
  std::vector<int> found;
  for (size_t i = 0; i < kills.size(); ++i) {
    EXPECT_TRUE(i + 1 == kills.size() || kills[i].cut.killed) << "kill " << i + 1 << ": " << kills[i].cut.err;
    EXPECT_EQ(kills[i].restart.exit_code, 124) << kills[i].restart.err;
    int which = -1;
    for (size_t j = 0; j < pairs.size(); ++j)
      if (kills[i].files == pairs[j]) which = int(j);
    EXPECT_GE(which, 0) << "kill " << i + 1 << " left " << kills[i].files.size() << " files, not one save's pair";
    found.push_back(which);
  }
  // Each save's pair in turn, from the first call to the whole run's end.
  EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
  EXPECT_EQ(found.front(), 0);
  EXPECT_EQ(found.back(), kSaves);
  EXPECT_EQ(std::set<int>(found.begin(), found.end()).size(), pairs.size()) << "every save's pair found";
}

}  // namespace
