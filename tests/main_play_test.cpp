// main played from a script on the headless host: a recorded flight that ends
// with Shift+Q, its replay turn by turn, a snapshot taken mid-game that goes on
// like the game it came from, and the keys that act on this machine alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/golden.h"
#include "tests/support/main_program.h"
#include "tests/support/program_runner.h"
#include "tools/main/main_data.h"

namespace {
namespace fs = std::filesystem;
using testing_support::main_args;
using testing_support::on_disk;
using testing_support::read_file;
using testing_support::run_main;
using testing_support::TempDir;
using testing_support::write_file;

// About 21 seconds of flight, some 2,600 frames: the pointer steers, the
// arrows change speed and strafe, Alt+R starts the recording, a chat line
// with the cheat word turns the cheats on and Alt+F6 heals; P and F3 are
// refused while recording, so the replay cannot drift. Screen digests are
// taken along the way (at no cost of time) into the working folder.
const char kFlightScript[] = R"(at 1.0 mouse 160 100 none
at 1.5 key LeftAlt+r
after 0.5 keydown Up
after 1.5 keyup Up
after 0 screenshot flight_climb.hash
after 0 screenshot flight_climb.png
after 0.2 mouse 230 80 none
after 2.0 mouse 100 130 none
after 2.0 keydown Left
after 1.0 keyup Left
after 0.3 keydown Right
after 0.5 keyup Right
after 0.5 key p
after 0.5 key F3
after 0.5 key i
after 0.3 type "glint"
after 0 screenshot flight_chat.hash
after 0 screenshot flight_chat.png
after 0.3 key Return
after 0.5 key LeftAlt+F6
after 0 screenshot flight_cheat.hash
after 0 screenshot flight_cheat.png
after 0.5 keydown Down
after 2.0 keyup Down
after 0.5 mouse 270 60 none
after 2.0 mouse 160 100 none
after 0 screenshot flight_end.hash
after 0 screenshot flight_end.png
after 3.0 key LeftShift+q
)";
const char* const kFlightShots[] = {"flight_climb", "flight_chat", "flight_cheat", "flight_end"};

const char kPlayClosingEnd[] = "Settings and saved games are kept in C:\\VORLAN.CD.\n\nFly safely.\n";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

std::string join_from(const std::vector<std::string>& lines, size_t first, size_t end) {
  std::string out;
  for (size_t i = first; i < end && i < lines.size(); ++i) out += lines[i] + "\n";
  return out;
}

class MainPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(testing_support::main_data_dir() + "/data/palette.dat")) << "sample data not generated";
    fs::create_directories(c_drive);
    // The recordings land in the game's folder: a copy of the sample set.
    fs::copy(testing_support::main_data_dir(), game, fs::copy_options::recursive);
    write_file(script, kFlightScript);
  }

  // main_hashlog with `log`, its own options, then the host options and the
  // level; the log as text.
  std::string hash_log_run(const std::string& name, std::vector<std::string> own, std::vector<std::string> host,
                           std::vector<std::string> program = {}) {
    std::string log = tmp / (name + ".log");
    std::vector<std::string> args = {"--hash-log", log};
    args.insert(args.end(), own.begin(), own.end());
    std::vector<std::string> rest = main_args(c_drive, host);
    args.insert(args.end(), rest.begin(), rest.end());
    args.insert(args.end(), {"--", "-custom", "-level", "0"});
    args.insert(args.end(), program.begin(), program.end());
    auto r = run_main(args, game, {}, 300, "main_hashlog");
    EXPECT_EQ(r.exit_code, 0) << name << "\n" << r.out << r.err;
    EXPECT_TRUE(r.out.ends_with(kPlayClosingEnd)) << name << "\n" << r.out;
    return read_file(log);
  }

  std::string movie_file(const std::string& name) { return on_disk(game, {"movie", name}); }

  // The hand-built world `world` recorded under `script` with main_hashlog's
  // `log_option` (a per-frame log of things): the hash log, at least
  // `min_lines` long and equal to the golden `golden`; the things' log into
  // `changes`.
  std::string record_world(const std::string& world, const std::string& log_option, const char* script,
                           const std::string& golden, size_t min_lines, std::string* changes) {
    write_file(tmp / (world + ".txt"), script);
    std::string log = tmp / (world + ".txt.log");
    std::string recorded = hash_log_run(world, {log_option, log, "--world", world}, {"--script", tmp / (world + ".txt")});
    EXPECT_GE(lines_of(recorded).size(), min_lines);
    testing_support::expect_golden(recorded, "main", golden);
    *changes = read_file(log);
    return recorded;
  }

  // Its replay logs the same hashes and the same things.
  void expect_world_replays(const std::string& world, const std::string& log_option, const std::string& recorded,
                            const std::string& changes) {
    std::string log = tmp / (world + "_replayed.txt.log");
    EXPECT_EQ(hash_log_run(world + "_replayed", {log_option, log, "--world", world, "--replay"}, {}), recorded);
    EXPECT_EQ(read_file(log), changes);
  }

  TempDir tmp;
  std::string c_drive = tmp / "c";
  std::string game = tmp / "game";
  std::string script = tmp / "flight.txt";
};

