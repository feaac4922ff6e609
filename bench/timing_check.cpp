// A check of the benches' timing (bench/yardstick.h) on stand-ins of known
// cost: loops of N round trips through a volatile byte (each a load and a
// store back, and the next load waits on the store), timed by against() as
// the work against a yardstick of one round trip, and each timed again in
// one long loop after the benchmark. The work's figure must come within
// twice its long loop's (against() holds the yardstick to the same), or the
// bench stops: a timing that counted its clock's reads, or sized its blocks
// by a read after every run, fails here at the cheapest stand-ins (eight
// round trips, 17 ns: a read of the monotonic clock at every run, some
// 27 ns, more than doubles it). A single round trip, 2 ns, is no stand-in:
// in about one process in ten it came out at 5 ns a run inside the
// library's loop and at 2 in a plain loop of it. A round trip waits on the
// one before, so it costs much the same on a busy host;
// plain reads, seven times cheaper, go as fast as the other work sharing
// the core lets them and vary too much to hold anything to. Counters work_ns and
// long_loop_work_ns are the work's two figures; vs_one_round_trip should be
// near 1/N. It has no golden: a stand-in makes nothing but time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/bench_files.h"
#include "bench/yardstick.h"

namespace {

volatile uint8_t byte = 7;

void round_trips(int64_t n) {
  for (int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(byte);
}

void BM_VolatileRoundTrips(benchmark::State& state) {
  const int64_t n = state.range(0);
  auto work = [n] { round_trips(n); };
  const bench_yardstick::Figures f = bench_yardstick::against(state, "one_round_trip", work, [] { round_trips(1); });
  if (!f.checked) return;  // a first call of few runs (bench/yardstick.h)
  double work_ns = f.work_ns, loop_ns = 0;
  const bool agree = bench_yardstick::agrees_with_long_loops(work, bench_yardstick::block_size(work), work_ns, loop_ns);
  state.counters["work_ns"] = f.work_ns;
  state.counters["long_loop_work_ns"] = loop_ns;
  if (!agree) {
    char took[160];
    std::snprintf(took, sizeof took, "%lld round trips took %.3g ns a run as the work and %.3g ns in a long loop",
                  static_cast<long long>(n), f.work_ns, loop_ns);
    bench_files::fail(took);
  }
}
BENCHMARK(BM_VolatileRoundTrips)->Arg(8)->Arg(64)->Arg(512)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
