// What main writes to the disk and reads back, as a player finds it: the
// sound set-up's two files under a power cut at every file call and under
// kills, always both old or both new; a recording whose snapshot is damaged
// hands back to the menu; a save the disk refuses says so and keeps the old
// slot; the save question's no keeps the old slot to the byte; the names
// typed for a save read on the parchment.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "flight/frontend/save_slots.h"
#include "tests/support/golden.h"
#include "tests/support/main_program.h"
#include "tests/support/program_runner.h"

namespace {
namespace fs = std::filesystem;
using testing_support::main_args;
using testing_support::on_disk;
using testing_support::ProgramResult;
using testing_support::read_file;
using testing_support::run_main;
using testing_support::TempDir;
using testing_support::write_file;

const char kClosingLine[] = "Fly safely.\n";

// Declared one by one, not brought in whole: in a unity batch another file's
// local click() or at() would otherwise hide them.
using testing_support::main_screen::kFinish;
using testing_support::main_screen::kSaveLabel;
using testing_support::main_screen::kLoadLabel;
using testing_support::main_screen::kSlot2;
using testing_support::main_screen::kParked;
using testing_support::main_screen::kDismiss;
using testing_support::main_screen::kYes;
using testing_support::main_screen::kNo;
using testing_support::main_screen::kNameItem;
using testing_support::main_screen::at;
using testing_support::main_screen::click;
using testing_support::main_screen::point;
using testing_support::main_screen::quit;
using testing_support::main_screen::row;
using testing_support::main_screen::shot;
using testing_support::MainPlace;

// Past the set-up (left as it is) and the demonstration information, to the menu.
std::string to_menu() { return "at 2 key Escape\n" + click(3, kDismiss); }

class MainSavedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(testing_support::main_data_dir() + "/data/screens/mainmenu.dat"))
        << "sample data not generated";
    fs::copy(testing_support::main_data_dir(), home.game, fs::copy_options::recursive);
    fs::create_directories(home.c);
  }

  ProgramResult run(const MainPlace& where, const std::string& script, std::vector<std::string> host = {},
                    const std::vector<std::string>& program = {}) {
    if (!script.empty()) {
      static std::atomic<int> n = 0;
      const std::string file = where.game + "/script" + std::to_string(n++) + ".txt";
      write_file(file, script);
      host.insert(host.end(), {"--script", file});
    }
    std::vector<std::string> args = main_args(where.c, host);
    if (std::find(args.begin(), args.end(), "--time-limit") == args.end()) args.insert(args.end(), {"--time-limit", "300"});
    args.push_back("--");
    args.insert(args.end(), program.begin(), program.end());
    return run_main(args, where.game, {}, 300);
  }

  // A copy of `home` as it stands now.
  MainPlace copy_of_home(const std::string& name) {
    MainPlace p{tmp / ("game_" + name), tmp / ("c_" + name)};
    fs::copy(home.game, p.game, fs::copy_options::recursive);
    fs::copy(home.c, p.c, fs::copy_options::recursive);
    return p;
  }

  static void remove(const MainPlace& p) {
    std::error_code ec;
    fs::remove_all(p.game, ec);
    fs::remove_all(p.c, ec);
  }

  // Every file of the game directory on drive C:, by its name in capitals.
  static std::map<std::string, std::string> game_dir_files(const MainPlace& p) {
    std::map<std::string, std::string> out;
    const std::string dir = on_disk(p.c, {"vorlan.cd"});
    for (const std::string& name : testing_support::names_in_capitals(dir))
      if (fs::is_regular_file(dir + "/" + name)) out[name] = read_file(dir + "/" + name);
    return out;
  }

  struct Struck {
    ProgramResult run;
    int restart = 0;
    std::map<std::string, std::string> files;  // the game directory's after the restart
  };
  // `script` run in copies of `home`, struck by `strike` (--power-cut or
  // --kill-at) before each file call in turn, four at a time, until a run
  // gets through; each followed by a start that only settles what it left.
  std::vector<Struck> strike_each_call(const std::string& strike, const std::string& script) {
    return testing_support::for_each_file_call(
        4, 400,
        [&](int call) {
          MainPlace p = copy_of_home(strike.substr(2) + std::to_string(call));
          Struck o;
          o.run = run(p, script, {strike, std::to_string(call)});
          o.restart = run(p, "", {"--time-limit", "2"}).exit_code;
          o.files = game_dir_files(p);
          remove(p);
          return o;
        },
        [](const Struck& o) { return o.run.exit_code == 0; });
  }

  void expect_shot(const MainPlace& p, const std::string& name) {
    testing_support::expect_screenshot_golden(p.game, "main", name, "saved_files_" + name);
  }

  TempDir tmp;
  MainPlace home{tmp / "game", tmp / "c"};
};

