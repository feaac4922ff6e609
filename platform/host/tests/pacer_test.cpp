// The real-time pacer's sleep: host input ends it, so the program hears of a
// key now and not at its next event. And what the host sleeps through.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/boot.h"
#include "platform/host/host.h"
#include "platform/machine/cpu.h"
#include "platform/machine/ports.h"

namespace pc {
namespace {

// A key comes during the second wait for input.
class KeyOnSecondWait : public Host {
 public:
  const char* name() const override { return "test"; }
  void wait_for_input(int64_t) override {
    if (++waits == 2) note_input();
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  int waits = 0;
};

TEST(RealTimePacer, HostInputEndsASleepEarly) {
  boot(Config{});
  KeyOnSecondWait host;
  RealTimePacer pacer(&host);
  const auto start = std::chrono::steady_clock::now();
  // Ten seconds ahead, ended at half of them at most: a loaded host's delays
  // are far shorter, a sleep not ended far longer.
  pacer.sleep_until(now() + 10 * kPitHz);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(host.waits, 2);
  EXPECT_LT(took, std::chrono::seconds(5));
}

// Host time that passes only while the PC sleeps; the events the host need
// not be awake for are the host's own.
struct SleepCounter : Pacer {
  Host* host = nullptr;
  Ticks at = 0;
  int sleeps = 0;
  Ticks host_now() override { return at; }
  void sleep_until(Ticks t) override {
    ++sleeps;
    at = std::max(at, t);
  }
  bool quiet(const Event& e) override { return host->quiet(e); }
};

// A program waiting in its menu with its timer at 120 Hz (main's) or 960 Hz
// (ztxb's music): the ticks run ahead of the host, which wakes some 16 times
// a second, not at every tick or two.
TEST(RealTimePacer, AWaitingProgramsTimerTicksDoNotWakeTheHost) {
  for (int hz : {120, 960}) {
    SCOPED_TRACE(hz);
    boot(Config{});
    const uint16_t divisor = uint16_t(kPitHz / hz);
    bus_write8(0x43, 0x36);
    bus_write8(0x40, uint8_t(divisor));
    bus_write8(0x40, uint8_t(divisor >> 8));
    SleepCounter pacer;
    pacer.host = &host();
    pacer.at = now();
    set_pacer(&pacer);
    set_clock_mode(ClockMode::RealTime);
    const Ticks start = now();
    while (now() - start < 2 * kPitHz) idle();
    set_pacer(nullptr);
    set_clock_mode(ClockMode::Virtual);
    EXPECT_LE(pacer.sleeps, 2 * 20);
    EXPECT_GE(pacer.sleeps, 2 * 12);  // it slept, a lead's time at a time
  }
}

}  // namespace
}  // namespace pc
