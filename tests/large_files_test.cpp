// A user's or a drive's file of any size costs a program nothing: a sparse
// file of 4 GB (nothing but a length) in each place where one of the five
// programs reads its settings, saves, name lists, configuration, language and
// library files, the program shows at the moment of its first screen what it
// shows with 64 KiB of the same nothing there, in no more memory than then. A loader that read
// the file to its end would spend the PC's time on millions of reads (the
// screen would not yet be there) or the host's memory on its bytes.
//
// And in every place a run reads, found from the run itself: each program
// plays its sample as a user would (a game saved and loaded, a ladder fought to
// its end, a card set up and heard, a set installed) with the files it opens
// traced; then the same run with a sparse 4 GB file in the place of each of
// those files in turn costs at most a second of processor time and 64 MB more
// than the sample's own runs measured beside it. A loader added later is in
// the table as soon as a run opens its file.
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/main_program.h"
#include "tests/support/program_runner.h"
#include "tests/support/setup_game.h"

namespace {
namespace fs = std::filesystem;
using testing_support::ProgramResult;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::sample_dir;
using testing_support::TempDir;
using testing_support::write_file;

constexpr uintmax_t kFourGigabytes = uintmax_t(4) << 30;
constexpr uintmax_t kSmallFile = 64 << 10;  // the same nothing, as much as a loader may read at once

struct LargeFilePlace {
  const char* program;
  std::vector<std::string> path;  // below the program's folder (main: below drive C:, or "game" first)
};

const LargeFilePlace kLargeFilePlaces[] = {
    {"kelvar", {"hiscores.dat"}},
    {"kelvar", {"PLAYERS.CHR"}},
    {"ztxb", {"CONFIG.DAT"}},
    {"ztxb", {"SAVENAME.ZTX"}},
    {"ztxb", {"SAVE1.ZTX"}},
    {"setup", {"param.cfg"}},
    {"setup", {"sdrive.cfg"}},
    {"setup", {"temp.cfg"}},
    {"setup", {"SETUP.LID"}},
    {"install", {"SETUP.LID"}},
    {"main", {"VORLAN.CD", "SNDSETUP.INF"}},
    {"main", {"VORLAN.CD", "SNDSETUP.DAT"}},
    {"main", {"VORLAN.CD", "SAVE", "VORLAN01.GAM"}},
    {"main", {"VORLAN.CD", "SAVE", "SCANNED.RMD"}},
    {"main", {"game", "data", "ftext.dat"}},
};

void copy_folder_into(const std::string& from, const std::string& to) {
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// The place's host path in `root`, spelt as the folder spells it where it is there.
std::string place_host_path(const std::string& root, const std::vector<std::string>& parts) {
  std::string at = root;
  for (const std::string& p : parts) {
    std::string found = testing_support::find_file_nocase(at, p);
    at = found.empty() ? at + "/" + p : found;
  }
  return at;
}

struct LargeFileRun {
  ProgramResult result;
  std::string screen;  // the picture's hash at the moment of the first screen
};

// Runs `program` with a sparse file of `size` bytes (all zero) in `place`.
LargeFileRun run_with_large_file(const std::string& home, const LargeFilePlace& place, uintmax_t size) {
  TempDir work;
  const std::string program = place.program;
  std::string folder = work / "folder", c = work / "c";
  copy_folder_into(home + "/folder", folder);
  if (fs::exists(home + "/c")) copy_folder_into(home + "/c", c);
  std::vector<std::string> parts = place.path;
  std::string root = folder;
  if (program == "main" && parts[0] != "game") root = c;
  if (parts[0] == "game") parts.erase(parts.begin());
  const std::string at = place_host_path(root, parts);
  fs::remove(at);
  fs::create_directories(fs::path(at).parent_path());
  write_file(at, "");
  fs::resize_file(at, size);
  // Each program's first screen, and a moment to be past its files.
  const char* when = program == "kelvar" ? "3" : program == "ztxb" ? "5" : program == "main" ? "4" : "3";
  write_file(work / "script.txt", std::string("at ") + when + " screenshot " + (work / "shot.hash") + "\nat " + when +
                                      " quit\n");
  std::vector<std::string> args = {"--headless", "--script", work / "script.txt", "--time-limit", "60"};
  if (program == "setup" || program == "install") args.insert(args.end(), {"--sound", "none"});
  if (program == "install") args.insert(args.end(), {"--drive", "C=" + c, "--drive", "D=" + folder, "--cwd", "D:\\"});
  if (program == "main") args.insert(args.end(), {"--drive", "C=" + c});
  if (program == "install") fs::create_directories(c);
  LargeFileRun r;
  r.result = run_program(program == "install" ? "install" : program, args, folder, {}, 120);
  r.screen = read_file(work / "shot.hash");
  return r;
}

// The program's folder (and main's drive C:) as a user has it after a first run.
void make_large_file_home(const std::string& home, const std::string& program) {
  const std::string folder = home + "/folder";
  if (program == "main") {
    copy_folder_into(testing_support::main_data_dir(), folder);
    fs::create_directories(home + "/c");
    write_file(home + "/first.txt", "at 2 key Escape\nat 3 mouse 160 100 left\nat 4 quit\n");
    ProgramResult r = testing_support::run_main(
        testing_support::main_args(home + "/c", {"--script", home + "/first.txt", "--time-limit", "30"}), folder);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    return;
  }
  if (program == "setup" || program == "install") {
    fs::create_directories(folder);
    const std::vector<const char*> names = program == "setup"
                                               ? std::vector<const char*>{"SETUP.LID", "VANTLE.EXE"}
                                               : std::vector<const char*>{"SETUP.LID", "INSTALL.EXE", "MINIMAL.VNT", "FULL.VNT"};
    for (const char* name : names) fs::copy_file(sample_dir(program) + "/" + name, folder + "/" + name);
    return;
  }
  copy_folder_into(sample_dir(program), folder);
}

TEST(LargeFiles, ASparseFourGigabyteFileInEachPlaceCostsNoTimeNorMemory) {
  TempDir homes;
  for (const LargeFilePlace& p : kLargeFilePlaces) {
    const std::string home = homes / p.program;
    if (fs::exists(home)) continue;
    ASSERT_NO_FATAL_FAILURE(make_large_file_home(home, p.program));
  }
  constexpr size_t kAtOnce = 4;
  const size_t n = std::size(kLargeFilePlaces);
  struct Runs {
    LargeFileRun small, big;
  };
  for (size_t first = 0; first < n; first += kAtOnce) {
    std::vector<std::future<Runs>> runs;
    for (size_t i = first; i < std::min(n, first + kAtOnce); ++i)
      runs.push_back(std::async(std::launch::async, [&, i] {
        const LargeFilePlace& p = kLargeFilePlaces[i];
        const std::string home = homes / p.program;
        return Runs{run_with_large_file(home, p, kSmallFile), run_with_large_file(home, p, kFourGigabytes)};
      }));
    for (size_t i = first; i < std::min(n, first + kAtOnce); ++i) {
      const LargeFilePlace& p = kLargeFilePlaces[i];
      std::string where = p.program;
      for (const std::string& part : p.path) where += " " + part;
      Runs r = runs[i - first].get();
      SCOPED_TRACE(where);
      // What the program shows at the moment of its first screen, and how it
      // ends: as with the same nothing cut short, which a loader reading the
      // file to its end gets through at once.
      EXPECT_EQ(r.big.result.exit_code, r.small.result.exit_code) << r.big.result.err;
      EXPECT_EQ(r.big.screen, r.small.screen) << "the first screen";
      // The host's memory: what the run takes so, and room for what differs
      // between runs, never the file's bytes.
      EXPECT_LT(r.big.result.peak_resident_kib, r.small.result.peak_resident_kib + 64 * 1024);
    }
  }
}

// --- every place a run reads -----------------------------------------------------------

// A program's run on its sample, as a user plays it. `home` holds the
// program's folder ("folder") and, for main and install, drive C: ("c");
// `prepare` fills it before the run (the sample, a first run's settings and
// saves). The run's host options come from `options` with the run's copy of
// the home; the script is the run's input. `must_read` names files the run
// has to open (so a script that no longer reaches them fails here, instead
// of leaving their places out).
struct SampleRun {
  std::string name;
  std::string program;
  std::function<void(const std::string& home)> prepare;
  std::function<std::vector<std::string>(const std::string& at)> options;
  std::string script;
  int exit_code;
  std::vector<std::string> must_read;
};

std::string at_time(double t, const std::string& what) {
  char line[48];
  std::snprintf(line, sizeof line, "at %.2f ", t);
  return line + what + "\n";
}

// kelvar: the ladder of eight opponents won with F2 (the key that gives
// player 1 the round), the first match over three rounds, its ending and the
// name entered; the information pages, the high-score screen, and a round of
// two players; out through the command shell.
std::string kelvar_script() {
  std::vector<std::pair<double, std::string>> events = {
      {3.0, "key Return"}, {3.5, "key Down"}, {3.6, "key Return"}};
  for (int second = 4; second < 44; ++second)
    if (second < 5 || second >= 15) {  // the first match's second round goes to the computer
      events.push_back({second, "keydown F2"});
      events.push_back({second + 0.5, "keyup F2"});
    }
  const std::vector<std::pair<double, std::string>> after = {
      {44.5, "key Space"},  {45.5, "type \"READER\""}, {47, "key Return"},    {48.5, "key Space"},
      {50, "key Down"},     {50.1, "key Down"},        {50.2, "key Down"},    {50.3, "key Down"},
      {50.4, "key Return"}, {51, "key Space"},         {51.5, "key Space"},   {52, "key Space"},
      {52.5, "key Space"},  {54, "key Down"},          {54.1, "key Return"},  {55.5, "key Space"},
      {56.5, "key Up"},     {56.6, "key Up"},          {56.7, "key Return"},  {57, "key Up"},
      {57.1, "key Up"},     {57.2, "key Up"},          {57.3, "key Return"},  {58.5, "key Return"},
      {58.6, "key Space"},  {61, "key Escape"},        {63, "key Escape"}};
  events.insert(events.end(), after.begin(), after.end());
  std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string s;
  for (const auto& [t, what] : events) s += at_time(t, what);
  return s;
}

void copy_sample_into(const std::string& program, const std::string& folder,
                      const std::vector<std::string>& names = {}) {
  fs::create_directories(folder);
  if (names.empty()) return copy_folder_into(sample_dir(program), folder);
  for (const std::string& name : names)
    fs::copy(sample_dir(program) + "/" + name, folder + "/" + name, fs::copy_options::recursive);
}

// main's front end, where a script clicks.
namespace main_clicks {
using namespace testing_support::main_screen;
std::string row_click(double t, int r) { return click(t, "80 " + std::to_string(list_row_y(r))); }
}  // namespace main_clicks

// main's first run: the sound set up (a Sound Blaster 16 and the FM chip), a
// level begun and left, the game saved into slot 2.
void prepare_main(const std::string& home) {
  using namespace main_clicks;
  copy_folder_into(testing_support::main_data_dir(), home + "/folder");
  fs::create_directories(home + "/c");
  std::string s = point(1.5, kParked) + row_click(2.5, 3) + row_click(3, 1) + row_click(3.5, 0) + row_click(4, 2) +
                  row_click(4.5, 1) + row_click(5, 0) + click(6.5, kFinish) + click(7.5, kDismiss) +
                  click(10.5, kNewGame) + point(14, "200 80") + "at 18 key Escape\n" + click(21, kDismiss) +
                  click(23, kSaveLabel) + click(25, kSlot2) + click(26.5, kYes) + quit(28);
  write_file(home + "/first.txt", s);
  ProgramResult r = testing_support::run_main(
      testing_support::main_args(home + "/c", {"--script", home + "/first.txt", "--time-limit", "60"}),
      home + "/folder");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  fs::remove(home + "/first.txt");
}

// main after it: the intro, the saved game loaded and played, a snapshot
// (Alt+S), back to the menu, and left alone there until the attract cycle
// replays the recording in movie/; then quit.
std::string main_script() {
  using namespace main_clicks;
  return "at 2 key Escape\n" + click(3, kDismiss) + click(4, kLoadLabel) + click(5, kSlot2) + click(7, kContinue) +
         "at 10 key LeftAlt+s\nat 13 key Escape\n" + click(15, kDismiss) + quit(170);
}

// ztxb's first run: the first puzzle saved into slot 2.
const std::string kZtxbToFirstPuzzle =
    "at 3.0 key Escape\nat 6.0 keydown LeftCtrl\nafter 0.05 keydown LeftAlt\nafter 0.05 keydown n\n"
    "after 2 keyup n\nafter 0.05 keyup LeftAlt\nafter 0.05 keyup LeftCtrl\n";
const std::string kZtxbQuit =
    "after 1 key y\nafter 0.5 key Return\nafter 8 key Return\nafter 1 key Return\nafter 1 key Return\n"
    "after 1 key Return\n";

void prepare_ztxb(const std::string& home) {
  copy_sample_into("ztxb", home + "/folder");
  write_file(home + "/first.txt", kZtxbToFirstPuzzle +
                                      "at 34 key o\nat 36 key s\nat 37 key Return\nat 39 key 2\nat 40 key Return\n"
                                      "at 41 type \"SAVED\"\nat 43 key Return\nat 46 quit\n");
  ProgramResult r = run_program("ztxb", {"--headless", "--script", home + "/first.txt", "--time-limit", "120"},
                                home + "/folder");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  fs::remove(home + "/first.txt");
}

// setup: the card dialog through each question to the card the PC has, the
// sound test (test.wav, then test.mid) and the save, from a first start; or,
// with `stored`, after such a run, the sound test from the stored settings.
const std::string kSetupToMenu = "at 0.5 key Return\nwait-text \"Main menu\" 30\n";
const std::string kSetupDialog =
    "after 0.2 key Return\nwait-text \"Sound device\" 10\nafter 0.2 key Down\nafter 0.2 key Return\n"
    "wait-text \"Sound option\" 10\nafter 0.2 key Return\n";
const std::string kSetupQuestions =
    "wait-text \"Model\" 10\nafter 0.2 key Return\nwait-text \"Port\" 10\nafter 0.2 key Return\n"
    "wait-text \"DMA\" 10\nafter 0.2 key Return\nwait-text \"16-bit DMA\" 10\nafter 0.2 key Return\n"
    "wait-text \"IRQ\" 10\nafter 0.2 key Return\nwait-text \"Main menu\" 30\n";

struct SetupSteps : testing_support::SetupGame {
  using SetupGame::LEAVE_SETUP;
  using SetupGame::sound_test_steps;
};
std::string setup_test_and_leave() { return SetupSteps::sound_test_steps("6") + SetupSteps::LEAVE_SETUP; }

void prepare_setup(const std::string& home) {
  copy_sample_into("setup", home + "/folder", {"SETUP.LID", "VANTLE.EXE", "test.wav", "test.mid", "SOUND", "ULTRASND"});
}

// setup's drive C: holds what the card's installation leaves there (a
// Windows driver's system.ini).
std::vector<std::string> setup_options(const std::string& at, const std::string& sound) {
  fs::create_directories(at + "/c");
  return {"--sound", sound, "--drive", "C=" + at + "/c"};
}

// install: the full installation from the medium in D:, into C:\VANTLE.
void prepare_install(const std::string& home) {
  copy_sample_into("install", home + "/folder", {"SETUP.LID", "INSTALL.EXE", "MINIMAL.VNT", "FULL.VNT"});
  fs::create_directories(home + "/c");
}

std::vector<SampleRun> sample_runs() {
  auto in_folder = [](std::vector<std::string> o) { return [o](const std::string&) { return o; }; };
  std::vector<SampleRun> runs;
  runs.push_back({"kelvar",
                  "kelvar",
                  [](const std::string& home) {
                    copy_sample_into("kelvar", home + "/folder");
                    // A table whose tenth entry any score beats, so the name is asked.
                    std::string table;
                    for (int i = 1; i <= 10; ++i) table += "PLAYER " + std::to_string(i) + "\n" + std::to_string(10 - i - 1) + "\n";
                    fs::remove(find_file_nocase(home + "/folder", "hiscores.dat"));
                    write_file(home + "/folder/hiscores.dat", table);
                  },
                  in_folder({}),
                  kelvar_script(),
                  1,
                  {"HIT.WAV", "PLAYERS.CHR", "SAND3.GIF", "TITLE.GIF", "TEST.MOD", "HISCORES.DAT", "QUEST.GIF",
                   "POINTER.GIF", "MAINMEN2.GIF", "MAINMENU.GIF", "HESTA.FAC", "HESTA.WAV", "HESTA.CHR", "HESTA.SPR",
                   "HESTA.TIM", "HESTA.BK1", "HESTA.BK2", "HESTA.MOD", "HESTA.VS7", "ROUND1.GIF", "ROUND2.GIF",
                   "ROUND3.GIF", "BORDER.GIF", "MORVOEND.GIF", "NEWHIGH.GIF", "HIGHS.GIF", "INFO1.GIF", "INFO2.GIF",
                   "INFO3.GIF", "INFO4.GIF", "KELV.TXT"}});
  runs.push_back({"main",
                  "main",
                  prepare_main,
                  [](const std::string& at) { return std::vector<std::string>{"--drive", "C=" + at + "/c"}; },
                  main_script(),
                  0,
                  {"SNDSETUP.INF", "SNDSETUP.DAT", "VORLAN01.GAM", "INTRO.PLD", "PALETTE.DAT", "TMAPS.DAT",
                   "DLEVELS.DAT", "MUSIC0-0.DAT", "SNDS0-0.DAT", "MVI00000.DAT", "GAM00000.DAT", "MAP00000.DAT",
                   "MAINMENU.DAT", "SCROLL.DAT"}});
  runs.push_back({"ztxb", "ztxb", prepare_ztxb, in_folder({}),
                  kZtxbToFirstPuzzle + "at 31 key o\nat 33 key l\nat 34 key Return\nat 36 key 2\nat 37 key Return\n"
                                       "at 45 key o\nat 47 key q\nat 48 key Return\n" + kZtxbQuit,
                  0,
                  {"CONFIG.DAT", "MISC.DAT", "SOUNDS.DAT", "TITLE.DAT", "BUTTONS.DAT", "HELPMSG.DAT", "BRDS.DAT",
                   "SPRITES.DAT", "SCRS.DAT", "SAVE2.ZTX", "SAVENAME.ZTX"}});
  const std::vector<std::string> setup_files = {"SETUP.LID", "VANTLE.EXE", "TEST.WAV", "TEST.MID", "WAV.CFG"};
  auto setup_run = [&](const std::string& name, const std::string& sound, const std::string& dialog,
                       std::vector<std::string> must) {
    must.insert(must.end(), setup_files.begin(), setup_files.end());
    return SampleRun{"setup_" + name, "setup", prepare_setup,
                     [sound](const std::string& at) { return setup_options(at, sound); },
                     kSetupToMenu + dialog + setup_test_and_leave(), 0, must};
  };
  runs.push_back(setup_run("sb16", "sb16:240:7:1:5,opl3:388", kSetupDialog + kSetupQuestions,
                           {"PARAM.CFG", "SDRIVE.CFG", "TEMP.CFG", "FMBANK.BNK", "KICK.WAV"}));
  SampleRun stored = setup_run("stored", "sb16:240:7:1:5,opl3:388", "", {"PARAM.CFG", "SDRIVE.CFG", "TEMP.CFG"});
  stored.prepare = [](const std::string& home) {
    prepare_setup(home);
    fs::create_directories(home + "/c");
    write_file(home + "/first.txt", kSetupToMenu + kSetupDialog + kSetupQuestions + setup_test_and_leave());
    ProgramResult r = run_program("setup",
                                  {"--headless", "--sound", "sb16:240:7:1:5,opl3:388", "--drive", "C=" + home + "/c",
                                   "--script", home + "/first.txt", "--time-limit", "120"},
                                  home + "/folder");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    fs::remove(home + "/first.txt");
  };
  runs.push_back(stored);
  runs.push_back(setup_run("awe32", "awe32",
                           kSetupDialog +
                               "wait-text \"Model\" 10\nafter 0.2 key Down\nafter 0.2 key Return\n"
                               "wait-text \"Port\" 10\nafter 0.2 key Return\nwait-text \"DMA\" 10\nafter 0.2 key Return\n"
                               "wait-text \"16-bit DMA\" 10\nafter 0.2 key Return\nwait-text \"IRQ\" 10\n"
                               "after 0.2 key Return\nwait-text \"Main menu\" 30\n",
                           {}));
  runs.push_back(setup_run("ultrasound", "gus",
                           "after 0.2 key Return\nwait-text \"Sound device\" 10\n" +
                               [] {
                                 std::string up;
                                 for (int i = 0; i < 9; ++i) up += "after 0.15 key Up\n";
                                 return up;
                               }() +
                               "after 0.2 key Return\nwait-text \"Sound option\" 10\nafter 0.2 key Return\n"
                               "after 0.3 key Return\nafter 0.3 key Return\nafter 0.3 key Return\n"
                               "wait-text \"UltraSound folder\" 10\nafter 0.3 key Return\nwait-text \"Main menu\" 60\n",
                           {"ULTRAMID.INI"}));
  runs.push_back(setup_run("windows", "msnd:250:11:e000",
                           "after 0.2 key Return\nwait-text \"Sound device\" 10\n"
                           "after 0.2 key Up\nafter 0.2 key Up\nafter 0.2 key Up\nafter 0.2 key Return\n"
                           "wait-text \"Sound option\" 10\nafter 0.2 key Return\nwait-text \"Main menu\" 30\n",
                           {"SYSTEM.INI"}));
  runs.push_back({"install", "install", prepare_install,
                  [](const std::string& at) {
                    return std::vector<std::string>{"--drive", "C=" + at + "/c", "--drive", "D=" + at + "/folder",
                                                    "--cwd", "D:\\"};
                  },
                  "at 0.5 key Return\nwait-text \"Installation\" 10\nafter 0.1 key Return\nwait-text \"Folder:\" 10\n"
                  "after 0.1 key Return\nwait-text \"Full installation done\" 60\nafter 0.1 key Return\n",
                  0,
                  {"SETUP.LID", "INSTALL.EXE", "FULL.VNT"}});
  return runs;
}

// The files a traced run read (opened for reading, or typed by the shell)
// below `root`, as paths below it, each once, in the order first read.
std::vector<std::string> files_read(const std::string& trace, const std::string& root) {
  std::vector<std::string> out;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const size_t host = line.rfind(" host ");
    if (host == std::string::npos) continue;
    const bool open = line.find(" dos 3D open ") != std::string::npos ||
                      line.find(" dos 6C extended open ") != std::string::npos;
    if (!open && line.find(" dos type ") == std::string::npos) continue;
    if (open) {
      const size_t mode = line.find(" mode ");
      if (mode == std::string::npos || (std::stoi(line.substr(mode + 6, 2), nullptr, 16) & 7) == 1) continue;
    }
    const std::string path = line.substr(host + 6);
    if (path.rfind(root + "/", 0) != 0) continue;
    const std::string below = path.substr(root.size() + 1);
    if (std::find(out.begin(), out.end(), below) == out.end()) out.push_back(below);
  }
  return out;
}

// The run in a copy of `home`, with a sparse 4 GB file at `place` (a path
// below the copy; none when empty); with `traced`, the files it read.
struct PlaceRun {
  ProgramResult result;
  std::vector<std::string> read;
};
PlaceRun run_in_copy(const SampleRun& s, const std::string& home, const std::string& place, bool traced) {
  TempDir at;
  fs::copy(home, at.path(), fs::copy_options::recursive);
  if (!place.empty()) {
    const std::string file = at / place;
    fs::remove_all(file);
    fs::create_directories(fs::path(file).parent_path());
    write_file(file, "");
    fs::resize_file(file, kFourGigabytes);
  }
  write_file(at / "script.txt", s.script);
  std::vector<std::string> args = {"--headless", "--script", at / "script.txt", "--time-limit", "400"};
  std::vector<std::string> options = s.options(at.path());
  args.insert(args.end(), options.begin(), options.end());
  if (traced) args.insert(args.end(), {"--trace", at / "trace.txt", "--trace-classes", "services"});
  PlaceRun r;
  r.result = run_program(s.program, args, at / "folder", {}, 180);
  if (traced) r.read = files_read(read_file(at / "trace.txt"), at.path());
  return r;
}

void PrintTo(const SampleRun& s, std::ostream* out) { *out << s.name; }

// The last line a run said, for a failure's message.
std::string last_words(const ProgramResult& r) {
  std::string e = r.err;
  while (!e.empty() && (e.back() == '\n' || e.back() == '\r')) e.pop_back();
  return e.substr(e.rfind('\n') == std::string::npos ? 0 : e.rfind('\n') + 1);
}

class EachFileARunReads : public ::testing::TestWithParam<SampleRun> {};

TEST_P(EachFileARunReads, CostsAtMostASecondAndSixtyFourMegabytesMoreAsAFileOfFourGigabytes) {
  const SampleRun& s = GetParam();
  TempDir home;
  ASSERT_NO_FATAL_FAILURE(s.prepare(home.path()));
  PlaceRun traced = run_in_copy(s, home.path(), "", true);
  ASSERT_EQ(traced.result.exit_code, s.exit_code) << last_words(traced.result);
  for (const std::string& name : s.must_read) {
    const bool read = std::any_of(traced.read.begin(), traced.read.end(), [&](const std::string& p) {
      return strcasecmp(fs::path(p).filename().c_str(), name.c_str()) == 0;
    });
    EXPECT_TRUE(read) << name << " was not read: the run no longer reaches it";
  }

  // The sample's runs and a run for each place, two at a time. A run is
  // measured by its own processor time and peak memory, which a busy host
  // does not inflate the way it does the time on the clock.
  constexpr size_t kAtOnce = 2, kSampleRuns = 3;
  std::vector<std::string> places(kSampleRuns, "");
  places.insert(places.end(), traced.read.begin(), traced.read.end());
  std::vector<ProgramResult> results(places.size());
  for (size_t first = 0; first < places.size(); first += kAtOnce) {
    std::vector<std::future<ProgramResult>> runs;
    for (size_t i = first; i < std::min(places.size(), first + kAtOnce); ++i)
      runs.push_back(std::async(std::launch::async, [&, i] { return run_in_copy(s, home.path(), places[i], false).result; }));
    for (size_t i = first; i < std::min(places.size(), first + kAtOnce); ++i) results[i] = runs[i - first].get();
  }
  long sample_ms = 0, sample_kib = 0;
  for (size_t i = 0; i < kSampleRuns; ++i) {
    ASSERT_EQ(results[i].exit_code, s.exit_code) << last_words(results[i]);
    sample_ms = std::max(sample_ms, results[i].cpu_ms);
    sample_kib = std::max(sample_kib, results[i].peak_resident_kib);
  }
  auto within = [&](const ProgramResult& r) {
    return !r.timed_out && r.cpu_ms <= sample_ms + 1000 && r.peak_resident_kib <= sample_kib + 64 * 1024;
  };
  for (size_t i = kSampleRuns; i < places.size(); ++i) {
    SCOPED_TRACE(places[i]);
    ProgramResult r = results[i];
    // Once more before it counts: a moment's stall of the host is not the file's.
    if (!within(r)) {
      ProgramResult again = run_in_copy(s, home.path(), places[i], false).result;
      if (within(again)) continue;
    }
    EXPECT_FALSE(r.timed_out) << last_words(r);
    EXPECT_LE(r.cpu_ms, sample_ms + 1000) << "ms of processor time, the sample's " << sample_ms << ": " << last_words(r);
    EXPECT_LE(r.peak_resident_kib, sample_kib + 64 * 1024) << "KiB at most, the sample's " << sample_kib;
  }
}

INSTANTIATE_TEST_SUITE_P(SampleRuns, EachFileARunReads, ::testing::ValuesIn(sample_runs()),
                         [](const ::testing::TestParamInfo<SampleRun>& info) { return info.param.name; });

}  // namespace