// --- the sound set-up's pair ------------------------------------------------------------------

// From the summary of an earlier set-up, the wizard again: no sound, General
// midi, MIDI port 330, yes; then the finish button.
std::string second_setup(double from) {
  return point(from, kParked) + click(from + 0.5, "80 70") + row(from + 1, 0) + row(from + 1.5, 9) +
         row(from + 2, 1) + row(from + 2.5, 0) + click(from + 3, kFinish);
}
// A first run's wizard: Soundblaster 16, Adlib fm, 220, 5, 1, yes.
std::string first_setup() {
  return point(1.5, kParked) + row(2, 3) + row(2.5, 1) + row(3, 0) + row(3.5, 2) + row(4, 1) + row(4.5, 0) +
         click(5, kFinish);
}

struct SetupPair {
  std::string inf, dat;
  bool operator==(const SetupPair&) const = default;
};

SetupPair setup_pair(const std::map<std::string, std::string>& files) {
  auto get = [&](const char* name) { return files.count(name) ? files.at(name) : "<missing>"; };
  return {get("SNDSETUP.INF"), get("SNDSETUP.DAT")};
}

// The power fails before each file call of a second set-up in turn; a start
// that only settles what the cut left follows. Every start finds the first
// set-up's two files or the second's, never one of each, and nothing beside
// them.
TEST_F(MainSavedFiles, TheSoundSetUpsTwoFilesSurviveAPowerCutAtEveryCallTogether) {
  ProgramResult first = run(home, first_setup() + click(6, kDismiss) + quit(8));
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const std::map<std::string, std::string> before_files = game_dir_files(home);
  const SetupPair before = setup_pair(before_files);
  ASSERT_EQ(before.inf, "SOUNDFX = SB16 220 5 1\r\nMUSIC = ADLIB 388 0 0 \r\n");
  ASSERT_EQ(before.dat.size(), 208u);
  std::set<std::string> names;
  for (const auto& [name, bytes] : before_files) names.insert(name);

  std::vector<Struck> after = strike_each_call("--power-cut", second_setup(1.5) + click(6, kDismiss) + quit(8));
  ASSERT_EQ(after.back().run.exit_code, 0) << "a set-up of so many file calls";
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].run.exit_code, i + 1 < after.size() ? 137 : 0) << "cut " << i + 1;
    EXPECT_EQ(after[i].restart, 124) << "cut " << i + 1;
  }
  const SetupPair now = setup_pair(after.back().files);
  // The port, interrupt and DMA of the first set-up stay chosen.
  ASSERT_EQ(now.inf, "SOUNDFX = NONE 220 5 1\r\nMUSIC = GENERAL 330 0 0 \r\n");
  std::set<std::string> outcomes;
  for (size_t i = 0; i < after.size(); ++i) {
    const SetupPair got = setup_pair(after[i].files);
    EXPECT_TRUE(got == before || got == now) << "cut " << i + 1 << ": the .inf is " << (got.inf == before.inf ? "old" : "not old")
                                             << ", the .dat " << (got.dat == before.dat ? "old" : "not old");
    outcomes.insert(got == now ? "new" : "old");
    std::set<std::string> left;
    for (const auto& [name, bytes] : after[i].files) left.insert(name);
    EXPECT_EQ(left, names) << "cut " << i + 1;
  }
  EXPECT_GT(after.size(), 8u);
  EXPECT_EQ(outcomes, (std::set<std::string>{"old", "new"}));
}

