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
//
// A block is timed whole, by one read of the clock before it and one after:
// reading the thread's CPU clock is a system call of some microseconds on
// these hosts, as long as thousands of runs of the cheapest work. A block's
// size comes from blocks timed the same way, never from a read after every
// run. Where the yardstick's run is that short, against() also times it in
// long loops after the benchmark and stops the bench when the two figures
// are more than twice apart (the block timing would then be measuring its
// clock, not the yardstick).
#pragma once
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_files.h"

namespace bench_yardstick {

inline int64_t thread_cpu_ns() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

constexpr int64_t kBlockNs = 200000;
constexpr int64_t kMostRuns = int64_t(1) << 26;  // in a block, for work that costs next to nothing

// What one read of `clock` adds to a time measured between two reads of it:
// the least of a few back-to-back pairs.
template <class Clock>
int64_t clock_read_ns(Clock&& clock) {
  int64_t least = INT64_MAX;
  for (int i = 0; i < 16; ++i) {
    const int64_t t0 = clock();
    least = std::min(least, clock() - t0);
  }
  return least;
}

// The time of `runs` runs of `f` in one block, less the clock's own read.
template <class F, class Clock>
int64_t time_block(F& f, int64_t runs, Clock&& clock, int64_t read_ns) {
  const int64_t t0 = clock();
  for (int64_t i = 0; i < runs; ++i) f();
  return std::max<int64_t>(clock() - t0 - read_ns, 0);
}

// Runs of `f` in a block of about kBlockNs, after a first, warming run:
// blocks of 1, 2, 4, ... runs are timed whole until one lasts at least half
// of kBlockNs, and its time a run gives the size. A block that seems to,
// while it is cheap to time again, is timed twice more and the least
// counts: a busy host's interrupts are charged to the thread they come
// on, and one of 100 us in a block of a few cheap runs would size every
// block at a few runs, which then time their clock.
template <class F, class Clock>
int64_t block_size(F& f, Clock&& clock) {
  const int64_t read_ns = clock_read_ns(clock);
  f();
  for (int64_t runs = 1;; runs *= 2) {
    int64_t t = time_block(f, runs, clock, read_ns);
    for (int i = 0; i < 2 && t >= kBlockNs / 2 && t < 2 * kBlockNs; ++i)
      t = std::min(t, time_block(f, runs, clock, read_ns));
    if (t >= kBlockNs / 2 || runs >= kMostRuns)
      return std::clamp<int64_t>(int64_t(double(runs) * double(kBlockNs) / double(std::max<int64_t>(t, 1))), 1,
                                 kMostRuns);
  }
}

template <class F>
int64_t block_size(F& f) {
  return block_size(f, thread_cpu_ns);
}

// Untimed work between runs: with `every` > 0, `before` runs before the first
// of every `every` runs and `after` after the last; `each`, when given, after
// every run. When the library stops inside such a stretch, its remaining runs
// are made after the timing, so that `after` always sees whole stretches.
// `yardstick_each`, when given, runs after every run of the yardstick, outside
// its timing: what `each` does for the work, done for the yardstick (a frame
// copy's check reads the copy and the next frame is put in place), so that
// both meet the caches alike and the ratio compares the runs alone.
struct Between {
  int64_t every = 0;
  std::function<void()> before, after;
  std::function<void()> each;
  std::function<void()> yardstick_each;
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

// What against() measured: the work's time a run and the yardstick's, in
// nanoseconds of thread CPU time.
struct Figures {
  double work_ns = 0, yardstick_ns = 0;
  bool checked = false;  // the yardstick against a long loop of it
};

// Below this time a run, a yardstick is checked against long loops of it
// (a clock read per run of the sizing made the cheapest ones some 45 times
// dearer, one of 5 us a twentieth), once the work's timing has lasted
// kCheckedAfterNs: the library calls a benchmark with a few runs first, to
// see how many it needs.
constexpr double kCheckedBelowNs = 2500;
constexpr int64_t kCheckedAfterNs = 10000000;
constexpr int64_t kLongLoopNs = 4000000;

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + ptrdiff_t(v.size() / 2), v.end());
  return v[v.size() / 2];
}

