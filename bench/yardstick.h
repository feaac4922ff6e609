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
// so many runs, and after each (the output checks of bench/output_check.h).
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
// of every `every` runs and `after` after the last; `each`, when given, after
// every run. When the library stops inside such a stretch, its remaining runs
// are made after the timing, so that `after` always sees whole stretches.
struct Between {
  int64_t every = 0;
  std::function<void()> before, after;
  std::function<void()> each;
};

inline int64_t steady_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The work's own thread CPU time, less what runs outside its timing, and the
// runs it was spent on.
//
// Reading the thread's CPU clock is a system call, over a microsecond on some
// hosts: around every run of work that takes about as long (a frame copy
// checked copy by copy) it would weigh as much as the work. So for `fine`
// work the time outside is read on the monotonic clock, which costs no
// system call, and the CPU clock only once a stretch of about kBlockNs. A stretch
// in which the thread was off the processor for more than a twentieth of it
// cannot tell the work's time from the time outside, and is left out (its
// runs too); only when every stretch was, its share is estimated. The
// library's own timer is paused outside only when `timing`.
class WorkClock {
 public:
  WorkClock(benchmark::State& state, bool fine) : state_(state), fine_(fine) { begin(); }
  // Runs `f` outside the work's time (and, with `timing`, the library's).
  template <class F>
  void outside(F&& f, bool timing = true) {
    const int64_t t0 = fine_ ? steady_ns() : thread_cpu_ns();
    if (!fine_) ns_ += t0 - cpu0_;
    if (timing) state_.PauseTiming();
    f();
    if (timing) state_.ResumeTiming();
    if (!fine_) {
      cpu0_ = thread_cpu_ns();
      return;
    }
    const int64_t t1 = steady_ns();
    out_ += t1 - t0;
    if (t1 - wall0_ >= kBlockNs) end_stretch();
  }
  void ran() { ++runs_in_stretch_; }
  bool fine() const { return fine_; }
  struct Time {
    int64_t ns = 0, runs = 0;
  };
  Time stop() {
    if (!fine_) {
      ns_ += thread_cpu_ns() - cpu0_;
      runs_ += runs_in_stretch_;
      runs_in_stretch_ = 0;
      begin();
      return {ns_, runs_};
    }
    end_stretch();
    if (runs_ == 0) return {estimated_ns_, estimated_runs_};
    return {ns_, runs_};
  }

 private:
  void begin() {
    cpu0_ = thread_cpu_ns();
    wall0_ = steady_ns();
  }
  void end_stretch() {
    const int64_t cpu = thread_cpu_ns() - cpu0_, wall = steady_ns() - wall0_;
    if (runs_in_stretch_ > 0) {
      if (wall - cpu <= wall / 20) {
        ns_ += std::max<int64_t>(cpu - out_, 0);
        runs_ += runs_in_stretch_;
      } else {
        // The time off the processor taken from the outside in its share of the stretch.
        const double on = wall > 0 ? double(cpu) / double(wall) : 1.0;
        estimated_ns_ += std::max<int64_t>(cpu - int64_t(double(out_) * on), 0);
        estimated_runs_ += runs_in_stretch_;
      }
    }
    out_ = 0;
    runs_in_stretch_ = 0;
    begin();
  }

  benchmark::State& state_;
  const bool fine_;
  int64_t cpu0_ = 0, wall0_ = 0;  // the stretch's start
  int64_t out_ = 0, runs_in_stretch_ = 0;
  int64_t ns_ = 0, runs_ = 0;
  int64_t estimated_ns_ = 0, estimated_runs_ = 0;
};

// The library's loop over `work`, with `between` and, every `block` runs,
// `each_block` outside the timing; returns the work's own CPU time and runs.
template <class Work, class Block>
WorkClock::Time timed_runs(benchmark::State& state, Work& work, const Between& between, int64_t block,
                           Block&& each_block, bool fine) {
  WorkClock clock(state, fine);
  int64_t in_stretch = 0, in_block = 0;
  for (auto _ : state) {
    if (between.every > 0 && in_stretch == 0 && between.before) clock.outside(between.before);
    work();
    clock.ran();
    const bool ends = between.every > 0 && ++in_stretch == between.every;
    // A check after every run of fine work leaves the library's timer going:
    // pausing it is a system call, whose cost to the caches weighs on the
    // next run (the library's Time column then counts the checks).
    if (between.each || (ends && between.after))
      clock.outside(
          [&] {
            if (between.each) between.each();
            if (ends && between.after) between.after();
          },
          ends || !clock.fine());
    if (ends) in_stretch = 0;
    if (block > 0 && ++in_block == block) {
      clock.outside(each_block);
      in_block = 0;
    }
  }
  const WorkClock::Time t = clock.stop();
  if (in_stretch > 0) {
    for (; in_stretch < between.every; ++in_stretch) {
      work();
      if (between.each) between.each();
    }
    if (between.after) between.after();
  }
  return t;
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
  // Runs of a few microseconds or less: see WorkClock.
  const bool fine = block >= 8;
  const WorkClock::Time t = timed_runs(state, work, between, block, yardstick_block, fine);
  if (yard_runs == 0) yardstick_block();  // the benchmark's timing has stopped
  const double work_each = double(t.ns) / double(std::max<int64_t>(t.runs, 1));
  const double yard_each = double(yard_ns) / double(yard_runs);
  state.counters["vs_" + name] = work_each > 0 ? yard_each / work_each : 0.0;
}

// For work that stands for a stretch of virtual time (audio rendered, a bus
// access): virtual seconds done per second of host CPU time.
template <class Work>
void against_real_time(benchmark::State& state, double virtual_seconds_per_run, Work&& work,
                       const Between& between = {}) {
  const WorkClock::Time t = timed_runs(state, work, between, 0, [] {}, false);
  state.counters["vs_real_time"] =
      t.ns > 0 ? virtual_seconds_per_run * double(t.runs) * 1e9 / double(t.ns) : 0.0;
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