// A second set-up whose pair cannot be saved (a file read-only, a named pipe
// or a link out of the drive in a file's place, the disk write-protected):
// after "yes" the summary shows the pair still in force with "Not saved!"
// where the prompts stand, the pair stays as it was, and the next start's
// summary shows it.
TEST_F(MainSavedFiles, ASoundSetUpThatCannotBeSavedSaysSoAndKeepsTheOldPair) {
  ProgramResult first = run(home, first_setup() + click(6, kDismiss) + quit(8));
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const SetupPair old_pair = setup_pair(game_dir_files(home));
  struct Case {
    const char* what;
    const char* file;  // the file blocked, in the game directory
    std::string before;
  } cases[] = {
      {"read-only", "SNDSETUP.INF", ""},
      {"pipe", "SNDSETUP.DAT", ""},
      {"link", "sndsetup.inf", ""},
      {"write-protected", "", at(1.2) + "protect C on\n"},
  };
  const std::string target = tmp / "elsewhere.inf";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MainPlace p = copy_of_home(c.what);
    const std::string dir = on_disk(p.c, {"vorlan.cd"});
    const std::string what = c.what;
    const std::string blocked = dir + "/" + c.file;
    if (what == "read-only") {
      fs::permissions(blocked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    } else if (what == "pipe") {
      fs::remove(blocked);
      ASSERT_EQ(mkfifo(blocked.c_str(), 0666), 0);
    } else if (what == "link") {
      fs::rename(dir + "/SNDSETUP.INF", target);
      fs::create_symlink(target, blocked);
    }
    // The wizard again, "yes" at 4, the summary seen at 4.5, then finished.
    // A pipe or a link leaves the pair half there for the start, which then
    // opens the wizard at its first step: the first run's choices, "yes" at
    // 4.5, and a summary of what the start-up finds, with the word.
    const bool half = what == "pipe" || what == "link";
    const std::string picture = half ? "setup_not_saved_blocked" : "setup_not_saved";
    std::string script = half ? point(1.5, kParked) + row(2, 3) + row(2.5, 1) + row(3, 0) + row(3.5, 2) + row(4, 1) +
                                    row(4.5, 0) + point(4.8, kParked) + shot(5, picture) + click(5.5, kFinish) +
                                    click(6.5, kDismiss) + quit(8.5)
                              : c.before + point(1.5, kParked) + click(2, "80 70") + row(2.5, 0) + row(3, 9) +
                                    row(3.5, 1) + row(4, 0) + point(4.3, kParked) + shot(4.5, picture) +
                                    click(5, kFinish) + click(6, kDismiss) + quit(8);
    ProgramResult r = run(p, script);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    expect_shot(p, picture);
    const std::map<std::string, std::string> files = game_dir_files(p);
    if (what == "pipe") {
      EXPECT_TRUE(fs::is_fifo(blocked));
      EXPECT_EQ(setup_pair(files).inf, old_pair.inf);
    } else if (what == "link") {
      EXPECT_TRUE(fs::is_symlink(blocked));
      EXPECT_EQ(fs::read_symlink(blocked), target);
      EXPECT_EQ(read_file(target), old_pair.inf);
      EXPECT_EQ(setup_pair(files).dat, old_pair.dat);
      int named = 0;
      for (const auto& e : fs::directory_iterator(dir)) named += strcasecmp(e.path().filename().c_str(), c.file) == 0;
      EXPECT_EQ(named, 1) << "a second entry of its name";
    } else {
      EXPECT_TRUE(setup_pair(files) == old_pair);
    }
    std::set<std::string> left;
    for (const std::string& name : testing_support::names_in_capitals(dir))
      if (name.starts_with("SNDSETUP.") && name != "SNDSETUP.INF" && name != "SNDSETUP.DAT") left.insert(name);
    EXPECT_TRUE(left.empty()) << *left.begin() << " left";
    remove(p);
  }
}