inline double least(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// `f`'s time a run in a long loop of it, some kLongLoopNs from `runs` runs
// on: the least of five such loops (a shared host's other work, and the
// interrupts it brings, fall on some of them and only ever add time).
template <class F>
double long_loop_ns(F& f, int64_t runs) {
  const int64_t read_ns = clock_read_ns(thread_cpu_ns);
  std::vector<double> each;
  for (int i = 0; i < 5; ++i) {
    int64_t n = std::max<int64_t>(runs, 1), t = 0;
    while ((t = time_block(f, n, thread_cpu_ns, read_ns)) < kLongLoopNs && n < (int64_t(1) << 40)) n *= 2;
    each.push_back(double(t) / double(n));
  }
  return least(each);
}

// Whether `f`'s time a run in long loops (set in `loop_ns`) is within twice
// `block_ns`, its time a run in blocks. A busy host's other work can slow a
// whole stretch of long loops (a copy that shares the memory's bandwidth, a
// loop of cheap reads that shares the core): they are timed again, three
// times at most, before the answer is no. With `again`, which measures the
// blocks afresh, the blocks are measured again before each further long
// loop, so that the two figures compared meet the same load (`block_ns` is
// then the last block figure compared).
template <class F>
bool agrees_with_long_loops(F& f, int64_t runs, double& block_ns, double& loop_ns,
                            const std::function<double()>& again = {}) {
  auto agree = [&] { return block_ns <= 2 * loop_ns && loop_ns <= 2 * block_ns; };
  loop_ns = long_loop_ns(f, runs);
  for (int n = 0; n < 2 && !agree(); ++n) {
    if (again) block_ns = again();
    loop_ns = long_loop_ns(f, runs);
  }
  return agree();
}

// Times `work` as the benchmark's job, and `yardstick` (the same job done the
// plain way) between its blocks, outside the benchmark's timing: a block of
// each about as long, so that work that turns nearly free still ends soon
// (the yardstick never takes much more time than the work). A yardstick of
// a few microseconds or less is timed again in long loops after the
// benchmark, and the bench stops when the median of its blocks' times a run
// and the least of the long loops' (counters yardstick_ns and long_loop_ns)
// are more than twice apart three times over. The last two compare blocks
// sized and timed afresh: a block size set by a timing that the host
// disturbed is not a wrong yardstick, and when the fresh blocks agree, the
// yardstick's figure is theirs.
template <class Work, class Yardstick>
Figures against(benchmark::State& state, const std::string& name, Work&& work, Yardstick&& yardstick,
                const Between& between = {}) {
  const int64_t block = block_size(work);
  int64_t yard_block = block_size(yardstick);
  const int64_t read_ns = clock_read_ns(thread_cpu_ns);
  int64_t yard_ns = 0, yard_runs = 0;
  std::vector<double> yard_blocks;  // each block's time a run
  // Runs of a few microseconds or less: see WorkClock.
  const bool fine = block >= 8;
  auto time_yardstick_block = [&] {
    WorkClock::Time t;
    if (between.yardstick_each) {
      // Timed as work of its length is around its own `each`.
      WorkClock clock(state, yard_block >= 8);
      for (int64_t i = 0; i < yard_block; ++i) {
        yardstick();
        clock.ran();
        clock.outside(between.yardstick_each, false);
      }
      t = clock.stop();
    } else {
      t = {time_block(yardstick, yard_block, thread_cpu_ns, read_ns), yard_block};
    }
    return t;
  };
  auto yardstick_block = [&] {
    const WorkClock::Time t = time_yardstick_block();
    if (t.runs == 0) return;
    yard_ns += t.ns;
    yard_runs += t.runs;
    yard_blocks.push_back(double(t.ns) / double(t.runs));
  };
  const WorkClock::Time t = timed_runs(state, work, between, block, yardstick_block, fine);
  if (yard_runs == 0) yardstick_block();  // the benchmark's timing has stopped
  Figures f;
  f.work_ns = double(t.ns) / double(std::max<int64_t>(t.runs, 1));
  f.yardstick_ns = double(yard_ns) / double(std::max<int64_t>(yard_runs, 1));
  state.counters["vs_" + name] = f.work_ns > 0 ? f.yardstick_ns / f.work_ns : 0.0;
  f.checked = f.yardstick_ns < kCheckedBelowNs && t.ns >= kCheckedAfterNs;
  if (f.checked) {
    const double block_ns = median(std::move(yard_blocks));
    double compared_ns = block_ns, loop_ns = 0, fresh_ns = 0;
    const bool agree = agrees_with_long_loops(yardstick, yard_block, compared_ns, loop_ns, [&] {
      yard_block = block_size(yardstick);
      std::vector<double> fresh;
      int64_t ns = 0, runs = 0;
      for (int i = 0; i < 5; ++i)
        if (const WorkClock::Time t = time_yardstick_block(); t.runs > 0) {
          fresh.push_back(double(t.ns) / double(t.runs));
          ns += t.ns;
          runs += t.runs;
        }
      fresh_ns = double(ns) / double(std::max<int64_t>(runs, 1));
      return median(std::move(fresh));
    });
    if (agree && fresh_ns > 0) {
      f.yardstick_ns = fresh_ns;
      state.counters["vs_" + name] = f.work_ns > 0 ? f.yardstick_ns / f.work_ns : 0.0;
    }
    state.counters["yardstick_ns"] = compared_ns;
    state.counters["long_loop_ns"] = loop_ns;
    if (!agree) {
      char took[160];
      std::snprintf(took, sizeof took, "the yardstick %s took %.3g ns a run in its blocks and %.3g ns in long loops",
                    name.c_str(), compared_ns, loop_ns);
      bench_files::fail(took);
    }
  }
  return f;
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

// The yardstick of copies: memcpy of n bytes between host buffers (for frame
// copies, whose frames change between runs, see bench/frame_copies.h).
struct Memcpy {
  std::vector<uint8_t> from, to;
  explicit Memcpy(size_t n) : from(n, 5), to(n) {}
  void operator()() {
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::DoNotOptimize(to.data());
  }
};

// One read of a byte of memory that the compiler must make, and no more: a
// plain load. (DoNotOptimize of the volatile byte itself also stores it back.)
inline void read_byte(const volatile uint8_t& byte) {
  const uint8_t v = byte;
  benchmark::DoNotOptimize(v);
}

}  // namespace bench_yardstick