TEST_F(MainPlay, AScriptedFlightIsRecordedAndShiftQEndsTheGameWithTheClosingText) {
  auto r = run_main(main_args(c_drive, {"--script", script, "--", "-custom", "-level", "0"}), game, {}, 300);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nThank you for flying Vorlan.\n"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with(kPlayClosingEnd)) << r.out;
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Cannot"), std::string::npos) << r.out;

  // The recording (number 0: no -movie option): the world and the map as the
  // first recorded turn found them, then one packet of one player a turn,
  // the last the quit.
  ASSERT_NE(movie_file("gam00000.dat"), "");
  EXPECT_EQ(fs::file_size(movie_file("gam00000.dat")), 232707u);
  ASSERT_NE(movie_file("map00000.dat"), "");
  EXPECT_EQ(fs::file_size(movie_file("map00000.dat")), 398018u);
  ASSERT_NE(movie_file("mvi00000.dat"), "");
  std::string packets = read_file(movie_file("mvi00000.dat"));
  ASSERT_EQ(packets.size() % 10, 0u);
  EXPECT_GE(packets.size() / 10, 2000u);
  EXPECT_EQ(packets[packets.size() - 10], 2) << "the last packet quits";
  // Steering and buttons went into the packets.
  bool steered = false, faster = false;
  for (size_t at = 0; at < packets.size(); at += 10) {
    steered |= packets[at + 3] != 0;
    faster |= (packets[at + 5] & 0x01) != 0;
  }
  EXPECT_TRUE(steered);
  EXPECT_TRUE(faster);

  // The screen along the way: the view with the HUD over it, the chat line
  // being typed, the cheat's message.
  for (const char* shot : kFlightShots) testing_support::expect_screenshot_golden(game, "main", shot);
}

// The recording run logs, after every recorded frame, the world's hash and
// the wizard's place; a replay through the recorded packets must log the same
// lines, and so must a game that goes on from a snapshot saved mid-game.
TEST_F(MainPlay, ARecordingReplaysToTheSameWorldTurnByTurn) {
  std::string recorded = hash_log_run("recorded", {}, {"--script", script});
  std::vector<std::string> lines = lines_of(recorded);
  ASSERT_GE(lines.size(), 2000u);
  testing_support::expect_golden(recorded, "main", "flight_log.txt");
  // The wizard flew: its place is not where it started.
  EXPECT_NE(lines.front().substr(17), lines.back().substr(17));

  EXPECT_EQ(hash_log_run("replayed", {"--replay"}, {}), recorded);

  // Snapshot 1 after the 1000th replayed turn, the packets still to come as
  // recording 1; the replay rebuilds its free stacks there as a load does.
  const size_t k = 1000;
  std::string with_snapshot = hash_log_run("with_snapshot", {"--replay", "--snapshot-at", "1000", "1"}, {});
  std::vector<std::string> snap_lines = lines_of(with_snapshot);
  ASSERT_EQ(snap_lines.size(), lines.size());
  EXPECT_EQ(join_from(snap_lines, 0, k), join_from(lines, 0, k));
  ASSERT_NE(movie_file("gam00001.dat"), "");
  EXPECT_EQ(fs::file_size(movie_file("mvi00001.dat")), fs::file_size(movie_file("mvi00000.dat")) - k * 10);
  std::string resumed = hash_log_run("resumed", {"--replay"}, {}, {"-movie", "1"});
  EXPECT_EQ(resumed, join_from(snap_lines, k, snap_lines.size()));
}

