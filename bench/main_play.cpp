// One minute of main's play in virtual time: the level of the sample set
// flown from a script (the pointer steering, the arrows changing speed and
// strafing), every frame read, simulated, drawn and shown on the headless PC.
// Each minute is a fresh run of the program in a process of its own, so every
// repetition times the same minute. Its output is checked against the
// golden: each second of PC time the frame observer (flight::frame_observer)
// digests the world's hash and the frame drawn last, in the run's own
// process; then the screen the run ended on, and, in the variant heard
// (--audio-out, the effects on the Sound Blaster and the music on the FM
// chip), each second of the sound.
//
// Variants: wide:1 the 640 x 480 screen (the R key at the start); heard:1
// the sound: a headless run emulates the sound chips only when something
// takes their output (--audio-out), and a direct start (-custom) plays no
// sound, so this minute starts through the front end with the cards named
// (QM_SOUND, QM_MUSIC) and its chips emulated; the others time no sound.
//
// Counters: vs_real_time, virtual seconds played (from the first frame of
// the level to the time limit) per second of host CPU time spent in them
// (the start-up, and the heard run's front end, left out), and
// wall_vs_real_time, the same per second of the whole run's wall time;
// cpu_s, the play's host CPU seconds, which is also the Time column (the CPU
// column is only the bench's own waiting); frames, the minute's frames, and
// frame_us, a frame's host CPU microseconds.
//
// The goal is a vs_real_time of 25 or more at 320 x 200 and 40 or more at
// 640 x 480, without sound. main draws its frames back to back, and the
// PC's time of one is mostly its copy into video memory at the bus's pace
// (8.1 ms for 64,000 bytes, 38.8 ms for 307,200): the minute is some 7,400
// frames at 320 x 200 and 1,550 at 640 x 480, each a world turn and a
// landscape view drawn whole with the HUD over it. The goals come from
// measurement, not from a player's need (the window plays at 1 times real
// time): on the shared 8-core host they were set on, a frame took 160-250
// and 640-940 us, and the goals leave it 320 and 970 us, about twice that,
// so that a change that slows the frame shows while a loaded host does not.
// At 25 times real time a minute of play costs 4 % of a core. A goal of 240
// left a 640 x 480 frame some 35 copies of itself at memcpy's pace, where the
// landscape view alone takes 77 to 194 (bench_landscape_view): only a run
// that skipped the drawing came near it.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/output_check.h"
#include "bench/program_run.h"
#include "flight/core/world.h"
#include "flight/core/world_hash.h"
#include "flight/render/video.h"
#include "flight/shell/game_shell.h"
#include "platform/devices/vga.h"
#include "platform/machine/clock.h"
#include "tests/support/main_sound_start.h"
#include "tools/png_preview.h"

namespace {

// The flight, from its first line's time (1.0, or 12.5 after the front end).
const char kFlight[] = R"(mouse 160 100 none
after 1.0 keydown Up
after 2.0 keyup Up
after 1.0 mouse 230 80 none
after 5.0 mouse 100 130 none
after 5.0 keydown Left
after 2.0 keyup Left
after 5.0 mouse 270 60 none
after 10.0 keydown Down
after 3.0 keyup Down
after 5.0 mouse 160 100 none
after 10.0 mouse 200 120 none
)";

constexpr int kSeconds = 60;

// A start through the front end, as a player starts a game with sound.
constexpr const char* kFrontEnd = testing_support::kMainSoundStartScript;
constexpr double kFrontEndSeconds = testing_support::kMainSoundStartSeconds;

// What the run's frames made, taken each second of PC time by the frame
// observer in the run's own process and read by the bench after the run.
struct PlaySeen {
  int64_t frames;
  int seconds;  // seconds digested
  pc::Ticks first, next;  // the PC's time at the first frame, and of the next digest
  double cpu_at_first;    // the run's host CPU seconds before its first frame
  uint64_t digest[kSeconds];  // second n's: the world's hash and the frame drawn last
};
bench_program::SharedRecord<PlaySeen> seen;
std::string review_dir;  // where the run writes each second's frame, when renewing

// The frame drawn last (the observer runs before the next is drawn), with
// its HUD, through the DAC.
void write_frame_png(const std::string& png) {
  std::vector<uint8_t> dac(768);
  const pc::Vga& vga = pc::vga();
  std::memcpy(dac.data(), vga.dac(), dac.size());
  std::string error;
  write_indexed_png(png, flight::screen_buffer->get(), flight::screen_width, flight::screen_height, flight::screen_width,
                    dac.data(), error);
}

double process_cpu_s() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(u.ru_utime) + seconds(u.ru_stime);
}