// Real kills: main making four set-ups in turn dies by SIGKILL just before
// one of its file calls, each call in turn, with the files holding all it
// wrote before. After the restart the two files are those of one set-up,
// whole: those before the set-up the kill came in up to its commit, its own
// from there on.
TEST_F(MainSavedFiles, AKillAtAnyMomentOfTheSetUpsLeavesOneSetUpsFilesWhole) {
  ProgramResult first = run(home, first_setup() + click(6, kDismiss) + quit(8));
  ASSERT_EQ(first.exit_code, 0) << first.err;
  // Each set-up a different card, the pointer set down between them.
  constexpr int kSetUps = 4;
  const int cards[kSetUps] = {1, 2, 3, 10};  // Soundblaster, pro, 16, compatible
  auto script = [&](int setups) {
    std::string s = point(1.5, kParked);
    for (int k = 0; k < setups; ++k) {
      const double t = 2 + 4 * k;
      s += click(t, "80 70") + row(t + 0.5, cards[k]) + row(t + 1, 0) + row(t + 1.5, k % 2) + row(t + 2, 2) +
           row(t + 2.5, 1) + row(t + 3, 0) + point(t + 3.5, kParked);
    }
    return s + click(2 + 4 * setups, kFinish) + click(3 + 4 * setups, kDismiss) + quit(5 + 4 * setups);
  };
  // The files as they stand before the set-ups, then after each.
  std::vector<SetupPair> pairs{setup_pair(game_dir_files(home))};
  for (int setups = 1; setups <= kSetUps; ++setups) {
    MainPlace p = copy_of_home("ref" + std::to_string(setups));
    ProgramResult r = run(p, script(setups));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    pairs.push_back(setup_pair(game_dir_files(p)));
    ASSERT_FALSE(pairs.back() == pairs[size_t(setups - 1)]) << "each set-up differs from the one before";
    remove(p);
  }

  std::vector<Struck> kills = strike_each_call("--kill-at", script(kSetUps));
  ASSERT_EQ(kills.back().run.exit_code, 0) << "set-ups of so many file calls: " << kills.back().run.err;
  std::vector<int> found;
  for (size_t i = 0; i < kills.size(); ++i) {
    EXPECT_TRUE(i + 1 == kills.size() || kills[i].run.killed) << "kill " << i + 1 << ": " << kills[i].run.err;
    EXPECT_EQ(kills[i].restart, 124) << "kill " << i + 1;
    const SetupPair got = setup_pair(kills[i].files);
    int which = -1;
    for (size_t j = 0; j < pairs.size(); ++j)
      if (got == pairs[j]) which = int(j);
    EXPECT_GE(which, 0) << "kill " << i + 1 << " left the files of no one set-up";
    found.push_back(which);
  }
  // Each set-up's files in turn, from the first call to the whole run's end.
  EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
  EXPECT_EQ(found.front(), 0);
  EXPECT_EQ(found.back(), kSetUps);
  EXPECT_EQ(std::set<int>(found.begin(), found.end()).size(), pairs.size()) << "every set-up's files found";
}

// --- a recording that cannot be played ---------------------------------------------------------