// Creatures placed by hand ahead of the start (main_hashlog --world
// creatures): about 6 seconds of them wandering, idle, following and
// attacking, then the cheats on and Alt+F7 kills them all.
const char kCreatureScript[] = R"(at 1.0 key LeftAlt+r
after 0.5 key i
after 0.3 type "glint"
after 0.3 key Return
after 6.0 key LeftAlt+F7
after 2.0 key LeftShift+q
)";

TEST_F(MainPlay, AHandBuiltWorldOfCreaturesReplaysTurnByTurn) {
  std::string changes;
  std::string recorded =
      record_world("creatures", "--creature-log", kCreatureScript, "creature_world_log.txt", 1000, &changes);

  // What the creatures did: every shared state of both models was held; the
  // idle worm (which never moves) and every creature seen dying left their
  // slots, the worm's segments with it.
  std::set<int> states;
  std::map<int, int> last;  // slot: last state, -1 gone
  std::set<int> died;
  int idle_worm = 0;
  for (const std::string& line : lines_of(changes)) {
    long frame;
    int slot, model, state;
    if (std::sscanf(line.c_str(), "%ld %d model %d state %d", &frame, &slot, &model, &state) == 4) {
      states.insert(state);
      last[slot] = state;
      if (state == 18 && idle_worm == 0) idle_worm = slot;
      if (state == 22 || state == 64) died.insert(slot);
    } else if (std::sscanf(line.c_str(), "%ld %d gone", &frame, &slot) == 2) {
      last[slot] = -1;
    }
  }
  for (int s : {18, 19, 22, 23, 120, 60, 61, 62, 63, 64, 65}) EXPECT_TRUE(states.count(s)) << s << "\n" << changes;
  ASSERT_NE(idle_worm, 0);
  for (int slot = idle_worm; slot <= idle_worm + 16; ++slot) EXPECT_EQ(last[slot], -1) << slot;
  for (int slot : died) EXPECT_EQ(last[slot], -1) << slot;

  expect_world_replays("creatures", "--creature-log", recorded, changes);
}

// Level triggers placed by hand around the start (main_hashlog --world
// scenery): about 5 seconds of flight ahead, out of the zones at the start
// and into one ahead, releasing the scenery they hold back.
const char kSceneryScript[] = R"(at 1.0 key LeftAlt+r
after 0.3 keydown Up
after 1.0 keyup Up
after 4.0 key LeftShift+q
)";

TEST_F(MainPlay, AHandBuiltWorldOfTriggersAndSceneryReplaysTurnByTurn) {
  std::string changes;
  std::string recorded = record_world("scenery", "--scenery-log", kSceneryScript, "scenery_world_log.txt", 300, &changes);

  // The first frame logged shows every slot; after it, the changes.
  std::map<int, std::string> first;     // slot: what it held at the first frame
  std::map<std::string, int> appeared;  // "class model" of things that came later
  std::set<int> gone;
  for (const std::string& line : lines_of(changes)) {
    long frame;
    int slot, cls, model, state;
    if (std::sscanf(line.c_str(), "%ld %d class %d model %d state %d", &frame, &slot, &cls, &model, &state) == 5) {
      std::string what = std::to_string(cls) + " " + std::to_string(model);
      if (frame == 0) first[slot] = what;
      else if (!first.count(slot) || gone.count(slot)) appeared[what] += 1;
    } else if (std::sscanf(line.c_str(), "%ld %d gone", &frame, &slot) == 2) {
      gone.insert(slot);
    }
  }
  int triggers_gone = 0;
  for (int slot : gone) triggers_gone += first.count(slot) && first[slot].starts_with("11 ");
  EXPECT_EQ(triggers_gone, 3) << "both one-shot triggers and the creature-gone one fired\n" << changes;
  EXPECT_EQ(appeared["2 2"], 1) << "the dolmen";
  EXPECT_EQ(appeared["2 1"], 1) << "the stone";
  EXPECT_EQ(appeared["2 3"], 1) << "the bad stone";
  EXPECT_EQ(appeared["2 0"], 3) << "the trees";
  EXPECT_EQ(appeared["2 4"], 1) << "the house, once: the wizard does not come back";

  expect_world_replays("scenery", "--scenery-log", recorded, changes);
}

