// Speed as a ratio to a yardstick measured in the same run. The machines are
// shared and noisy, so absolute figures say little; a benchmark times its own
// work and a named yardstick alternately, in blocks of about 200 microseconds
// of thread CPU time each, and prints counter vs_<yardstick>: the yardstick's
// time over the work's for the same job (above 1 the work is faster).
//
//   against(state, "zlib_inflate", [&] { decode(); }, [&] { inflate(); });
//   against_real_time(state, 1.0, [&] { render_one_second(); });
#pragma once
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace bench_yardstick {

inline int64_t thread_cpu_ns() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

constexpr int64_t kBlockNs = 200000;

// Runs of `f` in a block of about kBlockNs, measured after a first, warming run.
template <class F>
int64_t block_size(F& f) {
  f();
  int64_t runs = 0, t0 = thread_cpu_ns(), t = t0;
  while (t - t0 < kBlockNs / 10 && runs < 100000) {
    f();
    ++runs;
    t = thread_cpu_ns();
  }
  int64_t each = std::max<int64_t>((t - t0) / std::max<int64_t>(runs, 1), 1);
  return std::clamp<int64_t>(kBlockNs / each, 1, 100000);
}

// Times `work` as the benchmark's job, and `yardstick` (the same job done the
// plain way) between its blocks, outside the benchmark's timing.
template <class Work, class Yardstick>
void against(benchmark::State& state, const std::string& name, Work&& work, Yardstick&& yardstick) {
  const int64_t block = block_size(work);
  block_size(yardstick);  // warm
  int64_t work_ns = 0, yard_ns = 0, runs = 0;
  int64_t start = thread_cpu_ns();
  auto yardstick_block = [&](int64_t n, bool timing) {
    int64_t end = thread_cpu_ns();
    work_ns += end - start;
    if (timing) state.PauseTiming();
    int64_t y0 = thread_cpu_ns();
    for (int64_t i = 0; i < n; ++i) yardstick();
    yard_ns += thread_cpu_ns() - y0;
    if (timing) state.ResumeTiming();
    start = thread_cpu_ns();
  };
  for (auto _ : state) {
    work();
    if (++runs == block) {
      yardstick_block(runs, true);
      runs = 0;
    }
  }
  if (runs > 0) yardstick_block(runs, false);  // the benchmark's timing has stopped
  state.counters["vs_" + name] = work_ns > 0 ? double(yard_ns) / double(work_ns) : 0.0;
}

// For work that stands for a stretch of virtual time (audio rendered, a bus
// access): virtual seconds done per second of host CPU time.
template <class Work>
void against_real_time(benchmark::State& state, double virtual_seconds_per_run, Work&& work) {
  int64_t t0 = thread_cpu_ns();
  for (auto _ : state) work();
  int64_t ns = thread_cpu_ns() - t0;
  state.counters["vs_real_time"] =
      ns > 0 ? virtual_seconds_per_run * double(state.iterations()) * 1e9 / double(ns) : 0.0;
}

// The yardstick of copies: memcpy of n bytes between two host buffers.
struct Memcpy {
  std::vector<uint8_t> from, to;
  explicit Memcpy(size_t n) : from(n, 5), to(n) {}
  void operator()() {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
};

}  // namespace bench_yardstick
