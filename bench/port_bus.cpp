// The port bus and the safe point, which program code reaches millions of
// times a second: a status-port poll, an index/data pair, an unclaimed port,
// an explicit yield, a delay of repeated reads, and a poll loop while the PIT
// interrupts it. Yardstick: a read of one byte of memory that the compiler
// must make, a plain load.
//
// Output, against the golden, a chunk of runs at a time: the bytes read
// (folded together as they come), the DAC's colours written, and the PC's
// time, port accesses, safe points and BIOS timer ticks the chunk took, and
// in real time what the pacer was given and did. The PC's time goes on with
// every access, so those whose output depends on it start a fresh PC every
// cycle of chunks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <functional>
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

template <class Work>
void against_memory_read(benchmark::State& state, Work&& work, bench_check::Chunks chunks) {
  bench_check::against(state, "memory_read", work, [] { bench_yardstick::read_byte(memory_byte); }, std::move(chunks));
}

// A PC switched on, its count of polls in a row back at none: power-on
// leaves the bus's count as the last PC left it, and polls past a number of
// them in a row take longer.
void boot_pc() {
  pc::Config c;
  c.headless = true;
  pc::boot(c);
  pc::note_activity();
}

// Real time (the window) with a stand-in for the host's clock, which keeps
// the PC's time: every safe point hands the pacer the host time spent since
// the one before, and the pacer holds the program at every 16,384th (as
// --speed holds a program that computes), sleeping on the host's clock till
// the PC's has run through the hold. The stand-in's clock follows the PC's,
// and a sleep brings it to the time slept to.
struct StandInPacer : pc::Pacer {
  static constexpr uint64_t kHoldEvery = 16384;
  static constexpr int64_t kHoldNs = 50000;
  pc::Ticks woken = 0;
  uint64_t given = 0, sleeps = 0;  // safe points handed to it; its sleeps
  pc::Ticks slept = 0;             // the PC time they spanned
  pc::Ticks host_now() override { return std::max(pc::now(), woken); }
  void sleep_until(pc::Ticks t) override {
    ++sleeps;
    slept += std::max<pc::Ticks>(t - host_now(), 0);
    woken = std::max(woken, t);
  }
  int64_t program_work(int64_t, int64_t, bool&) override { return ++given % kHoldEvery == 0 ? kHoldNs : 0; }
};
StandInPacer pacer;

// What a chunk of runs made: the bytes read folded into `read` as they come,
// and what the PC counted meanwhile; in real time also what only that path
// does: the safe points the pacer was given, and its sleeps.
struct Counted {
  uint64_t read = 0;
  pc::Ticks time = 0;
  uint64_t accesses = 0, safe_points = 0;
  uint32_t bios_ticks = 0;
  uint64_t given = 0, sleeps = 0;
  pc::Ticks slept = 0;
  void fold(uint8_t v) { read = (read ^ v) * 0x100000001B3ull; }
  void begin() {
    *this = Counted{};
    time = pc::now();
    accesses = pc::port_access_count();
    safe_points = pc::safe_point_count();
    bios_ticks = pc::peek32(pc::kBdaTickCount);
    given = pacer.given;
    sleeps = pacer.sleeps;
    slept = pacer.slept;
  }
  uint64_t digest() const {
    bench_check::Digest d;
    d.add_value(read);
    d.add_value(pc::now() - time);
    d.add_value(pc::port_access_count() - accesses);
    d.add_value(pc::safe_point_count() - safe_points);
    d.add_value(pc::peek32(pc::kBdaTickCount) - bios_ticks);
    if (pc::current_pacer() == &pacer) {
      d.add_value(pacer.given - given);
      d.add_value(pacer.sleeps - sleeps);
      d.add_value(pacer.slept - slept);
    }
    return d.value();
  }
};
Counted counted;

// Chunks of `runs` runs; `fresh` (at the start of every cycle of `cycle`)
// puts the PC back to where the runs start from.
template <class Fresh>
bench_check::Chunks chunks_of(const std::string& name, int64_t runs, int64_t cycle, Fresh fresh) {
  bench_check::Chunks c;
  c.name = name;
  c.word = "chunk";
  c.runs = runs;
  c.cycle = cycle;
  c.start = [fresh](int64_t k) mutable {
    if (k == 1) fresh();
    counted.begin();
  };
  c.digest = [](int64_t) { return counted.digest(); };
  return c;
}

// Polls of the retrace status: 65,536 a chunk, some 80 ms of PC time, in
// which the retrace comes and goes five times.
void poll_retrace_status(benchmark::State& state, const std::string& name, const std::function<void()>& fresh) {
  against_memory_read(state, [] { counted.fold(pc::inp(0x3DA)); }, chunks_of(name, 65536, 4, fresh));
}

void BM_InpRetraceStatus(benchmark::State& state) {
  boot_pc();
  poll_retrace_status(state, "InpRetraceStatus", boot_pc);
  state.SetItemsProcessed(int64_t(state.iterations()));
  pc::power_off();
}
BENCHMARK(BM_InpRetraceStatus);