TEST_F(MainPlay, AKeyPressedDuringAReplayEndsItInThatTurn) {
  std::string recorded = hash_log_run("recorded", {}, {"--script", script});
  write_file(tmp / "space.txt", "at 8.0 key Space\n");
  std::string cut = hash_log_run("cut", {"--replay"}, {"--script", tmp / "space.txt"});
  size_t turns = lines_of(cut).size();
  EXPECT_GT(turns, 500u);
  EXPECT_LT(turns, lines_of(recorded).size() - 500);
  EXPECT_EQ(cut, recorded.substr(0, cut.size()));
}

// The dump's video mode and its DAC after a few seconds of play with the keys
// of the case pressed.
TEST_F(MainPlay, ResolutionAndDeathPaletteKeys) {
  struct Case {
    const char* name;
    const char* script;
    int mode, width, height;
    bool grey;  // the death palette: every colour its own grey
  } cases[] = {
      {"no key", "", 0x13, 320, 200, false},
      {"R", "at 1.0 key r\n", 0x101, 640, 480, false},
      {"R twice", "at 1.0 key r\nat 2.0 key r\n", 0x13, 320, 200, false},
      {"Shift+K", "at 1.0 key LeftShift+k\n", 0x13, 320, 200, true},
  };
  std::vector<uint8_t> palette = sample_palette();
  ASSERT_EQ(palette.size(), 768u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(tmp / "keys.txt", c.script);
    std::string dump = tmp / "keys.bin";
    auto r = run_main(main_args(c_drive, {"--script", tmp / "keys.txt", "--time-limit", "5", "--dump-screen", dump, "--",
                                          "-custom", "-level", "0"}),
                      game);
    ASSERT_EQ(r.exit_code, 124) << r.out << r.err;
    std::string state = read_file(dump);
    ASSERT_EQ(state.size(), 24u + size_t(c.width) * size_t(c.height) + 16u + 768u);
    auto u16 = [&state](size_t at) { return int(uint8_t(state[at]) | uint8_t(state[at + 1]) << 8); };
    EXPECT_EQ(u16(8), c.mode);
    EXPECT_EQ(u16(12), c.width);
    EXPECT_EQ(u16(14), c.height);
    std::string dac = state.substr(state.size() - 768);
    std::string want(palette.begin(), palette.end());
    if (c.grey) {
      for (int i = 1; i < 256; ++i) {
        int mean = (palette[i * 3] + palette[i * 3 + 1] + palette[i * 3 + 2]) / 3;
        want[i * 3] = want[i * 3 + 1] = want[i * 3 + 2] = char(mean);
      }
    }
    EXPECT_TRUE(dac == want);
  }
}

