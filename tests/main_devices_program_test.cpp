// main's other input and display devices on the headless host: a flight
// steered by a game-port joystick alone, the headset's tracker turning the
// view with the two-eye picture on the screen, and the debug overlay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/golden.h"
#include "tests/support/main_program.h"
#include "tests/support/program_runner.h"

namespace {
using testing_support::sample_dir;
using testing_support::read_file;
using testing_support::run_main;
using testing_support::TempDir;
using testing_support::write_file;

// The analogue calibration of the command line, done with the stick alone:
// top left, bottom right, centre, each confirmed with button 1.
const char kCalibration[] = R"(at 0.3 joystick -127 -127 1
at 0.5 joystick -127 -127 0
at 0.7 joystick 127 127 1
at 0.9 joystick 127 127 0
at 1.1 joystick 0 0 1
at 1.3 joystick 0 0 0
)";

struct ViewRun {
  testing_support::ProgramResult result;
  std::vector<uint8_t> pixels;  // mode 13h
};

// A screenshot digest the script wrote into `dir`, against the golden one.
void expect_shot_golden(const std::string& dir, const std::string& name) {
  testing_support::expect_screenshot_golden(dir, "main", name);
}

ViewRun run_view(const TempDir& tmp, const std::string& name, const std::string& script,
             const std::vector<std::string>& host, const std::vector<std::string>& own, const char* seconds = "6") {
  const std::string dump = tmp / (name + ".bin"), script_file = tmp / (name + ".script");
  write_file(script_file, script);
  std::filesystem::create_directories(tmp / (name + "_c"));
  std::vector<std::string> args = {"--headless",  "--drive", "C=" + (tmp / (name + "_c")), "--script", script_file,
                                   "--time-limit", seconds,  "--dump-screen", dump};
  args.insert(args.end(), host.begin(), host.end());
  args.push_back("--");
  args.insert(args.end(), own.begin(), own.end());
  ViewRun run;
  run.result = run_main(args, sample_dir("main"), {}, 180);
  EXPECT_EQ(run.result.exit_code, 124) << name << run.result.out << run.result.err;
  const std::string state = read_file(dump);
  if (state.size() == 24u + 64000u + 16u + 768u) run.pixels.assign(state.begin() + 24, state.begin() + 24 + 64000);
  return run;
}

TEST(MainDevices, AFlightSteeredByTheGamePortAlone) {
  TempDir tmp;
  const std::vector<std::string> host = {"--joystick", "1"};
  const std::vector<std::string> own = {"-anojoy", "-custom", "-level", "0"};
  ViewRun ahead = run_view(tmp, "ahead", kCalibration, host, own);
  ViewRun right = run_view(tmp, "right", std::string(kCalibration) + "at 2 joystick 90 0 0\n", host, own);
  ViewRun left = run_view(tmp, "left", std::string(kCalibration) + "at 2 joystick -90 0 0\n", host, own);
  // The command line's calibration asks in text, one prompt after another.
  for (const char* prompt : {"Move the joystick to its top left corner and press button 1.",
                             "Move the joystick to its bottom right corner and press button 1.",
                             "Centre the joystick and press button 1."})
    EXPECT_NE(ahead.result.out.find(prompt), std::string::npos) << prompt << "\n" << ahead.result.out;
  ASSERT_FALSE(ahead.pixels.empty());
  ASSERT_FALSE(right.pixels.empty());
  ASSERT_FALSE(left.pixels.empty());
  EXPECT_NE(ahead.pixels, right.pixels);
  EXPECT_NE(ahead.pixels, left.pixels);
  EXPECT_NE(left.pixels, right.pixels);
  // Pulled out mid-flight the stick's read times out and reads centred; the
  // game goes on without it (no hang, no wild pointer).
  ViewRun pulled = run_view(tmp, "pulled", std::string(kCalibration) + "at 2 joystick 90 0 0\nat 2.5 joystick unplug\n",
                        host, own);
  ASSERT_FALSE(pulled.pixels.empty());
  EXPECT_NE(pulled.pixels, right.pixels);
}