// Recording 0 from a short flight, then its world or its map snapshot
// damaged one way at a time, or its packets carrying a stop command. The
// menu left alone comes to its replay: the recording cannot be played, or
// ends at the stop, and the menu is back, where the quit item answered yes
// ends the run.
TEST_F(MainSavedFiles, ARecordingWhoseSnapshotIsDamagedHandsBackToTheMenu) {
  ProgramResult rec = run(home, "at 1 mouse 160 100 none\nat 1.5 key LeftAlt+r\nat 2 mouse 230 80 none\n"
                                "at 4 mouse 100 130 none\nat 6 key LeftShift+q\n",
                          {}, {"-custom", "-level", "0"});
  ASSERT_EQ(rec.exit_code, 0) << rec.err;
  ASSERT_GT(read_file(on_disk(home.game, {"movie", "mvi00000.dat"})).size(), 50u);
  struct Damage {
    const char* what;
    std::string (*apply)(const std::string&);
  };
  const Damage damages[] = {
      {"emptied", [](const std::string&) { return std::string(); }},
      {"cut to half", [](const std::string& b) { return b.substr(0, b.size() / 2); }},
      {"bytes flipped", [](const std::string& b) {
         std::string out = b;
         for (size_t i = 7; i < out.size(); i += out.size() / 40 + 1) out[i] = char(~out[i]);
         return out;
       }},
      {"random bytes", [](const std::string& b) {
         std::string out(b.size(), 0);
         uint32_t seed = 12345;
         for (char& ch : out) ch = char((seed = seed * 1103515245 + 12345) >> 16);
         return out;
       }},
      {"lengthened", [](const std::string& b) { return b + std::string(4000, '\x5a'); }},
  };
  // The fifth packet's command: stop recording (14).
  const Damage stop_command = {"a stop command in its packets", [](const std::string& b) {
                                 std::string out = b;
                                 if (out.size() >= 50) out[40] = 14;
                                 return out;
                               }};
  struct Case {
    std::string file;
    const Damage* damage;
  };
  std::vector<Case> cases;
  for (const char* file : {"gam00000.dat", "map00000.dat"})
    for (const Damage& d : damages) cases.push_back({file, &d});
  cases.push_back({"mvi00000.dat", &stop_command});
  auto run_case = [&](size_t i) {
    const Case& c = cases[i];
    MainPlace p = copy_of_home("rec" + std::to_string(i));
    const std::string path = on_disk(p.game, {"movie", c.file});
    write_file(path, c.damage->apply(read_file(path)));
    // The replay is the third step of the idle menu, 40 s apart.
    ProgramResult r = run(p, to_menu() + quit(165), {"--time-limit", "200"}, {"-level", "0"});
    remove(p);
    return r;
  };
  for (size_t first = 0; first < cases.size(); first += 4) {
    std::vector<std::future<ProgramResult>> runs;
    for (size_t i = first; i < std::min(first + 4, cases.size()); ++i) runs.push_back(std::async(std::launch::async, run_case, i));
    for (size_t i = first; i < std::min(first + 4, cases.size()); ++i) {
      ProgramResult r = runs[i - first].get();
      const std::string why = cases[i].file + " " + cases[i].damage->what;
      EXPECT_EQ(r.exit_code, 0) << why << ": " << r.err;
      EXPECT_TRUE(r.out.ends_with(kClosingLine)) << why << ": " << r.out;
    }
  }
}

// --- saves the player asks for ---------------------------------------------------------------

// A slot file as other versions of the game left them: the version 4 and the name.
std::string old_slot_header(const char* name) {
  std::string b(24, '\0');
  b[0] = 4;
  std::memcpy(b.data() + 4, name, std::strlen(name));
  return b;
}

