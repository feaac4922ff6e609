// A minute of kelvar's fighting on the headless PC: one player against the
// computer, the round's frames paced by the timer the game polls. Counter
// cpu_s: host CPU seconds for the run, the title and menu's four seconds
// included (the goal is under 0.25). Arg 1 writes the sound to a WAV file:
// a headless run emulates the sound chips only when something takes their
// output, so that is the cost of the music and effects.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/output_check.h"
#include "bench/program_run.h"
#include "fight/game_flow.h"

namespace {

// The title, the menu's first item (one player), the first character; then
// the fight runs on its own for a minute.
const char kScript[] = "at 3.0 key Return\nat 3.5 key Return\n";

// Each run is the program's own, in a process of its own, so a second run
// does not go on from the first one's score. The Time column is the run's
// host CPU time.
void BM_KelvarOneMinuteOfFight(benchmark::State& state) {
  const bool heard = state.range(0) == 1;
  const bench_program::TempFile script("kelvar_fight", ".txt", kScript), screen("kelvar_fight", ".bin"),
      wav("kelvar_fight", ".wav");
  if (script.path.empty() || screen.path.empty() || wav.path.empty()) {
    state.SkipWithError("cannot write the script");
    return;
  }
  std::vector<std::string> args = {"kelvar", "--headless", "--time-limit", "64", "--script", script.path,
                                   "--dump-screen", screen.path};
  if (heard) args.insert(args.end(), {"--audio-out", wav.path});
  double cpu = 0;
  for (auto _ : state) {
    std::remove(screen.path.c_str());  // each run's own picture and sound are checked
    std::remove(wav.path.c_str());
    const bench_program::Outcome run = bench_program::run_in_child(KELVAR_DATA_DIR, args, kelvar::kelvar_main);
    bench_program::require_full_time(run, "kelvar's fight");
    bench_check::require_drawn_screen(screen.path, "kelvar's fight");
    if (heard)
      bench_check::require(bench_check::seconds_of_sound(wav.path) > 30, "kelvar's fight was silent for most of its minute");
    state.SetIterationTime(run.cpu_s);
    cpu += run.cpu_s;
  }
  state.counters["cpu_s"] = state.iterations() > 0 ? cpu / double(state.iterations()) : 0.0;
}
BENCHMARK(BM_KelvarOneMinuteOfFight)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