// The two-eye picture as the VGA shows it: the even rows from 80 on hold the
// left eye's view in their left half and the right eye's in their right
// half, the odd rows stay black. `pixels` is a 640 x 480 mode's indices.
void expect_two_eye_picture(const std::vector<uint8_t>& pixels) {
  ASSERT_EQ(pixels.size(), 640u * 480u);
  auto at = [&](int x, int y) { return pixels[size_t(y) * 640 + size_t(x)]; };
  int lit_odd = 0, lit_above = 0, lit_even = 0, eyes_differ = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      if (y < 80) lit_above += at(x, y) != 0;
      else if (y % 2) lit_odd += at(x, y) != 0;
      else lit_even += at(x, y) != 0;
    }
  EXPECT_EQ(lit_above, 0);
  EXPECT_EQ(lit_odd, 0);
  EXPECT_GT(lit_even, 200 * 600 * 9 / 10);
  // Each eye's view is 312 wide; the eyes see one scene from two places:
  // the right half is the left shifted by a few pixels, not a copy of it.
  for (int y = 200; y < 470; y += 2)
    for (int x = 0; x < 312; ++x) eyes_differ += at(x, y) != at(x + 320, y);
  EXPECT_GT(eyes_differ, 135 * 312 / 10);
  int best_shift = 0;
  double best = 1.0;
  for (int shift = -24; shift <= 24; ++shift) {
    int same = 0, n = 0;
    for (int y = 200; y < 470; y += 4)
      for (int x = 30; x < 280; ++x, ++n) same += at(x, y) == at(x + 320 + shift, y);
    double miss = 1.0 - double(same) / n;
    if (miss < best) best = miss, best_shift = shift;
  }
  EXPECT_NE(best_shift, 0);
  EXPECT_LE(std::abs(best_shift), 12);
}

// The steering each recorded turn carried (the packets' x) and how far the
// wizard's heading moved in each turn it moved, from a main_hashlog run.
struct Turning {
  std::vector<int> steering;
  std::vector<int> heading_steps;
};

Turning recorded_turning(const std::string& game, const std::string& log) {
  Turning t;
  const std::string packets = read_file(testing_support::on_disk(game, {"movie", "mvi00000.dat"}));
  for (size_t at = 0; at + 10 <= packets.size(); at += 10) t.steering.push_back(int8_t(packets[at + 3]));
  std::istringstream in(log);
  std::string line;
  int last = -1;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string hash;
    int x = 0, y = 0, z = 0, heading = 0;
    if (!(fields >> hash >> x >> y >> z >> heading)) continue;
    if (last >= 0 && heading != last) t.heading_steps.push_back((heading - last + 3072) % 2048 - 1024);
    last = heading;
  }
  return t;
}