// Slot 2 holds an old game; the save question over it is answered. No keeps
// the slot to the byte (and the old game, of a layout this program does not
// load, says so when loaded); yes replaces it with this game.
TEST_F(MainSavedFiles, TheSaveQuestionsNoKeepsTheOldSlotAndYesReplacesIt) {
  ProgramResult first = run(home, to_menu() + quit(5));
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const std::string old_slot = old_slot_header("Old game");
  struct Case {
    const char* answer;
    std::string after;  // what follows the answer
    bool replaced;
  } cases[] = {
      {kNo, click(8.5, kLoadLabel) + click(9.5, kSlot2) + shot(11, "load_refused") + at(11.5) + "key Return\n", false},
      {kYes, "", true},
  };
  for (const Case& c : cases) {
    const bool yes = std::string(c.answer) == kYes;
    SCOPED_TRACE(yes ? "yes" : "no");
    MainPlace p = copy_of_home(yes ? "yes" : "no");
    const std::string slot = on_disk(p.c, {"vorlan.cd", "save"}) + "/VORLAN01.GAM";
    write_file(slot, old_slot);
    std::string script = to_menu() + click(4, kSaveLabel) + click(5, kSlot2) + point(5.5, kParked) +
                         shot(6.5, "save_prompt") + click(7, c.answer) + c.after + quit(13);
    ProgramResult r = run(p, script, {}, {"-level", "2"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string now = read_file(slot);
    if (c.replaced) {
      ASSERT_EQ(now.size(), sizeof(flight::SaveSlotFile));
      EXPECT_STREQ(now.c_str() + 4, "Level 2");
    } else {
      EXPECT_EQ(now, old_slot);
      expect_shot(p, "load_refused");
    }
    expect_shot(p, "save_prompt");
    EXPECT_EQ(testing_support::names_in_capitals(fs::path(slot).parent_path()), std::set<std::string>{"VORLAN01.GAM"});
    remove(p);
  }
}

// A name typed in the name dialog, on the parchment, then its short name;
// the game saved under it. Both fields type in the scroll's dark ink, and
// the load list shows the saved game by the name typed.
TEST_F(MainSavedFiles, TheNamesTypedReadOnTheParchmentAndNameTheSavedGame) {
  const char kNameItem[] = "60 142";
  std::string script = to_menu() + click(4, kNameItem) + point(4.5, kParked) + "at 5 type \"Morgana le Fay\"\n" +
                       shot(6.5, "name_typed") + "at 7 key Return\nat 7.5 type \"Morgana\"\n" +
                       shot(8.5, "short_name_typed") + "at 9 key Return\n" + click(10, kSaveLabel) +
                       click(11, kSlot2) + click(12.5, kYes) + click(14, kLoadLabel) + point(14.5, kParked) +
                       shot(15.5, "load_list_named") + click(16, kParked) + quit(17.5);
  ProgramResult r = run(home, script, {}, {"-level", "2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* name : {"name_typed", "short_name_typed", "load_list_named"}) expect_shot(home, name);
  const std::string slot = read_file(on_disk(home.c, {"vorlan.cd", "save", "vorlan01.gam"}));
  ASSERT_EQ(slot.size(), sizeof(flight::SaveSlotFile));
  EXPECT_STREQ(slot.c_str() + 4, "Morgana le Fay");
}

// The disk refuses the save: write-protected while the menu runs, or a
// read-only medium from the start, or a named pipe stands in the slot's
// place (listed as no game, and never waited on). The player is told, the
// old slot (or the pipe) stays whole and alone, and the menu goes on.
TEST_F(MainSavedFiles, ASaveTheDiskRefusesSaysSoAndKeepsTheOldSlot) {
  ProgramResult first = run(home, to_menu() + quit(5));
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const std::string old_slot = old_slot_header("Old game");
  write_file(on_disk(home.c, {"vorlan.cd", "save"}) + "/VORLAN01.GAM", old_slot);
  struct Case {
    const char* what;
    std::string before;              // script lines before the save
    std::vector<std::string> host;   // host options
  } cases[] = {
      {"write-protected", at(3.5) + "protect C on\n", {}},
      {"read-only", "", {"--drive", "C=" + (tmp / "c_read-only") + ":ro"}},
      {"pipe", "", {}},
      // A link out of the drive, which DOS does not see, in DOS's case or another.
      {"link", "", {}},
      {"link in small letters", "", {}},
  };
  const std::string target = tmp / "elsewhere.gam";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MainPlace p = copy_of_home(c.what);
    const bool link = std::string(c.what).starts_with("link");
    const bool pipe = std::string(c.what) == "pipe" || link;  // the slot cannot be read: "--"
    const std::string save_dir = on_disk(p.c, {"vorlan.cd", "save"});
    const std::string slot = save_dir + (c.what == std::string("link in small letters") ? "/vorlan01.gam" : "/VORLAN01.GAM");
    if (link) {
      fs::remove(save_dir + "/VORLAN01.GAM");
      write_file(target, old_slot);
      fs::create_symlink(target, slot);
    } else if (pipe) {
      fs::remove(slot);
      ASSERT_EQ(mkfifo(slot.c_str(), 0666), 0);
    }
    std::string script = to_menu() + c.before + click(4, kSaveLabel) + click(5, kSlot2) + click(6.5, kYes) +
                         point(7, kParked) + shot(8.5, pipe ? "save_refused_pipe" : "save_refused") +
                         click(9, kDismiss) + quit(10.5);
    ProgramResult r = run(p, script, c.host, {"-level", "2"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    expect_shot(p, pipe ? "save_refused_pipe" : "save_refused");
    const std::string dir = on_disk(p.c, {"vorlan.cd", "save"});
    if (link) {
      EXPECT_TRUE(fs::is_symlink(slot));
      EXPECT_EQ(fs::read_symlink(slot), target);
      EXPECT_EQ(read_file(target), old_slot);
    } else if (pipe) {
      EXPECT_TRUE(fs::is_fifo(slot));
    } else {
      EXPECT_EQ(read_file(dir + "/VORLAN01.GAM"), old_slot);
    }
    EXPECT_EQ(testing_support::names_in_capitals(dir), std::set<std::string>{"VORLAN01.GAM"});
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "a second entry of its name";
    remove(p);
  }
}

}  // namespace
