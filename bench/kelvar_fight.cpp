// A minute of kelvar's fighting on the headless PC: two players, CORVAN and
// BRISA, in one round that lasts the minute, its frames paced by the timer
// the game polls. They throw shots in turn, one every nine seconds, three
// each; two of each player's land (80 of 140 health), so nobody is knocked
// out and every frame of the minute is the fight. (The computer would knock
// out a player left alone within twenty seconds, and the rest of the minute
// would be the high-score table waiting for a name.) Counter cpu_s: host CPU
// seconds for the run, the title, menu and selection's 5.5 s before the round
// included (the goal is under 0.25). Arg 1 writes the sound to a WAV file: a
// headless run emulates the sound chips only when something takes their
// output, so that is the cost of the music and effects.
//
// Output, against the golden: every picture the screen showed, digested in
// the run's process at each retrace at which it may have changed (every
// frame drawn), chained a second of PC time at a time
// (bench_program::watch_screen; the digests' CPU time is taken out of
// cpu_s); the twelve pictures of the arena, the screen the run ended on, the
// scores printed and, with sound, each second of it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/output_check.h"
#include "bench/program_run.h"
#include "fight/game_flow.h"
#include "tools/png_preview.h"

namespace {

// When the round starts with this script's menu keys (the game's own pace).
constexpr double kRoundStart = 5.514;
// Frames of 45 ms; frame k of the round, halfway between two readings.
double frame_at(int k) { return kRoundStart + 0.0225 + 0.045 * k; }
constexpr double kRoundEnd = kRoundStart + 60.1;  // the run's end: the round goes on
constexpr int kShotsEach = 3;
// The seconds of PC time the run lasts, each begun.
constexpr int kRunSeconds = int(kRoundEnd) + 1;
// Pictures of the arena taken during the round, every five seconds.
constexpr int kPictures = 12;
double picture_at(int n) { return kRoundStart + 5.0 * (n + 1); }

// The menu's two players and the selection (player 1 CORVAN, player 2
// BRISA), then the shots: down, down and forward, forward, the first button,
// each for two frames.
std::string fight_script(const std::vector<std::string>& pictures) {
  std::vector<std::pair<double, std::string>> events;
  const char* menu[] = {"Down", "Down", "Down", "Return"};
  for (int i = 0; i < 4; ++i) events.emplace_back(3.0 + 0.1 * i, std::string("key ") + menu[i]);
  for (int i = 0; i < 3; ++i) events.emplace_back(4.0 + 0.1 * i, "key Up");
  events.emplace_back(4.3, "key Return");
  events.emplace_back(5.0, "key Down");
  events.emplace_back(5.1, "key Return");
  events.emplace_back(5.2, "key Space");
  for (int shot = 0; shot < 2 * kShotsEach; ++shot) {
    const int player = 2 - shot % 2, k = 100 + 200 * shot;
    const std::string down = player == 1 ? "Down" : "v", forward = player == 1 ? "Left" : "g",
                      button = player == 1 ? "Period" : "z";
    events.insert(events.end(), {{frame_at(k), "keydown " + down},
                                 {frame_at(k + 2), "keydown " + forward},
                                 {frame_at(k + 4), "keyup " + down},
                                 {frame_at(k + 6), "keyup " + forward},
                                 {frame_at(k + 6), "keydown " + button},
                                 {frame_at(k + 8), "keyup " + button}});
  }
  for (int n = 0; n < kPictures; ++n) events.emplace_back(picture_at(n), "screenshot " + pictures[size_t(n)]);
  std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string s;
  char at[32];
  for (const auto& [t, what] : events) {
    std::snprintf(at, sizeof at, "at %.4f ", t);
    s += at + what + "\n";
  }
  return s;
}

// The pixels of a 320 x 200 picture, empty when the dump holds another.
std::vector<uint8_t> pixels_320x200(const std::string& path) {
  bench_check::DumpedPicture p = bench_check::dumped_picture(path);
  return p.width == 320 && p.height == 200 ? std::move(p.pixels) : std::vector<uint8_t>();
}

// A health bar's length: the bar's colour along its middle line, x0 to x1.
int bar_length(const std::vector<uint8_t>& screen, int x0, int x1) {
  constexpr int kBarLine = 191, kBarColour = 19;
  int n = 0;
  for (int x = x0; x <= x1; ++x) n += screen[size_t(kBarLine * 320 + x)] == kBarColour;
  return n;
}

// Stops the bench unless the minute was the fight: hits scored (a score
// printed at each), both fighters hurt and neither knocked out at the end,
// and the arena drawn anew through the minute: at least half the pictures
// different (two fighters standing still between shots look alike, 7 of 12
// differ here).
void require_fought(const std::string& out_path, const std::string& screen_path,
                    const std::vector<std::string>& pictures, const std::string& what) {
  std::ifstream out(out_path);
  int lines = 0;
  for (long score; out >> score;) ++lines;
  const int hits = lines - 2;  // the round opens with both scores
  bench_check::require(hits >= 2, what + " scored " + std::to_string(std::max(hits, 0)) + " hits");
  const std::vector<uint8_t> end = pixels_320x200(screen_path);
  bench_check::require(!end.empty(), what + " did not end on the arena");
  const int full = 141, second = bar_length(end, 2, 142), first = bar_length(end, 177, 317);
  bench_check::require(first > 0 && first < full && second > 0 && second < full,
                       what + " left health bars of " + std::to_string(first) + " and " + std::to_string(second) +
                           " of " + std::to_string(full) + ": a fighter unhurt, or knocked out before the minute");
  std::vector<std::vector<uint8_t>> arenas;
  for (const std::string& p : pictures) {
    std::vector<uint8_t> arena = pixels_320x200(p);
    arena.resize(182 * 320);  // the rows the round's frames are drawn into
    if (std::find(arenas.begin(), arenas.end(), arena) == arenas.end()) arenas.push_back(std::move(arena));
  }
  bench_check::require(arenas.size() * 2 >= pictures.size(), what + " showed " + std::to_string(arenas.size()) +
                                                                 " different arenas in its " +
                                                                 std::to_string(pictures.size()) + " pictures");
}

// A raw screen dump as a PNG, for review.
void write_dump_png(const std::string& dump, const std::string& png) {
  const bench_check::DumpedPicture p = bench_check::dumped_picture(dump);
  std::string error;
  if (p.pixels.empty() || !write_indexed_png(png, p.pixels.data(), p.width, p.height, p.width, p.dac.data(), error))
    bench_check::fail(png + ": no picture in " + dump + " " + error);
}

uint64_t file_digest(const std::string& path) {
  const std::vector<uint8_t> bytes = bench_check::file_bytes(path);
  return bench_check::digest(bytes.data(), bytes.size());
}

using Seen = bench_program::ScreenSeen<kRunSeconds>;

// The run's output against the golden.
void require_golden(const std::string& name, const Seen& seen, const std::vector<std::string>& pictures,
                    const std::string& screen, const std::string& out, const std::string& wav) {
  bench_check::require(seen.seconds == kRunSeconds, "kelvar's fight was seen for " +
                                                        std::to_string(seen.seconds) + " of its " +
                                                        std::to_string(kRunSeconds) + " seconds");
  bench_check::Golden shown(name + "/shown", "second");
  for (int n = 0; n < kRunSeconds; ++n) shown.expect(n + 1, seen.digest[n]);
  bench_check::Golden arena(name, "picture");
  for (size_t n = 0; n < pictures.size(); ++n)
    arena.expect(int64_t(n) + 1, file_digest(pictures[n]), [&](const std::string& png) { write_dump_png(pictures[n], png); });
  bench_check::Golden end(name + "/end", "screen");
  end.expect(1, file_digest(screen), [&](const std::string& png) { write_dump_png(screen, png); });
  bench_check::Golden scores(name + "/scores", "printout");
  scores.expect(1, file_digest(out));
  if (wav.empty()) return;
  bench_check::Golden heard(name + "/sound", "second", ".wav");
  bench_check::expect_seconds_of_wav(heard, wav, int(kRoundEnd), "kelvar's fight");
}

// Each run is the program's own, in a process of its own, so a second run
// does not go on from the first one's score. The Time column is the run's
// host CPU time.
void BM_KelvarOneMinuteOfFight(benchmark::State& state) {
  const bool heard = state.range(0) == 1;
  std::deque<bench_program::TempFile> picture_files;  // not moved: each removes its file
  std::vector<std::string> pictures;
  for (int n = 0; n < kPictures; ++n) pictures.push_back(picture_files.emplace_back("kelvar_fight", ".bin").path);
  const bench_program::TempFile script("kelvar_fight", ".txt", fight_script(pictures)), screen("kelvar_fight", ".bin"),
      wav("kelvar_fight", ".wav"), out("kelvar_fight", ".out");
  bool made = !script.path.empty() && !screen.path.empty() && !wav.path.empty() && !out.path.empty();
  for (const std::string& p : pictures) made &= !p.empty();
  if (!made) {
    state.SkipWithError("cannot write the script");
    return;
  }
  char limit[16];
  std::snprintf(limit, sizeof limit, "%.1f", kRoundEnd);
  std::vector<std::string> args = {"kelvar", "--headless", "--time-limit", limit, "--script", script.path,
                                   "--dump-screen", screen.path};
  if (heard) args.insert(args.end(), {"--audio-out", wav.path});
  const std::string name = std::string("KelvarOneMinuteOfFight/") + (heard ? "heard" : "silent");
  bench_program::SharedRecord<Seen> seen;
  if (!seen) {
    state.SkipWithError("cannot share memory with the run");
    return;
  }
  std::string review;
  if (bench_check::updating_golden()) {
    review = (bench_files::review_dir() / BENCH_NAME / name / "shown").string();
    std::filesystem::create_directories(review);
  }
  bench_program::watch_screen(seen, review);
  double cpu = 0;
  for (auto _ : state) {
    // Each run's own pictures, scores and sound are checked.
    for (const std::string& p : pictures) std::remove(p.c_str());
    std::remove(screen.path.c_str());
    std::remove(wav.path.c_str());
    seen.clear();
    const bench_program::Outcome run =
        bench_program::run_in_child(bench_files::sample_dir("kelvar"), args, kelvar::kelvar_main, out.path);
    bench_program::require_full_time(run, "kelvar's fight");
    require_fought(out.path, screen.path, pictures, "kelvar's fight");
    require_golden(name, *seen, pictures, screen.path, out.path, heard ? wav.path : "");
    const double cpu_s = run.cpu_s - seen->digest_cpu_s;
    state.SetIterationTime(cpu_s);
    cpu += cpu_s;
  }
  bench_program::stop_watching_screen();
  state.counters["cpu_s"] = state.iterations() > 0 ? cpu / double(state.iterations()) : 0.0;
}
BENCHMARK(BM_KelvarOneMinuteOfFight)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