// The calibrated stick held at its left corner reads -128, which puts the
// pointer at 320 + 2 x -128 = 64: the wizard turns exactly as it does with
// the mouse at pointer x 64 (screen pixel 32 in 320 x 200). Each run records
// (Alt+R) while the stick or the mouse is held there for a second.
TEST(MainDevices, HoldingTheStickTurnsTheWizardAsTheMouseAtTheSamePointerDoes) {
  TempDir tmp;
  auto run = [&](const std::string& name, const std::string& script, const std::vector<std::string>& host,
                 std::vector<std::string> own) {
    const std::string game = tmp / (name + "_game"), c_drive = tmp / (name + "_c");
    std::filesystem::copy(testing_support::main_data_dir(), game, std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(c_drive);
    write_file(tmp / (name + ".script"), script + "at 3.5 key LeftShift+q\n");
    own.insert(own.end(), {"-custom", "-level", "0"});
    auto r = testing_support::run_hash_log(game, c_drive, tmp / (name + ".log"), host, tmp / (name + ".script"), own);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    return recorded_turning(game, read_file(tmp / (name + ".log")));
  };
  Turning stick = run("stick",
                      std::string(kCalibration) + "at 1.7 key LeftAlt+r\nat 2 joystick -127 0 0\nat 3 joystick 0 0 0\n",
                      {"--joystick", "1"}, {"-anojoy"});
  Turning mouse = run(
      "mouse", "at 1 mouse 160 100 none\nat 1.7 key LeftAlt+r\nat 2 mouse 32 100 none\nat 3 mouse 160 100 none\n", {}, {});
  for (const Turning* t : {&stick, &mouse}) {
    int held = 0;
    for (int s : t->steering) {
      EXPECT_TRUE(s == 0 || s == (64 * 128 - 40960) / 320) << s;
      held += s != 0;
    }
    EXPECT_GT(held, 60);
  }
  // The same turn, frame for frame, from rest to the steady rate to the
  // left, and from it back to rest.
  ASSERT_GT(stick.heading_steps.size(), 60u);
  ASSERT_GT(mouse.heading_steps.size(), 60u);
  auto first = [](const std::vector<int>& v) { return std::vector<int>(v.begin(), v.begin() + 40); };
  auto last = [](const std::vector<int>& v) { return std::vector<int>(v.end() - 12, v.end()); };
  EXPECT_EQ(first(stick.heading_steps), first(mouse.heading_steps));
  EXPECT_EQ(last(stick.heading_steps), last(mouse.heading_steps));
  EXPECT_LT(stick.heading_steps[30], 0);
}

// A first run's set-up screen: the controller picture clicked twice shows
// the analogue joystick; leaving the screen calibrates it over the panel,
// one prompt after another (top left, bottom right, centre), each confirmed
// with button 1. In the menu the stick then moves the pointer from the top
// left corner: pushed down and right together it goes down only, then right.
TEST(MainDevices, TheSetUpScreensJoystickIsCalibratedOverThePanelAndMovesTheMenusPointer) {
  TempDir tmp;
  const std::string game = tmp / "game", c_drive = tmp / "c";
  std::filesystem::copy(testing_support::main_data_dir(), game, std::filesystem::copy_options::recursive);
  std::filesystem::create_directories(c_drive);
  auto shot = [](double at, const std::string& name) {
    const std::string when = "at " + std::to_string(at) + " screenshot " + name;
    return when + ".hash\n" + when + ".png\n";
  };
  std::string script =
      "at 1.5 mouse 300 190 none\nat 2 mouse 220 90 left\nat 2.3 mouse 220 90 left\n"
      // Soundblaster 16, Adlib fm, 220, interrupt 5, DMA 1, YES; then Finish.
      "at 3 mouse 80 84 left\nat 3.5 mouse 80 72 left\nat 4 mouse 80 66 left\nat 4.5 mouse 80 78 left\n"
      "at 5 mouse 80 72 left\nat 5.5 mouse 80 66 left\nat 6 mouse 300 190 none\nat 6.5 mouse 290 130 left\n";
  script += shot(7, "setup_stick_corner") + "at 7.2 joystick -127 -127 1\nat 7.4 joystick -127 -127 0\n";
  script += shot(7.8, "setup_stick_opposite") + "at 8 joystick 127 127 1\nat 8.2 joystick 127 127 0\n";
  script += shot(8.6, "setup_stick_centre") + "at 8.8 joystick 0 0 1\nat 9 joystick 0 0 0\n";
  // The demonstration information times out into the menu.
  script += shot(17, "menu_stick_start") + "at 17.2 joystick 127 127 0\nat 17.45 joystick 0 0 0\n" +
            shot(18, "menu_stick_down") + "at 18.3 joystick 127 0 0\nat 18.55 joystick 0 0 0\n" +
            shot(19, "menu_stick_right");
  write_file(tmp / "setup.script", script);
  auto r = run_main(testing_support::main_args(c_drive, {"--joystick", "1", "--script", tmp / "setup.script",
                                                         "--time-limit", "20"}),
                    game, {}, 180);
  EXPECT_EQ(r.exit_code, 124) << r.out << r.err;
  std::vector<std::string> seen;
  for (const char* name : {"setup_stick_corner", "setup_stick_opposite", "setup_stick_centre", "menu_stick_start",
                           "menu_stick_down", "menu_stick_right"}) {
    expect_shot_golden(game, name);
    seen.push_back(read_file(game + "/" + name + ".hash"));
  }
  for (size_t i = 0; i < seen.size(); ++i)
    for (size_t j = i + 1; j < seen.size(); ++j) EXPECT_NE(seen[i], seen[j]) << i << " " << j;
}

// With the headset fitted and "-vfx", R for 640 x 480 and F10 once the game
// palette has faded in, the screen shows the headset's two-eye picture; the
// tracker steers: turned 25 degrees the wizard turns with it.
TEST(MainDevices, TheHeadsetsTrackerTurnsTheFlightAndTheScreenShowsBothEyes) {
  TempDir tmp;
  const std::string game = tmp / "game", c_drive = tmp / "c";
  std::filesystem::copy(testing_support::main_data_dir(), game, std::filesystem::copy_options::recursive);
  std::filesystem::create_directories(c_drive);
  auto run = [&](const std::string& name, const std::string& turn) {
    write_file(tmp / (name + ".script"), "at 1.5 key r\nat 3.5 key F10\n" + turn + "at 4.5 screenshot " + name +
                                             ".hash\nat 4.5 screenshot " + name + ".bin\nat 4.5 screenshot " + name +
                                             ".png\nat 4.5 headset-screenshot " + name +
                                             "_seen.hash\nat 4.5 headset-screenshot " + name + "_seen.png\n");
    auto r = run_main(testing_support::main_args(c_drive, {"--headset", "--script", tmp / (name + ".script"),
                                                           "--time-limit", "5", "--", "-vfx", "-custom", "-level", "0"}),
                      game, {}, 180);
    EXPECT_EQ(r.exit_code, 124) << r.out << r.err;
    EXPECT_NE(r.out.find("VFX\n"), std::string::npos) << r.out;
    const std::string state = read_file(game + "/" + name + ".bin");
    std::vector<uint8_t> pixels;
    if (state.size() == 24u + 640u * 480u + 16u + 768u) pixels.assign(state.begin() + 24, state.begin() + 24 + 640 * 480);
    return pixels;
  };
  std::vector<uint8_t> ahead = run("headset_two_eyes", "");
  std::vector<uint8_t> turned = run("headset_turned", "at 3.8 headset 25 0\n");
  {
    SCOPED_TRACE("looking ahead");
    expect_two_eye_picture(ahead);
  }
  {
    SCOPED_TRACE("turned");
    expect_two_eye_picture(turned);
  }
  expect_shot_golden(game, "headset_two_eyes");
  EXPECT_NE(ahead, turned);
  // What the headset shows (the window's view of it): both eyes in the
  // palette the game gave the headset.
  expect_shot_golden(game, "headset_two_eyes_seen");
  EXPECT_NE(read_file(game + "/headset_two_eyes_seen.hash"), read_file(game + "/headset_turned_seen.hash"));
}

struct DriverCall {
  double at;  // seconds of virtual time
  uint16_t ax, bx;
};

// The headset driver's calls from a --trace log, in order.
std::vector<DriverCall> headset_calls(const std::string& trace) {
  std::vector<DriverCall> calls;
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    long long ticks = 0;
    unsigned ax = 0, bx = 0;
    if (std::sscanf(line.c_str(), "%lld int 33 headset ax=%x bx=%x", &ticks, &ax, &bx) == 3)
      calls.push_back({double(ticks) / 1193182.0, uint16_t(ax), uint16_t(bx)});
  }
  return calls;
}

