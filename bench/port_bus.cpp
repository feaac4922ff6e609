// The port bus and the safe point, which program code reaches millions of
// times a second: a status-port poll, an index/data pair, an unclaimed port,
// an explicit yield, a delay of repeated reads, and a poll loop while the PIT
// interrupts it. Yardstick: a read of one byte of memory that the compiler
// must make.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/output_check.h"
#include "bench/yardstick.h"
#include "platform/boot.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"

namespace {

volatile uint8_t memory_byte = 7;

// Goes on with `poll` until `ticks` of PC time have passed since `start`;
// the polls of a clock that stands still stop the bench instead of hanging.
template <class Poll>
void polls_for(pc::Ticks start, pc::Ticks ticks, Poll&& poll, const char* what) {
  for (int64_t n = 0; pc::now() - start < ticks; ++n) {
    if (n == 100000000) bench_check::fail(std::string(what) + " never let the PC's time pass");
    poll();
  }
}

template <class Work>
void against_memory_read(benchmark::State& state, Work&& work) {
  bench_yardstick::against(state, "memory_read", work, [] { benchmark::DoNotOptimize(memory_byte); });
}

void boot_pc() {
  pc::Config c;
  c.headless = true;
  pc::boot(c);
}

// Polls of the retrace status, which must have seen the retrace come and go.
// A count of runs the library picks may pass less than the two frames of PC
// time that takes: the polls then go on, untimed, until two frames have.
void poll_retrace_status(benchmark::State& state) {
  int64_t in_retrace = 0, polls = 0;
  auto poll = [&] {
    in_retrace += (pc::inp(0x3DA) & 0x08) != 0;
    ++polls;
  };
  const pc::Ticks start = pc::now();
  against_memory_read(state, poll);
  polls_for(start, pc::kPitHz / 35, poll, "the polls of the retrace status");
  bench_check::require(in_retrace > 0 && in_retrace < polls, "the retrace status never changed");
}

void BM_InpRetraceStatus(benchmark::State& state) {
  boot_pc();
  poll_retrace_status(state);
  state.SetItemsProcessed(int64_t(state.iterations()));
  pc::power_off();
}
BENCHMARK(BM_InpRetraceStatus);

void BM_OutpDacIndexAndData(benchmark::State& state) {
  boot_pc();
  against_memory_read(state, [] {
    pc::outp(0x3C8, 7);
    pc::outp(0x3C9, 1);
    pc::outp(0x3C9, 2);
    pc::outp(0x3C9, 3);
  });
  pc::outp(0x3C7, 7);
  const uint8_t r = pc::inp(0x3C9), g = pc::inp(0x3C9), b = pc::inp(0x3C9);
  bench_check::require(r == 1 && g == 2 && b == 3, "the DAC did not take the colour");
  state.SetItemsProcessed(int64_t(state.iterations()) * 4);
  pc::power_off();
}
BENCHMARK(BM_OutpDacIndexAndData);

void BM_InpUnclaimedPort(benchmark::State& state) {
  boot_pc();
  bool floating = true;
  against_memory_read(state, [&] { floating &= pc::inp(0x2F0) == 0xFF; });
  bench_check::require(floating, "an unclaimed port answered");
  state.SetItemsProcessed(int64_t(state.iterations()));
  pc::power_off();
}
BENCHMARK(BM_InpUnclaimedPort);

void BM_SafePoint(benchmark::State& state) {
  boot_pc();
  const uint64_t before = pc::safe_point_count();
  against_memory_read(state, [] { pc::safe_point(); });
  bench_check::require(pc::safe_point_count() - before >= uint64_t(state.iterations()), "safe points went uncounted");
  state.SetItemsProcessed(int64_t(state.iterations()));
  pc::power_off();
}
BENCHMARK(BM_SafePoint);

// An FM chip's write delay: 35 reads of its status port whose answers are
// dropped, made at once between the BIOS timer's events (items are reads).
void BM_InpRepeatFmStatusDelay(benchmark::State& state) {
  boot_pc();
  const uint64_t before = pc::port_access_count();
  against_memory_read(state, [] { pc::inp_repeat(0x388, 35); });
  bench_check::require(pc::port_access_count() - before >= uint64_t(state.iterations()) * 35, "reads went unmade");
  state.SetItemsProcessed(int64_t(state.iterations()) * 35);
  pc::power_off();
}
BENCHMARK(BM_InpRepeatFmStatusDelay);

// A joystick-style count: reads of the game port with the timer at 200 Hz,
// its interrupts delivered through the BIOS handler.
void BM_GamePortPollUnderTimer(benchmark::State& state) {
  constexpr uint16_t kDivisor = 5965;  // 200 Hz
  boot_pc();
  pc::outp(0x43, 0x36);
  pc::outp(0x40, uint8_t(kDivisor & 0xFF));
  pc::outp(0x40, uint8_t(kDivisor >> 8));
  const uint32_t ticks = pc::peek32(pc::kBdaTickCount);
  const pc::Ticks start = pc::now();
  auto poll = [] { benchmark::DoNotOptimize(pc::inp(0x201)); };
  against_memory_read(state, poll);
  polls_for(start, 2 * kDivisor, poll, "the game port's reads");
  bench_check::require(pc::peek32(pc::kBdaTickCount) != ticks, "the timer's interrupts never came");
  state.SetItemsProcessed(int64_t(state.iterations()));
  pc::power_off();
}
BENCHMARK(BM_GamePortPollUnderTimer);

// Real time (the window): the clock follows the host's, and every safe point
// also measures the host time spent since the one before for the pacing.
struct FollowingPacer : pc::Pacer {
  pc::Ticks host_now() override { return pc::now(); }
  void sleep_until(pc::Ticks) override {}
};

void BM_InpRetraceStatusInRealTime(benchmark::State& state) {
  boot_pc();
  FollowingPacer pacer;
  pc::set_pacer(&pacer);
  pc::set_clock_mode(pc::ClockMode::RealTime);
  poll_retrace_status(state);
  state.SetItemsProcessed(int64_t(state.iterations()));
  pc::set_clock_mode(pc::ClockMode::Virtual);
  pc::set_pacer(nullptr);
  pc::power_off();
}
BENCHMARK(BM_InpRetraceStatusInRealTime);

}  // namespace

BENCHMARK_MAIN();