// Every colour of the DAC written once a chunk, each chunk with colours of
// its own; the DAC read back through its ports afterwards. Before each
// chunk, outside the timing, every colour is set to another and read back as
// the check reads it: so the chunk's writes change every colour read back
// before them, and a read-back kept from before (the check's own, or this
// one) shows, from the first chunk on.
void BM_OutpDacIndexAndData(benchmark::State& state) {
  boot_pc();
  static int entry = 0, shift = 0;
  auto colour = [](int e, int times, int s) { return uint8_t((e * times + s) & 63); };
  auto set_all = [colour](int s) {
    pc::outp(0x3C8, 0);
    for (int e = 0; e < 256; ++e)
      for (int times : {1, 3, 5}) pc::outp(0x3C9, colour(e, times, s));
  };
  auto read_back = [] {
    std::array<uint8_t, 768> dac;
    pc::outp(0x3C7, 0);
    for (uint8_t& v : dac) v = pc::inp(0x3C9);
    return dac;
  };
  bench_check::Chunks c;
  c.name = "OutpDacIndexAndData";
  c.word = "chunk";
  c.runs = 256;
  c.cycle = 4;
  c.start = [set_all, read_back](int64_t k) {
    entry = 0;
    shift = int(k);
    set_all(shift + 32);
    (void)read_back();
  };
  c.digest = [read_back](int64_t) {
    const std::array<uint8_t, 768> dac = read_back();
    return bench_check::digest(dac.data(), dac.size());
  };
  against_memory_read(
      state,
      [colour] {
        pc::outp(0x3C8, uint8_t(entry));
        pc::outp(0x3C9, colour(entry, 1, shift));
        pc::outp(0x3C9, colour(entry, 3, shift));
        pc::outp(0x3C9, colour(entry, 5, shift));
        entry = (entry + 1) & 255;
      },
      std::move(c));
  state.SetItemsProcessed(int64_t(state.iterations()) * 4);
  pc::power_off();
}
BENCHMARK(BM_OutpDacIndexAndData);

void BM_InpUnclaimedPort(benchmark::State& state) {
  boot_pc();
  against_memory_read(state, [] { counted.fold(pc::inp(0x2F0)); }, chunks_of("InpUnclaimedPort", 65536, 4, boot_pc));
  state.SetItemsProcessed(int64_t(state.iterations()));
  pc::power_off();
}
BENCHMARK(BM_InpUnclaimedPort);

void BM_SafePoint(benchmark::State& state) {
  boot_pc();
  against_memory_read(state, [] { pc::safe_point(); }, chunks_of("SafePoint", 65536, 4, boot_pc));
  state.SetItemsProcessed(int64_t(state.iterations()));
  pc::power_off();
}
BENCHMARK(BM_SafePoint);

// An FM chip's write delay: 35 reads of its status port whose answers are
// dropped, made at once between the BIOS timer's events (items are reads).
void BM_InpRepeatFmStatusDelay(benchmark::State& state) {
  boot_pc();
  against_memory_read(state, [] { pc::inp_repeat(0x388, 35); }, chunks_of("InpRepeatFmStatusDelay", 4096, 4, boot_pc));
  state.SetItemsProcessed(int64_t(state.iterations()) * 35);
  pc::power_off();
}
BENCHMARK(BM_InpRepeatFmStatusDelay);

// A joystick-style count: reads of the game port with the timer at 200 Hz,
// its interrupts delivered through the BIOS handler.
void BM_GamePortPollUnderTimer(benchmark::State& state) {
  constexpr uint16_t kDivisor = 5965;  // 200 Hz
  auto fresh = [] {
    boot_pc();
    pc::outp(0x43, 0x36);
    pc::outp(0x40, uint8_t(kDivisor & 0xFF));
    pc::outp(0x40, uint8_t(kDivisor >> 8));
  };
  fresh();
  against_memory_read(state, [] { counted.fold(pc::inp(0x201)); }, chunks_of("GamePortPollUnderTimer", 65536, 4, fresh));
  state.SetItemsProcessed(int64_t(state.iterations()));
  pc::power_off();
}
BENCHMARK(BM_GamePortPollUnderTimer);

// The same polls in real time, paced (StandInPacer).
void BM_InpRetraceStatusInRealTime(benchmark::State& state) {
  auto fresh = [] {
    boot_pc();
    pacer = StandInPacer{};
    pc::set_pacer(&pacer);
    pc::set_clock_mode(pc::ClockMode::RealTime);
  };
  fresh();
  poll_retrace_status(state, "InpRetraceStatusInRealTime", fresh);
  state.SetItemsProcessed(int64_t(state.iterations()));
  pc::set_clock_mode(pc::ClockMode::Virtual);
  pc::set_pacer(nullptr);
  pc::power_off();
}
BENCHMARK(BM_InpRetraceStatusInRealTime);

}  // namespace

BENCHMARK_MAIN();
