// Speed as a ratio to a yardstick measured in the same run. The machines are
// shared and noisy, so absolute figures say little; a benchmark times its own
// work and a named yardstick alternately, in blocks of about 200 microseconds
// of thread CPU time each, and prints counter vs_<yardstick>: the yardstick's
// time for one run over the work's (above 1 the work is faster).
//
//   against(state, "zlib_inflate", [&] { decode(); }, [&] { inflate(); });
//   against_real_time(state, 1.0, [&] { render_one_second(); });
//
// Both take a `Between`: what runs outside the timing before and after every
// so many runs (the output checks of bench/output_check.h).
#pragma once
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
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

// Untimed work between runs: with `every` > 0, `before` runs before the first
// of every `every` runs and `after` after the last. When the library stops
// inside such a stretch, its remaining runs are made after the timing, so
// that `after` always sees whole stretches.
struct Between {
  int64_t every = 0;
  std::function<void()> before, after;
};

// The work's own thread CPU time, less what runs outside its timing.
class WorkClock {
 public:
  explicit WorkClock(benchmark::State& state) : state_(state), start_(thread_cpu_ns()) {}
  // Runs `f` outside the work's time (and the library's, while it times).
  template <class F>
  void outside(F&& f, bool timing = true) {
    ns_ += thread_cpu_ns() - start_;
    if (timing) state_.PauseTiming();
    f();
    if (timing) state_.ResumeTiming();
    start_ = thread_cpu_ns();
  }
  int64_t stop() {
    ns_ += thread_cpu_ns() - start_;
    start_ = thread_cpu_ns();
    return ns_;
  }

 private:
  benchmark::State& state_;
  int64_t start_, ns_ = 0;
};

// The library's loop over `work`, with `between` and, every `block` runs,
// `each_block` outside the timing; returns the work's own CPU time.
template <class Work, class Block>
int64_t timed_runs(benchmark::State& state, Work& work, const Between& between, int64_t block, Block&& each_block) {
  WorkClock clock(state);
  int64_t in_stretch = 0, in_block = 0;
  for (auto _ : state) {
    if (between.every > 0 && in_stretch == 0 && between.before) clock.outside(between.before);
    work();
    if (between.every > 0 && ++in_stretch == between.every) {
      if (between.after) clock.outside(between.after);
      in_stretch = 0;
    }
    if (block > 0 && ++in_block == block) {
      clock.outside(each_block);
      in_block = 0;
    }
  }
  const int64_t ns = clock.stop();
  if (in_stretch > 0) {
    for (; in_stretch < between.every; ++in_stretch) work();
    if (between.after) between.after();
  }
  return ns;
}

// Times `work` as the benchmark's job, and `yardstick` (the same job done the
// plain way) between its blocks, outside the benchmark's timing: as many
// runs as the work's block had, but no more than its own block of time
// holds, so work that turns nearly free still ends soon (the yardstick
// never takes much more time than the work).
template <class Work, class Yardstick>
void against(benchmark::State& state, const std::string& name, Work&& work, Yardstick&& yardstick,
             const Between& between = {}) {
  const int64_t block = block_size(work);
  const int64_t yard_block = std::min(block, block_size(yardstick));
  int64_t yard_ns = 0, yard_runs = 0;
  auto yardstick_block = [&] {
    const int64_t y0 = thread_cpu_ns();
    for (int64_t i = 0; i < yard_block; ++i) yardstick();
    yard_ns += thread_cpu_ns() - y0;
    yard_runs += yard_block;
  };
  const int64_t work_ns = timed_runs(state, work, between, block, yardstick_block);
  if (yard_runs == 0) yardstick_block();  // the benchmark's timing has stopped
  const double work_each = double(work_ns) / double(std::max<int64_t>(state.iterations(), 1));
  const double yard_each = double(yard_ns) / double(yard_runs);
  state.counters["vs_" + name] = work_each > 0 ? yard_each / work_each : 0.0;
}

// For work that stands for a stretch of virtual time (audio rendered, a bus
// access): virtual seconds done per second of host CPU time.
template <class Work>
void against_real_time(benchmark::State& state, double virtual_seconds_per_run, Work&& work,
                       const Between& between = {}) {
  const int64_t ns = timed_runs(state, work, between, 0, [] {});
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
