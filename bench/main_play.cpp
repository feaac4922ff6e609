// One minute of main's play in virtual time: the level of the sample set
// flown from a script (the pointer steering, the arrows changing speed and
// strafing), every frame read, simulated, drawn and shown on the headless PC.
// Its counters: vs_real_time, virtual seconds played per second of host CPU
// time, and wall_vs_real_time, per second of wall time (the goal is 240 or
// more); cpu_s, the minute's host CPU seconds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/output_check.h"
#include "bench/yardstick.h"
#include "flight/shell/game_shell.h"
#include "platform/host/run.h"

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
  const std::string text = std::string(variant == 1 ? "at 0.5 key r\n" : "") + kScript;
  char script[] = "/tmp/main_play_XXXXXX";
  int fd = mkstemp(script);
  if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size())) {
    state.SkipWithError("cannot write the script");
    return;
  }
  close(fd);
  if (chdir(MAIN_DATA_DIR) != 0) {
    state.SkipWithError("no sample data: build the sample_data target");
    std::remove(script);
    return;
  }
  const std::string screen = std::string(script) + ".bin";
  std::vector<std::string> args = {"main",          "--headless", "--time-limit", "60", "--script", script,
                                   "--dump-screen", screen,       "--",           "-custom", "-level", "0"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto wall_start = std::chrono::steady_clock::now();
  const int64_t cpu_start = bench_yardstick::thread_cpu_ns();
  bench_yardstick::against_real_time(state, 60.0, [&] {
    int code = pc::run_program("main", int(argv.size() - 1), argv.data(), flight::main_program);
    if (code != 124) state.SkipWithError("the run did not last its minute");
  });
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  // On a busy machine the wall time counts the other programs' turns too.
  state.counters["wall_vs_real_time"] = wall > 0 ? 60.0 / wall : 0.0;
  state.counters["cpu_s"] = double(bench_yardstick::thread_cpu_ns() - cpu_start) / 1e9;
  bench_check::require_drawn_screen(screen, "main's minute of play");
  std::remove(script);
  std::remove(screen.c_str());
}
BENCHMARK(BM_MainOneMinuteOfPlay)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
