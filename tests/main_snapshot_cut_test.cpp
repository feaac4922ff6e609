// main's snapshots under a power cut at every file call of their save: the
// Alt+S snapshot and a recording's start snapshot are two files each, and
// after the restart (whose recovery settles what the cut left) the movie
// folder holds the old pair or the new pair, whole, and nothing beside it; a
// recording's packets go with its pair: the old recording whole beside the
// old pair, the new one (as far as it got) beside the new.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <chrono>
#include <future>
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

// A copy of the game's folder and drive C: of its own, for one run at a time.
struct Place {
  std::string game, c;
};

class MainSnapshotCut : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(testing_support::main_data_dir() + "/data/palette.dat")) << "sample data not generated";
    fs::create_directories(home.c);
    fs::copy(testing_support::main_data_dir(), home.game, fs::copy_options::recursive);
    // The sample recording is not these saves': the movie folder starts empty.
    fs::remove_all(home.game + "/MOVIE");
  }

  ProgramResult run(const Place& at, const std::string& script, std::vector<std::string> host) {
    if (!script.empty()) {
      write_file(at.game + "/script.txt", script);
      host.insert(host.end(), {"--script", at.game + "/script.txt"});
    }
    std::vector<std::string> args = main_args(at.c, host);
    args.insert(args.end(), {"--", "-custom", "-level", "0"});
    return run_main(args, at.game);
  }

  // Every file of the movie folder by its name in capitals.
  static std::map<std::string, std::string> movie_files(const Place& at) {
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

  // A copy of `home` as it stands cut before file call `cut` of `script`,
  // then started again once, which only recovers.
  Outcome cut_and_restart(int cut, const std::string& script) {
    Place at{tmp / ("game" + std::to_string(cut)), tmp / ("c" + std::to_string(cut))};
    fs::copy(home.game, at.game, fs::copy_options::recursive);
    fs::copy(home.c, at.c, fs::copy_options::recursive);
    Outcome o;
    o.cut = run(at, script, {"--power-cut", std::to_string(cut)});
    o.restart = run(at, "", {"--time-limit", "0.01"});
    o.files = movie_files(at);
    std::error_code ec;
    fs::remove_all(at.game, ec);
    fs::remove_all(at.c, ec);
    return o;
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

    // The runs of a few cuts at once, each in its own copy.
    constexpr int kAtOnce = 4;
    std::vector<Outcome> after;
    bool finished = false;
    while (!finished) {
      ASSERT_LT(after.size(), 400u);
      std::vector<std::future<Outcome>> runs;
      for (int k = 1; k <= kAtOnce; ++k) {
        int cut = int(after.size()) + k;
        runs.push_back(std::async(std::launch::async, [this, cut, &second] { return cut_and_restart(cut, second); }));
      }
      for (auto& f : runs) {
        after.push_back(f.get());
        const Outcome& o = after.back();
        int cut = int(after.size());
        if (o.cut.exit_code == 0) finished = true;
        else EXPECT_EQ(o.cut.exit_code, 137) << "cut " << cut << ": " << o.cut.err;
        EXPECT_EQ(o.restart.exit_code, 124) << o.restart.err;
        std::set<std::string> names;
        for (const auto& [name, bytes] : o.files) names.insert(name);
        EXPECT_EQ(names, want) << "cut " << cut;
      }
    }
    // A run that got through saved the new pair.
    const std::map<std::string, std::string>* last = nullptr;
    for (const Outcome& o : after)
      if (o.cut.exit_code == 0) last = &o.files;
    ASSERT_TRUE(last && last->count(gam) && last->count(map));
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
  Place home{tmp / "game", tmp / "c"};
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


// Real kills: main saving snapshot 10000 four times over is killed with
// SIGKILL at moments spread over its saves (while a save's own files are on
// the disk). After the restart the folder holds nothing but one save's pair
// whole, world and map of the same save (or, killed in the first, nothing).
TEST_F(MainSnapshotCut, AKillAtAnyMomentOfTheSavesLeavesOneSaveWhole) {
  constexpr int kSaves = 4;
  auto script = [](int saves) {
    std::string s;
    for (int k = 0; k < saves; ++k) s += "at " + std::to_string(0.5 + 0.25 * k) + " key LeftAlt+s\n";
    return s + "at " + std::to_string(1.5 + 0.25 * (saves - 1)) + " quit\n";
  };
  // The pair each save leaves: the game plays the same way every run.
  std::vector<std::map<std::string, std::string>> pairs;
  for (int saves = 1; saves <= kSaves; ++saves) {
    Place at{tmp / ("ref" + std::to_string(saves)), tmp / ("refc" + std::to_string(saves))};
    fs::copy(home.game, at.game, fs::copy_options::recursive);
    fs::create_directories(at.c);
    ProgramResult r = run(at, script(saves), {});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    pairs.push_back(movie_files(at));
    ASSERT_EQ(pairs.back().size(), 2u);
    if (saves > 1) {
      ASSERT_NE(pairs.back(), pairs[size_t(saves - 2)]) << "each save differs from the one before";
    }
  }

  // Kill k comes during save k % kSaves + 1, (k / kSaves) x 400 us after its
  // first file appeared.
  auto kill_during_a_save = [&](int k) {
    Place at{tmp / ("kill" + std::to_string(k)), tmp / ("killc" + std::to_string(k))};
    fs::copy(home.game, at.game, fs::copy_options::recursive);
    fs::create_directories(at.c);
    write_file(at.game + "/script.txt", script(kSaves));
    std::vector<std::string> args = main_args(at.c, {"--script", at.game + "/script.txt"});
    args.insert(args.end(), {"--", "-custom", "-level", "0"});
    // A save is on when the movie folder holds a file other than a pair's.
    auto saving = [&at] {
      std::string dir = testing_support::find_file_nocase(at.game, "movie");
      for (const std::string& name : testing_support::names_in_capitals(dir))
        if (name.size() < 4 || name.substr(name.size() - 4) != ".DAT") return true;
      return false;
    };
    ProgramResult cut = testing_support::run_program_killed_when(
        "main", args, at.game,
        testing_support::when_busy_the_nth_time(k % kSaves + 1, std::chrono::microseconds(400 * (k / kSaves)), saving),
        60);
    Outcome o;
    o.restart = run(at, "", {"--time-limit", "0.01"});
    o.cut.exit_code = cut.killed ? 137 : 0;
    o.files = movie_files(at);
    std::error_code ec;
    fs::remove_all(at.game, ec);
    fs::remove_all(at.c, ec);
    return o;
  };
  constexpr int kKills = 24, kAtOnce = 4;
  std::set<int> outcomes;
  int killed = 0;
  for (int first = 0; first < kKills; first += kAtOnce) {
    std::vector<std::future<Outcome>> runs;
    for (int k = first; k < first + kAtOnce; ++k) runs.push_back(std::async(std::launch::async, kill_during_a_save, k));
    for (int k = first; k < first + kAtOnce; ++k) {
      Outcome o = runs[size_t(k - first)].get();
      killed += o.cut.exit_code == 137;
      EXPECT_EQ(o.restart.exit_code, 124) << o.restart.err;
      int which = -1;
      for (size_t j = 0; j < pairs.size(); ++j)
        if (o.files == pairs[j]) which = int(j);
      if (o.files.empty() && k % kSaves == 0) which = int(pairs.size());  // killed in the first save: none yet
      EXPECT_GE(which, 0) << "kill " << k << " left " << o.files.size() << " files, not one save's pair";
      outcomes.insert(which);
    }
  }
  // A save too quick for the watch to see it is not killed in: enough are.
  EXPECT_GE(killed, kKills / 4) << "the kills came during the saves";
  EXPECT_GE(outcomes.size(), 3u) << "old and new pairs both seen";
}

}  // namespace
