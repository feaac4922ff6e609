// A program waiting in real time: the host sleeps only for the events it must
// be awake for, and the program sees every event at the time it sees it in
// virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "platform/boot.h"
#include "platform/devices/audio_mixer.h"
#include "platform/devices/emu8000_rom.h"
#include "platform/devices/sound_devices.h"
#include "platform/devices/tests/sound_test_util.h"
#include "platform/devices/vga.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"

namespace pc {
namespace {

// A host whose time passes only while the PC sleeps: the program computes
// in no time at all, so every sleep is one the waiting asked for. It wakes
// as late as a sleep allows (the wake slack an idle PC adds), or only
// `woken_late` after the time asked less that slack.
struct SleepCountingHost : Pacer {
  Ticks host = 0;
  Ticks woken_late = kWakeSlack;
  int sleeps = 0;
  Ticks longest = 0;        // the longest sleep
  Ticks most_ahead = 0;     // the PC's lead over the host when it slept
  uint64_t safe_points = 0;  // handed to the pacing
  int64_t work_ns = 0;       // host time handed to the pacing as the program's
  // The same, each stretch between two safe points taken at the share of its
  // host time the thread had the processor, beside all the processor time it
  // had: a loaded host that takes the processor from the thread swells the
  // program's host time where that falls outside a device's work.
  int64_t work_run_ns = 0, ran_ns = 0;
  int64_t last_host_ns = -1, last_ran_ns = 0;
  bool retraces_quiet = true;
  Ticks host_now() override { return host; }
  void sleep_until(Ticks t) override {
    ++sleeps;
    longest = std::max(longest, t - host);
    most_ahead = std::max(most_ahead, now() - host);
    host = std::max(host, t - kWakeSlack + woken_late);
  }
  bool quiet(const Event& e) override { return retraces_quiet && vga().is_retrace(e); }
  int64_t program_work(int64_t ns, int64_t host_ns, bool&) override {
    ++safe_points;
    work_ns += ns;
    const int64_t ran = thread_cpu_ns();
    if (last_host_ns >= 0 && host_ns > last_host_ns) {
      const double running = std::min(1.0, double(ran - last_ran_ns) / double(host_ns - last_host_ns));
      work_run_ns += int64_t(double(ns) * running);
      ran_ns += ran - last_ran_ns;
    }
    last_host_ns = host_ns;
    last_ran_ns = ran;
    return 0;
  }
};

class RealTimeIdle : public ::testing::Test {
 protected:
  void SetUp() override { boot(Config{}); }
  void TearDown() override {
    set_pacer(nullptr);
    set_clock_mode(ClockMode::Virtual);
  }
  void go_real_time() {
    pacer.host = now();
    set_pacer(&pacer);
    set_clock_mode(ClockMode::RealTime);
  }
  SleepCountingHost pacer;
};

// Waits for the start of `frames` retraces as ztxb does, then for two BIOS
// clock ticks as kelvar's menu does; the virtual times it saw them at.
std::vector<Ticks> wait_for_retraces_and_ticks(int frames) {
  std::vector<Ticks> seen;
  for (int i = 0; i < frames; ++i) {
    while (inp(0x3DA) & 0x08) idle();
    while (!(inp(0x3DA) & 0x08)) idle();
    seen.push_back(now());
  }
  for (int i = 0; i < 2; ++i) {
    uint32_t tick = peek32(kBdaTickCount);
    while (peek32(kBdaTickCount) == tick) idle();
    seen.push_back(now());
  }
  return seen;
}

// The host wakes the lead late at most. A safe point also looks at the
// lead once the real clock has moved a millisecond since the last wait, as
// it has when a loaded host kept the thread from the processor; a PC more
// than the lead behind the host is then brought up to it, as it must be,
// past an event the program would have seen. Here that lateness would be
// the stand-in's, not the real host's.
TEST_F(RealTimeIdle, TheProgramSeesEveryEventWhenItWouldInVirtualTime) {
  const std::vector<Ticks> in_virtual_time = wait_for_retraces_and_ticks(140);
  for (bool quiet : {true, false}) {
    SCOPED_TRACE(quiet ? "retraces quiet" : "every retrace shown");
    boot(Config{});
    pacer.retraces_quiet = quiet;
    pacer.woken_late = kMaxLead;
    go_real_time();
    EXPECT_EQ(wait_for_retraces_and_ticks(140), in_virtual_time);
  }
}

TEST_F(RealTimeIdle, UnchangedRetracesDoNotWakeTheHost) {
  go_real_time();
  const Ticks start = now();
  Ticks most_ahead = 0;
  // Two seconds of the BIOS clock: 36 ticks, 140 retraces.
  uint32_t end = peek32(kBdaTickCount) + 36;
  while (peek32(kBdaTickCount) < end) {
    idle();
    most_ahead = std::max(most_ahead, now() - pacer.host);
  }
  const double seconds = double(now() - start) / kPitHz;
  EXPECT_NEAR(seconds, 2.0, 0.06);
  // One wake a tick, not one a retrace; never more than the quiet lead ahead.
  EXPECT_LE(pacer.sleeps, 40);
  EXPECT_LE(most_ahead, kQuietLead);
  EXPECT_GT(most_ahead, kMaxLead);  // it did run ahead over retraces

  // A retrace that shows a new picture wakes the host for itself.
  boot(Config{});
  pacer.sleeps = 0;
  pacer.retraces_quiet = false;
  go_real_time();
  end = peek32(kBdaTickCount) + 36;
  most_ahead = 0;
  while (peek32(kBdaTickCount) < end) {
    idle();
    most_ahead = std::max(most_ahead, now() - pacer.host);
  }
  // (A clock tick's wake may take a retrace just after it along.)
  EXPECT_GE(pacer.sleeps, 140 - 36);
  EXPECT_LE(most_ahead, kMaxLead);
}

// A timer that ticks every millisecond: the host wakes a little late for a
// tick and the PC runs the ticks due and a few ahead of the host, so the host
// wakes once for several; never further ahead than the lead.
TEST_F(RealTimeIdle, AFastTimerWakesTheHostOnceForSeveralTicks) {
  int ticks = 0;
  Event timer;
  timer.set_callback([&] {
    ++ticks;
    timer.schedule_in(kPitHz / 1000);
  }, "fast timer");
  pacer.retraces_quiet = false;
  go_real_time();
  timer.schedule_in(kPitHz / 1000);
  Ticks most_ahead = 0, most_behind = 0;
  while (ticks < 1000) {
    idle();
    most_ahead = std::max(most_ahead, now() - pacer.host);
    most_behind = std::max(most_behind, pacer.host - now());
  }
  EXPECT_LE(most_ahead, kMaxLead);
  EXPECT_LE(most_behind, kWakeSlack);
  // Some 1000 / 9 wakes for the timer and a few for the retraces that fall between.
  EXPECT_LE(pacer.sleeps, 200);
  EXPECT_GE(pacer.sleeps, 100);
}

// A program that computes with no frame limiter, each frame one copy to
// video memory whose bus time is charged at once, on a host ten times faster
// than that: the PC runs ahead of the host by no more than the lead (and the
// one copy that moved it), however few safe points it reaches. Each sleep
// leaves the host as far ahead of the PC, so one stands for twice the lead
// of bus time: the host wakes half as often for the same copies.
TEST_F(RealTimeIdle, AProgramThatComputesNeverRunsFurtherAheadThanTheLead) {
  constexpr int64_t kCopy = ns_to_subticks(800000);  // 0.8 ms of bus time a frame
  go_real_time();
  Ticks most_ahead = 0, most_behind = 0;
  for (int frame = 0; frame < 1000; ++frame) {
    pacer.host += kPitHz / 12500;  // the host's 0.08 ms of computing
    safe_point(kCopy);
    most_ahead = std::max(most_ahead, now() - pacer.host);
    most_behind = std::max(most_behind, pacer.host - now());
  }
  const Ticks ahead_at_most = kMaxLead + kLeadCheck + kCopy / kSubTicks + 1;
  EXPECT_LE(most_ahead, ahead_at_most);
  EXPECT_LE(kMaxLead + kLeadCheck, kPitHz / 200);  // 5 ms
  EXPECT_LE(most_behind, kMaxLead);
  // It was held back by sleeps, not let run a burst and then held long; each
  // sleep took it from at most that far ahead to the lead behind.
  const Ticks gained = 1000 * (kCopy / kSubTicks - kPitHz / 12500);  // bus time over the host's
  EXPECT_LE(pacer.longest, ahead_at_most + kMaxLead);
  EXPECT_GE(pacer.sleeps, gained / (ahead_at_most + kMaxLead));
  EXPECT_LE(pacer.sleeps, gained / (2 * kMaxLead) + 1);
}

// A delay loop of reads of a port with nothing behind it (ztxb's pause
// between two palettes: half a second of reads of port 80h), while the timer
// ticks a thousand times a second or at the BIOS's rate. In real time the
// reads pass at once between the looks at the lead over the host, so the
// host's clock is read a few times a millisecond, not at every read; the PC
// still runs no further ahead of the host than the lead and a look's worth,
// and the timer interrupts the program at the same virtual times as in
// virtual time.
std::vector<int64_t>* g_interrupted_at = nullptr;
FarPtr g_bios_timer;
void timer_seen() {
  g_interrupted_at->push_back(now_subticks());
  call_vector(g_bios_timer);
}

TEST_F(RealTimeIdle, AQuietDelayLoopReadsTheHostClockSeldom) {
  constexpr uint32_t kReads = 400000;  // 0.5 s of bus cycles
  struct Run {
    std::vector<int64_t> interrupted_at;
    int64_t end = 0;
    uint64_t clock_reads = 0;
  };
  auto pause = [&](uint16_t divisor, bool real_time) {
    boot(Config{});
    Run r;
    g_interrupted_at = &r.interrupted_at;
    g_bios_timer = get_vector(0x08);
    set_vector(0x08, register_handler(timer_seen, "timer seen"));
    outp(0x43, 0x36);
    outp(0x40, uint8_t(divisor & 0xFF));
    outp(0x40, uint8_t(divisor >> 8));
    pacer = SleepCountingHost{};
    if (real_time) go_real_time();
    const uint64_t reads = host_clock_reads();
    const int64_t start = now_subticks();
    inp_repeat(0x80, kReads);
    r.end = now_subticks() - start;
    r.clock_reads = host_clock_reads() - reads;
    for (int64_t& t : r.interrupted_at) t -= start;
    set_vector(0x08, g_bios_timer);
    g_interrupted_at = nullptr;
    set_pacer(nullptr);
    set_clock_mode(ClockMode::Virtual);
    return r;
  };
  for (uint16_t divisor : {1193, 0}) {  // 1000 Hz; 18.2 Hz
    SCOPED_TRACE(divisor ? "the timer at 1000 Hz" : "the timer at 18.2 Hz");
    const Run in_virtual_time = pause(divisor, false);
    const Run in_real_time = pause(divisor, true);
    EXPECT_EQ(in_real_time.interrupted_at, in_virtual_time.interrupted_at);
    EXPECT_EQ(in_real_time.end, in_virtual_time.end);
    EXPECT_GE(in_real_time.interrupted_at.size(), divisor ? 490u : 8u);
    // Each millisecond: the look at the lead, and with the fast timer its
    // interrupt and end of interrupt, a few reads of the clock each; not 800.
    const uint64_t ms = kReads / 800;
    EXPECT_LE(in_real_time.clock_reads, 8 * ms);
    EXPECT_LE(pacer.safe_points, 4 * ms);
    // The pacing saw the pause as before: it ran ahead of the host by the
    // lead and a look's worth, and slept each time until the host was as far
    // ahead.
    EXPECT_LE(pacer.most_ahead, kMaxLead + kLeadCheck + 1);
    EXPECT_GT(pacer.most_ahead, kMaxLead);
    const Ticks paused = in_real_time.end / kSubTicks;
    EXPECT_GE(pacer.sleeps, paused / (2 * kMaxLead + kLeadCheck + 1));
    EXPECT_LE(pacer.sleeps, paused / (2 * kMaxLead) + 1);
  }
}

void spin_host(std::chrono::microseconds d) {
  const auto end = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < end) {
  }
}

// The pacing holds a program for the host time of its own computing; the
// devices' work on its thread (their events, a chip brought up to a
// register write) would otherwise slow it as the emulation's cost goes.
TEST_F(RealTimeIdle, ThePacingCountsTheProgramsComputingNotTheDevices) {
  using namespace std::chrono_literals;
  constexpr int kSteps = 50;
  for (bool at_writes : {false, true}) {
    SCOPED_TRACE(at_writes ? "a chip brought up to each register write" : "a device event every step");
    boot(Config{});
    pacer = SleepCountingHost{};
    Event busy_chip;
    busy_chip.set_callback([] { spin_host(1ms); }, "busy chip");
    AudioChannel voice("busy voice", [](int16_t* out, int count, int64_t) {
      std::fill(out, out + 2 * count, int16_t(0));
      spin_host(1ms);
    });
    voice.tap_enable(true);
    go_real_time();
    for (int i = 0; i < kSteps; ++i) {
      if (!at_writes) busy_chip.schedule_in(1);
      spin_host(20us);  // the program's own work
      safe_point(ns_to_subticks(1'000'000));
      if (at_writes) voice.sync();
    }
    // 50 x 20 us of the program's (the first before any safe point), 50 ms
    // of the devices'.
    EXPECT_GE(pacer.work_ns, (kSteps - 1) * 20'000);
    EXPECT_LT(pacer.work_run_ns, pacer.ran_ns / 2) << "of " << pacer.work_ns << " ns counted";
    set_pacer(nullptr);
    set_clock_mode(ClockMode::Virtual);
  }
}

// --- a wave card brought up at a port access ------------------------------------------------

// The cards below play to a tap of their own, never to the mixer's: its
// periodic mix would bring them up to the present in its event.

// Noise in a DMA page, so that every frame a card takes changes its level.
void fill_page(uint32_t phys, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) poke8(phys + i, uint8_t((i * 40503u) >> 7 ^ i));
}

// 8-bit mono at 44.1 kHz from a looping page on DMA 1, blocks of 65536 frames.
void sb16_streaming() {
  fill_page(0x20000, 0x10000);
  sound_blaster()->channel().tap_enable(true);
  ASSERT_TRUE(soundtest::dsp_reset(0x220));
  soundtest::dma_program(1, 0x20000, 0x10000, true);
  for (uint8_t b : {0x41, 44100 >> 8, 44100 & 0xFF, 0xC6, 0x00, 0xFF, 0xFF}) soundtest::dsp_write(0x220, b);
}

// The codec at 48 kHz, 16-bit stereo, from a looping page on DMA 1, blocks of
// 65536 frames; no interrupts.
void codec_streaming() {
  fill_page(0x20000, 0x10000);
  codec_chip()->tap().on = true;
  auto reg = [](uint8_t index, uint8_t v) {
    outp(0x534, index);
    outp(0x535, v);
  };
  outp(0x530, 0x0A);  // IRQ 7, DMA 1
  soundtest::dma_program(1, 0x20000, 0x10000, true);
  reg(0x48, 0x5C);  // under mode change: 24.576 MHz / 512, 16-bit signed stereo
  outp(0x534, 0x00);
  reg(0x0E, 0xFF);
  reg(0x0F, 0xFF);
  reg(0x09, 0x01);  // playback on
}

// All 32 voices looping over noise in DRAM at full volume, with no interrupt
// (so no event of the chip's) to bring them up between two touches.
void gf1_voices() {
  constexpr uint16_t p = 0x240;
  auto reg8 = [](uint8_t r, uint8_t v) {
    outp(p + 0x103, r);
    outp(p + 0x105, v);
  };
  auto reg16 = [](uint8_t r, uint16_t v) {
    outp(p + 0x103, r);
    outpw(p + 0x104, v);
  };
  auto address = [&](uint8_t high, uint32_t a) {
    reg16(high, uint16_t((a >> 7) & 0x1FFF));
    reg16(uint8_t(high + 1), uint16_t((a & 0x7F) << 9));
  };
  ultrasound()->channel().tap_enable(true);
  reg8(0x4C, 0x00);
  reg8(0x4C, 0x03);       // running, the DAC on
  reg8(0x0E, 0xC0 | 31);  // 32 active voices
  for (uint32_t i = 0; i < 0x8000; ++i) {
    reg16(0x43, uint16_t(i));
    reg8(0x44, 0);
    outp(p + 0x107, uint8_t((i * 40503u) >> 7 ^ i));
  }
  for (int v = 0; v < 32; ++v) {
    const uint32_t start = uint32_t(v) * 1024;
    outp(p + 0x102, uint8_t(v));
    reg8(0x0C, uint8_t(v & 15));
    reg16(0x09, 0xFFF0);
    address(0x0A, start);
    address(0x02, start);
    address(0x04, start + 900);
    reg16(0x01, uint16_t(600 + v * 53));
    reg8(0x00, 0x08);  // looping
  }
}

// All 32 voices on looped waves of the ROM, filtered, with reverb and chorus sends.
void emu8000_voices() {
  constexpr uint16_t D0 = 0x620, D1 = 0xA20, D2 = 0xA22, D3 = 0xE20, PTR = 0xE22;
  auto w16 = [](uint16_t port, int reg, int ch, uint16_t v) {
    outpw(PTR, uint16_t(reg << 5 | ch));
    outpw(port, v);
  };
  auto w32 = [&](uint16_t port, int reg, int ch, uint32_t v) {
    w16(port, reg, ch, uint16_t(v));
    outpw(uint16_t(port + 2), uint16_t(v >> 16));
  };
  emu8000_chip()->channel().tap_enable(true);
  w16(D1, 1, 31, 4);  // audio on
  for (int v = 0; v < 32; ++v) {
    const Emu8000RomWave& w = emu8000_rom_waves()[size_t(v % 9)];  // the looped ones
    w16(D1, 5, v, 0x0080);
    w16(D1, 4, v, 0x8000);
    w16(D2, 4, v, 0x7F7F);
    w16(D3, 0, v, uint16_t(0xD000 + 211 * v));
    w16(D3, 1, v, uint16_t(0x6010 + (v << 8)));
    w16(D3, 5, v, 0x0860);
    w32(D0, 1, v, 0x4000);
    w32(D0, 6, v, uint32_t(v * 8) << 24 | w.loop_start);
    w32(D0, 7, v, 0x40000000u | (w.loop_end + 1));
    w32(D1, 0, v, 0x60000000u | (w.start - 46));
    w16(D1, 7, v, 0x807F);
    w16(D1, 5, v, 0x0000);
  }
}

// A wave card brings its stream or its voices up to the present when the
// program touches its ports; after a long wait that is much synthesis, and it
// is the card's work, not the program's. The program's own part of the loop
// is kept small, so that the host taking the processor from it now and then
// cannot pass for the card's work counted as the program's.
TEST_F(RealTimeIdle, AWaveCardBroughtUpAtAPortAccessIsTheDevicesWork) {
  using namespace std::chrono_literals;
  struct Card {
    const char* name;
    const char* sound;
    void (*set_going)();
    void (*touch)();  // a read that brings the card up itself, not through its channel
    Ticks gap;        // a stream's an eighth of a block or less: a block's end brings it up in its event
  };
  const Card cards[] = {
      {"Sound Blaster 16", "sb16:220:5:1:5", sb16_streaming, [] { inp(0x22C); }, kPitHz * 8192 / 44100},
      {"codec", "wss:530:7:1", codec_streaming, [] { inp(0x536); }, kPitHz * 4096 / 48000},
      {"UltraSound", "gus", gf1_voices, [] { inp(0x246); }, kPitHz * 3 / 20},
      {"EMU8000", "awe32", emu8000_voices, [] { inpw(0xE22); }, kPitHz / 20},
  };
  constexpr int kTouches = 300;
  for (const Card& card : cards) {
    SCOPED_TRACE(card.name);
    soundtest::boot_with_sound(card.sound);
    card.set_going();
    pacer = SleepCountingHost{};
    go_real_time();
    safe_point(card.gap * kSubTicks);
    for (int i = 0; i < kTouches; ++i) {
      spin_host(1us);  // the program's own work
      card.touch();
      safe_point(card.gap * kSubTicks);
    }
    // About 100 ms of synthesis against 0.3 ms of the program's; without
    // the card's scope, nine tenths of the loop.
    EXPECT_GE(pacer.work_ns, kTouches * 1'000);
    EXPECT_LT(pacer.work_run_ns, pacer.ran_ns / 4) << "of " << pacer.work_ns << " ns counted";
    set_pacer(nullptr);
    set_clock_mode(ClockMode::Virtual);
  }
}

}  // namespace
}  // namespace pc
