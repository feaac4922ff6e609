// A minute of kelvar's fighting on the headless PC: one player against the
// computer, the round's frames paced by the timer the game polls. Counter
// cpu_s: host CPU seconds for the run, the title and menu's four seconds
// included (the goal is under 0.25). Arg 1 writes the sound to a WAV file:
// a headless run emulates the sound chips only when something takes their
// output, so that is the cost of the music and effects.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/output_check.h"
#include "bench/yardstick.h"
#include "fight/game_flow.h"
#include "platform/host/run.h"

namespace {

// The title, the menu's first item (one player), the first character; then
// the fight runs on its own for a minute.
const char kScript[] = "at 3.0 key Return\nat 3.5 key Return\n";

void BM_KelvarOneMinuteOfFight(benchmark::State& state) {
  char script[] = "/tmp/kelvar_fight_XXXXXX";
  int fd = mkstemp(script);
  if (fd < 0 || write(fd, kScript, sizeof kScript - 1) != ssize_t(sizeof kScript - 1)) {
    state.SkipWithError("cannot write the script");
    return;
  }
  close(fd);
  if (chdir(KELVAR_DATA_DIR) != 0) {
    state.SkipWithError("no sample data: build the sample_data target");
    std::remove(script);
    return;
  }
  const std::string wav = std::string(script) + ".wav", screen = std::string(script) + ".bin";
  std::vector<std::string> args = {"kelvar", "--headless", "--time-limit", "64", "--script", script,
                                   "--dump-screen", screen};
  if (state.range(0) == 1) args.insert(args.end(), {"--audio-out", wav});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int64_t cpu_start = bench_yardstick::thread_cpu_ns();
  for (auto _ : state) {
    int code = pc::run_program("kelvar", int(argv.size() - 1), argv.data(), kelvar::kelvar_main);
    if (code != 124) state.SkipWithError("the run did not last its minute");
  }
  state.counters["cpu_s"] = double(bench_yardstick::thread_cpu_ns() - cpu_start) / 1e9;
  bench_check::require_drawn_screen(screen, "kelvar's fight");
  if (state.range(0) == 1)
    bench_check::require(bench_check::seconds_of_sound(wav) > 30, "kelvar's fight was silent for most of its minute");
  std::remove(script);
  std::remove(wav.c_str());
  std::remove(screen.c_str());
}
BENCHMARK(BM_KelvarOneMinuteOfFight)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