TEST_F(MainPlay, AltCSavesTheScreenAsTheFirstFreeNumber) {
  fs::create_directories(c_drive + "/VORLAN.CD");
  write_file(c_drive + "/VORLAN.CD/SCR00000.RAW", "taken");
  write_file(c_drive + "/VORLAN.CD/SCR00001.RAW", "taken too");
  write_file(tmp / "shot.txt", "at 1.0 key LeftAlt+c\n");
  auto r = run_main(main_args(c_drive, {"--script", tmp / "shot.txt", "--time-limit", "3", "--", "-custom", "-level", "0"}),
                    game);
  ASSERT_EQ(r.exit_code, 124) << r.out << r.err;
  EXPECT_EQ(read_file(c_drive + "/VORLAN.CD/SCR00000.RAW"), "taken");
  EXPECT_EQ(read_file(c_drive + "/VORLAN.CD/SCR00001.RAW"), "taken too");
  // Every frame with Alt and C held takes one, numbered on from 2.
  std::string shot = on_disk(c_drive, {"vorlan.cd", "scr00002.raw"});
  ASSERT_NE(shot, "");
  std::string raw = read_file(shot);
  ASSERT_EQ(raw.size(), 64800u);
  const uint8_t header[32] = {'m', 'h', 'w', 'a', 'n', 'h', 0, 4, 1, 64, 0, 200, 1, 0, 1, 0, 1, 0, 1, 0};
  EXPECT_EQ(raw.substr(0, 32), std::string(reinterpret_cast<const char*>(header), 32));
  std::vector<uint8_t> palette = sample_palette();
  std::string times4;
  for (uint8_t v : palette) times4 += char(v * 4);
  EXPECT_TRUE(raw.substr(32, 768) == times4);
  int taken = 0;
  for (const auto& e : fs::directory_iterator(c_drive + "/VORLAN.CD"))
    if (e.path().extension() == ".RAW" || e.path().extension() == ".raw") ++taken;
  for (int n = 0; n < taken; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "scr%05d.raw", n);
    EXPECT_NE(on_disk(c_drive, {"vorlan.cd", name}), "") << name;
  }
  EXPECT_GT(taken, 2);
}

// A name no file holds but DOS cannot make (a host link leading out of the
// drive, which DOS does not see; a folder, which does not open as a file; a
// named pipe, which DOS shows as a hidden file it may not open) is passed by,
// without waiting on it: the screenshot lands under the next free number and
// what stands in the way stays as it was. When no name can be made at all (a
// read-only drive) a few are tried and the console says so, naming the first.
TEST_F(MainPlay, AltCPassesByANameItCannotMakeToTheNextFreeNumber) {
  const std::string folder = c_drive + "/VORLAN.CD", outside = tmp / "outside.raw";
  const std::string users = "the user's own picture";
  for (const std::string blocker : {"a link out of the drive", "a folder", "a named pipe"}) {
    SCOPED_TRACE(blocker);
    fs::remove_all(folder);
    fs::create_directories(folder);
    write_file(outside, users);
    if (blocker == "a folder") fs::create_directory(folder + "/SCR00000.RAW");
    else if (blocker == "a named pipe") ASSERT_EQ(mkfifo((folder + "/SCR00000.RAW").c_str(), 0666), 0);
    else fs::create_symlink(outside, folder + "/SCR00000.RAW");
    write_file(tmp / "shot.txt", "at 1.0 key LeftAlt+c\n");
    auto r = run_main(
        main_args(c_drive, {"--script", tmp / "shot.txt", "--time-limit", "3", "--", "-custom", "-level", "0"}), game);
    ASSERT_EQ(r.exit_code, 124) << r.out << r.err;
    EXPECT_EQ(r.out.find("Cannot"), std::string::npos) << r.out;
    std::string shot = on_disk(c_drive, {"vorlan.cd", "scr00001.raw"});
    ASSERT_NE(shot, "");
    std::string raw = read_file(shot);
    EXPECT_EQ(raw.size(), 64800u);
    EXPECT_EQ(raw.substr(0, 6), "mhwanh");
    EXPECT_EQ(read_file(outside), users);
    if (blocker == "a folder") EXPECT_TRUE(fs::is_empty(folder + "/SCR00000.RAW"));
    else if (blocker == "a named pipe") EXPECT_TRUE(fs::is_fifo(folder + "/SCR00000.RAW"));
    else EXPECT_TRUE(fs::is_symlink(folder + "/SCR00000.RAW"));
  }

  fs::remove_all(folder);
  fs::create_directories(folder);
  write_file(folder + "/SCR00000.RAW", "taken");
  write_file(tmp / "shot.txt", "at 1.0 keydown LeftAlt\nat 1.0 keydown c\nat 1.001 keyup c\nat 1.001 keyup LeftAlt\n");
  auto r = run_main(main_args(c_drive, {"--drive", "C=" + c_drive + ":ro", "--script", tmp / "shot.txt", "--time-limit",
                                        "2", "--", "-custom", "-level", "0"}),
                    game);
  ASSERT_EQ(r.exit_code, 124) << r.out << r.err;
  EXPECT_NE(r.out.find("Cannot write c:\\vorlan.cd/scr00001.raw nor the 7 free screenshot numbers after it\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(std::vector<std::string>(1, "SCR00000.RAW"), [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
  }());
}

