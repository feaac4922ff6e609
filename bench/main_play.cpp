// One minute of main's play in virtual time: the level of the sample set
// flown from a script (the pointer steering, the arrows changing speed and
// strafing), every frame read, simulated, drawn and shown on the headless PC.
// Each minute is a fresh run of the program in a process of its own, so every
// repetition times the same minute. Its counters: vs_real_time, virtual
// seconds played per second of host CPU time, and wall_vs_real_time, per
// second of wall time (the goal is 240 or more); cpu_s, a minute's host CPU
// seconds, which is also the Time column (the CPU column is only the bench's
// own waiting).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/output_check.h"
#include "bench/program_run.h"
#include "flight/shell/game_shell.h"

namespace {

const char kScript[] = R"(at 1.0 mouse 160 100 none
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

// Arg: 0 the 320 x 200 screen, 1 the 640 x 480 one (the R key at the start).
void BM_MainOneMinuteOfPlay(benchmark::State& state) {
  const int variant = int(state.range(0));
  const bench_program::TempFile script("main_play", ".txt", std::string(variant == 1 ? "at 0.5 key r\n" : "") + kScript);
  const bench_program::TempFile screen("main_play", ".bin");
  if (script.path.empty() || screen.path.empty()) {
    state.SkipWithError("cannot write the script");
    return;
  }
  const std::vector<std::string> args = {"main",          "--headless",  "--time-limit", "60", "--script", script.path,
                                         "--dump-screen", screen.path, "--",           "-custom", "-level", "0"};
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    std::remove(screen.path.c_str());  // each run's own picture is checked
    const bench_program::Outcome run = bench_program::run_in_child(MAIN_DATA_DIR, args, flight::main_program);
    bench_program::require_full_time(run, "main's minute of play");
    bench_check::require_drawn_screen(screen.path, "main's minute of play");
    state.SetIterationTime(run.cpu_s);
    cpu += run.cpu_s;
    wall += run.wall_s;
  }
  const double minutes = double(state.iterations());
  state.counters["vs_real_time"] = cpu > 0 ? 60.0 * minutes / cpu : 0.0;
  // On a busy machine the wall time counts the other programs' turns too.
  state.counters["wall_vs_real_time"] = wall > 0 ? 60.0 * minutes / wall : 0.0;
  state.counters["cpu_s"] = minutes > 0 ? cpu / minutes : 0.0;
}
BENCHMARK(BM_MainOneMinuteOfPlay)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