// The driver answers at 6500h. Past its probe main calls it only there: the
// list read and write-back, the tracker's poll every frame, and the pointer
// sync, which comes only from a calibrated stick's button 3 held (with two
// sticks, button 3 is the second stick's first).
TEST(MainDevices, TheHeadsetDriverIsSyncedOnlyWhileButtonThreeOfACalibratedStickIsHeld) {
  TempDir tmp;
  const std::string game = tmp / "game", c_drive = tmp / "c";
  std::filesystem::copy(testing_support::main_data_dir(), game, std::filesystem::copy_options::recursive);
  std::filesystem::create_directories(c_drive);
  struct Case {
    const char* name;
    bool stick;     // calibrated with "anojoy"
    bool button3;   // held from 2 s to 2.5 s
  } cases[] = {{"held", true, true}, {"not_held", true, false}, {"uncalibrated", false, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string script = kCalibration;
    if (k.button3) script += "at 2 joystick 0 0 1 1\nat 2.5 joystick 0 0 0 1\n";
    write_file(tmp / (std::string(k.name) + ".script"), script);
    const std::string trace = tmp / (std::string(k.name) + ".trace");
    std::vector<std::string> own = {"-vfx", "-custom", "-level", "0"};
    if (k.stick) own.insert(own.begin(), "-anojoy");
    std::vector<std::string> args = testing_support::main_args(
        c_drive, {"--headset", "--joystick", "2", "--trace", trace, "--script", tmp / (std::string(k.name) + ".script"),
                  "--time-limit", "3", "--"});
    args.insert(args.end(), own.begin(), own.end());
    auto r = run_main(args, game, {}, 180);
    EXPECT_EQ(r.exit_code, 124) << r.out << r.err;
    std::vector<DriverCall> calls = headset_calls(read_file(trace));
    ASSERT_GE(calls.size(), 6u + 2u);
    for (int n = 0x60; n <= 0x65; ++n) EXPECT_EQ(calls[size_t(n - 0x60)].ax, n * 256 + 0x7F);
    EXPECT_EQ(calls[6].ax, 0x6503);
    EXPECT_EQ(calls[7].ax, 0x6504);
    int polls = 0, syncs = 0;
    for (size_t i = 8; i < calls.size(); ++i) {
      const DriverCall& c = calls[i];
      if (c.ax == 0x6505) {
        ++polls;
      } else if (c.ax == 0x6508) {
        ++syncs;
        // BX: bytes 2 and 3 of the tracker's record (0 in the driver's list);
        // only while the button is down, a frame after it went down.
        EXPECT_EQ(c.bx, 0);
        EXPECT_GE(c.at, 2.0);
        EXPECT_LE(c.at, 2.6);
      } else {
        ADD_FAILURE() << "a call at " << std::hex << c.ax;
      }
    }
    EXPECT_GT(polls, 30);
    if (k.stick && k.button3) EXPECT_GT(syncs, 10);
    else EXPECT_EQ(syncs, 0);
  }
}

// Alt+V with the cheats on (the chat word) shows the overlay: the build's
// items down the right half, the memory pool's blocks down the left.
TEST(MainDevices, AltVWithCheatsOnShowsTheDebugOverlay) {
  TempDir tmp;
  const std::string game = tmp / "game", c_drive = tmp / "c";
  std::filesystem::copy(testing_support::main_data_dir(), game, std::filesystem::copy_options::recursive);
  std::filesystem::create_directories(c_drive);
  write_file(tmp / "overlay.script",
             "at 1 key i\nafter 0.3 type \"glint\"\nafter 0.3 key Return\nafter 0.5 key LeftAlt+v\n"
             "after 1 screenshot debug_overlay.hash\nafter 0 screenshot debug_overlay.png\n"
             "after 0.2 key LeftAlt+v\nafter 0.5 screenshot overlay_gone.hash\n");
  auto r = run_main(testing_support::main_args(c_drive, {"--script", tmp / "overlay.script", "--time-limit", "5", "--",
                                                         "-custom", "-level", "0"}),
                    game, {}, 180);
  EXPECT_EQ(r.exit_code, 124) << r.out << r.err;
  expect_shot_golden(game, "debug_overlay");
  EXPECT_NE(read_file(game + "/debug_overlay.hash"), read_file(game + "/overlay_gone.hash"));
}

}  // namespace