// A screenshot the disk cannot hold (a full disk: here the host's limit on
// a file's size, below a picture's) says so and leaves nothing under its
// number, which the next screenshot, with room again, takes.
TEST_F(MainPlay, AltCOnAFullDiskLeavesNothingAndTheNumberStaysFree) {
  const std::string folder = c_drive + "/VORLAN.CD";
  // A first run makes the game's folder and its first-run copies, with room.
  write_file(tmp / "quit.txt", "at 0.5 quit\n");
  auto first = run_main(main_args(c_drive, {"--script", tmp / "quit.txt", "--", "-custom", "-level", "0"}), game);
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  write_file(tmp / "shot.txt", "at 1.0 key LeftAlt+c\n");
  const auto args = main_args(c_drive, {"--script", tmp / "shot.txt", "--time-limit", "2", "--", "-custom", "-level", "0"});
  // Files of at most 8 KiB, as the run's own children inherit it; a write
  // past that fails as on a full disk (the signal it would raise ignored).
  struct rlimit room {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &room), 0);
  struct rlimit full = room;
  full.rlim_cur = 8192;
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
  auto r = run_main(args, game);
  setrlimit(RLIMIT_FSIZE, &room);
  signal(SIGXFSZ, old_handler);
  ASSERT_EQ(r.exit_code, 124) << r.out << r.err;
  EXPECT_NE(r.out.find("Cannot write c:\\vorlan.cd/scr00000.raw\n"), std::string::npos) << r.out;
  for (const auto& e : fs::directory_iterator(folder))
    EXPECT_NE(e.path().extension().string().substr(0, 2), ".r") << e.path() << " left";
  EXPECT_EQ(on_disk(c_drive, {"vorlan.cd", "scr00000.raw"}), "");

  r = run_main(args, game);
  ASSERT_EQ(r.exit_code, 124) << r.out << r.err;
  EXPECT_EQ(r.out.find("Cannot"), std::string::npos) << r.out;
  std::string shot = on_disk(c_drive, {"vorlan.cd", "scr00000.raw"});
  ASSERT_NE(shot, "");
  EXPECT_EQ(read_file(shot).size(), 64800u);
}

// With every number from 0 to 9999 taken a screenshot is not saved: nothing
// is written over, nothing is added, and the game plays on. The numbers up to
// 9998 are names of one empty file (a link each: no file to open and close per
// name), so a write through any of them would show in SCR00000.RAW.
TEST_F(MainPlay, AltCWithEveryNumberTakenSavesNothing) {
  const std::string folder = c_drive + "/VORLAN.CD";
  fs::create_directories(folder);
  write_file(folder + "/SCR00000.RAW", "");
  for (int n = 1; n <= 9998; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/SCR%05d.RAW", n);
    fs::create_hard_link(folder + "/SCR00000.RAW", folder + name);
  }
  write_file(folder + "/SCR09999.RAW", "the last");
  // Alt and C held for a moment: a frame or two look through all the numbers.
  write_file(tmp / "shot.txt", "at 1.0 keydown LeftAlt\nat 1.0 keydown c\nat 1.001 keyup c\nat 1.001 keyup LeftAlt\n");
  auto r = run_main(main_args(c_drive, {"--script", tmp / "shot.txt", "--time-limit", "2", "--", "-custom", "-level", "0"}),
                    game);
  ASSERT_EQ(r.exit_code, 124) << r.out << r.err;
  EXPECT_EQ(r.out.find("Cannot"), std::string::npos) << r.out;
  int shots = 0;
  for (const auto& e : fs::directory_iterator(c_drive + "/VORLAN.CD"))
    shots += e.path().extension() == ".RAW" || e.path().extension() == ".raw";
  EXPECT_EQ(shots, 10000);
  EXPECT_EQ(read_file(c_drive + "/VORLAN.CD/SCR09999.RAW"), "the last");
  EXPECT_EQ(read_file(c_drive + "/VORLAN.CD/SCR00000.RAW"), "");
}

}  // namespace