void watch_frame() {
  PlaySeen& s = *seen;
  if (s.frames++ == 0) {
    s.first = pc::now();
    s.cpu_at_first = process_cpu_s();
  }
  if (pc::now() < s.next || s.seconds >= kSeconds) return;
  s.next = pc::now() + pc::kPitHz;
  bench_check::Digest d;
  d.add_value(flight::world_hash());
  d.add(flight::screen_buffer->get(), size_t(flight::screen_width) * size_t(flight::screen_height));
  s.digest[s.seconds] = d.value();
  if (!review_dir.empty()) write_frame_png(review_dir + "/second_" + std::to_string(s.seconds) + ".png");
  ++s.seconds;
}

// The run's output against the golden: each second it played (the first
// taken at its first frame), the screen it ended on, and, when heard, each
// second of its sound (`heard_seconds_of`, from the run's start).
void require_played(const std::string& name, const std::string& screen, const std::string& wav, int heard_seconds_of) {
  const PlaySeen& s = *seen;
  bench_check::require(s.seconds == kSeconds, "main's minute of play was seen for only " + std::to_string(s.seconds) + " seconds");
  bench_check::Golden seconds(name, "second");
  for (int n = 0; n < kSeconds; ++n) seconds.expect(n + 1, s.digest[n]);
  const std::vector<uint8_t> dump = bench_check::file_bytes(screen);
  bench_check::Golden end(name + "/end", "screen");
  end.expect(1, bench_check::digest(dump.data(), dump.size()));
  if (heard_seconds_of == 0) return;
  bench_check::Golden heard(name + "/sound", "second", ".wav");
  bench_check::expect_seconds_of_wav(heard, wav, heard_seconds_of, "main's minute of play");
}

void BM_MainOneMinuteOfPlay(benchmark::State& state) {
  const bool wide = state.range(0) != 0, heard = state.range(1) != 0;
  const std::string name = std::string("MainOneMinuteOfPlay/") + (wide ? "640x480" : "320x200") + (heard ? "/heard" : "");
  // The heard minute starts through the front end and plays on for its
  // minute after it.
  const double flight_at = heard ? kFrontEndSeconds + 1.0 : 1.0;
  const std::string limit = std::to_string(int(heard ? kFrontEndSeconds + 60.5 : 60));
  const bench_program::TempFile script("main_play", ".txt",
                                       std::string(heard ? kFrontEnd : "") + (wide ? "at 0.5 key r\n" : "") + "at " +
                                           std::to_string(flight_at) + " " + kFlight);
  const bench_program::TempFile screen("main_play", ".bin"), wav("main_play", ".wav");
  if (script.path.empty() || screen.path.empty() || wav.path.empty() || !seen) {
    state.SkipWithError("cannot make the run's files");
    return;
  }
  std::vector<std::string> args = {"main", "--headless", "--time-limit", limit, "--script", script.path, "--dump-screen", screen.path};
  if (heard)
    args.insert(args.end(), {"--audio-out", wav.path, "--env", "QM_SOUND=SBLAST 220 5 1", "--env", "QM_MUSIC=ADLIB 388"});
  args.push_back("--");
  if (!heard) args.push_back("-custom");
  args.insert(args.end(), {"-level", "0"});
  flight::frame_observer = watch_frame;
  review_dir.clear();
  if (bench_check::updating_golden()) {
    review_dir = (bench_files::review_dir() / BENCH_NAME / name).string();
    std::filesystem::create_directories(review_dir);
  }
  double cpu = 0, wall = 0, played = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    std::remove(screen.path.c_str());  // each run's own picture and sound are checked
    std::remove(wav.path.c_str());
    seen.clear();
    const bench_program::Outcome run = bench_program::run_in_child(bench_files::sample_dir("main"), args, flight::main_program);
    bench_program::require_full_time(run, "main's minute of play");
    require_played(name, screen.path, wav.path, heard ? std::stoi(limit) : 0);
    // The play from its first frame to the time limit: the start-up (and
    // the heard run's front end) before it left out.
    const double cpu_s = run.cpu_s - seen->cpu_at_first;
    played += std::stod(limit) - double(seen->first) / double(pc::kPitHz);
    frames += seen->frames;
    state.SetIterationTime(cpu_s);
    cpu += cpu_s;
    wall += run.wall_s;
  }
  const double minutes = double(state.iterations());
  state.counters["vs_real_time"] = cpu > 0 ? played / cpu : 0.0;
  // The whole run's wall time: on a busy machine it counts the other
  // programs' turns too.
  state.counters["wall_vs_real_time"] = wall > 0 ? played / wall : 0.0;
  state.counters["cpu_s"] = minutes > 0 ? cpu / minutes : 0.0;
  state.counters["frames"] = minutes > 0 ? double(frames) / minutes : 0.0;
  state.counters["frame_us"] = frames > 0 ? cpu * 1e6 / double(frames) : 0.0;
}
BENCHMARK(BM_MainOneMinuteOfPlay)
    ->ArgNames({"wide", "heard"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
