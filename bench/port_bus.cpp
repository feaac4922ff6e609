// The port bus and the safe point, which program code reaches millions of
// times a second: a status-port poll, an index/data pair, an unclaimed port,
// an explicit yield, a delay of repeated reads, and a poll loop while the PIT
// interrupts it. Yardstick: a read of one byte of memory that the compiler
// must make.
#include <benchmark/benchmark.h>

#include "bench/yardstick.h"
#include "platform/boot.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/machine/ports.h"

namespace {

volatile uint8_t memory_byte = 7;

template <class Work>
void against_memory_read(benchmark::State& state, Work&& work) {
  bench_yardstick::against(state, "memory_read", work, [] { benchmark::DoNotOptimize(memory_byte); });
}

void boot_pc() {
  pc::Config c;
  c.headless = true;
  pc::boot(c);
}

void BM_InpRetraceStatus(benchmark::State& state) {
  boot_pc();
  against_memory_read(state, [] { benchmark::DoNotOptimize(pc::inp(0x3DA)); });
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
  state.SetItemsProcessed(int64_t(state.iterations()) * 4);
  pc::power_off();
}
BENCHMARK(BM_OutpDacIndexAndData);

void BM_InpUnclaimedPort(benchmark::State& state) {
  boot_pc();
  against_memory_read(state, [] { benchmark::DoNotOptimize(pc::inp(0x2F0)); });
  state.SetItemsProcessed(int64_t(state.iterations()));
  pc::power_off();
}
BENCHMARK(BM_InpUnclaimedPort);

void BM_SafePoint(benchmark::State& state) {
  boot_pc();
  against_memory_read(state, [] { pc::safe_point(); });
  state.SetItemsProcessed(int64_t(state.iterations()));
  pc::power_off();
}
BENCHMARK(BM_SafePoint);

// An FM chip's write delay: 35 reads of its status port whose answers are
// dropped, made at once between the BIOS timer's events (items are reads).
void BM_InpRepeatFmStatusDelay(benchmark::State& state) {
  boot_pc();
  against_memory_read(state, [] { pc::inp_repeat(0x388, 35); });
  state.SetItemsProcessed(int64_t(state.iterations()) * 35);
  pc::power_off();
}
BENCHMARK(BM_InpRepeatFmStatusDelay);

// A joystick-style count: reads of the game port with the timer at 200 Hz,
// its interrupts delivered through the BIOS handler.
void BM_GamePortPollUnderTimer(benchmark::State& state) {
  boot_pc();
  pc::outp(0x43, 0x36);
  pc::outp(0x40, uint8_t(5965 & 0xFF));
  pc::outp(0x40, uint8_t(5965 >> 8));
  against_memory_read(state, [] { benchmark::DoNotOptimize(pc::inp(0x201)); });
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
  against_memory_read(state, [] { benchmark::DoNotOptimize(pc::inp(0x3DA)); });
  state.SetItemsProcessed(int64_t(state.iterations()));
  pc::set_clock_mode(pc::ClockMode::Virtual);
  pc::set_pacer(nullptr);
  pc::power_off();
}
BENCHMARK(BM_InpRetraceStatusInRealTime);

}  // namespace

BENCHMARK_MAIN();
