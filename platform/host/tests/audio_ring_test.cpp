// The sound on its way to a device in real time: a stand-in device pulls the
// ring on an exact 44.1 kHz clock, a period at a time, while the program
// plays a held FM tone and computes, paced or not; a stall of the program
// thread longer than a device period is not heard, and the tone starts
// without silence inserted into it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/boot.h"
#include "platform/devices/audio_mixer.h"
#include "platform/host/audio_ring.h"
#include "platform/host/host.h"
#include "platform/machine/cpu.h"
#include "platform/machine/ports.h"

namespace pc {
namespace {

using Clock = std::chrono::steady_clock;

// Hands the mixer's frames on to the ring, noting the longest host time
// between two hand-overs (a loaded host that kept the program from a
// processor makes it longer than the program's own stall).
class TimedSink : public AudioSink {
 public:
  explicit TimedSink(AudioRing& ring) : ring_(ring) {}
  void write(const int16_t* frames, int count) override {
    auto t = Clock::now();
    if (last_.time_since_epoch().count()) longest_ = std::max(longest_, t - last_);
    last_ = t;
    ring_.write(frames, count);
  }
  Clock::duration longest() const { return longest_; }

 private:
  AudioRing& ring_;
  Clock::time_point last_{};
  Clock::duration longest_{};
};

// Pulls `period` frames at exact multiples of its period from its start, as
// a sound card's clock asks for them; a late wake pulls what fell due. It
// notes how late it woke for the pull that started the tone: the pulls that
// fell due meanwhile follow at once and take that much of the ring's margin
// for good. Its clock starts when it is made, not when its thread first
// runs: a loaded host may start the thread late, and that is a late wake.
class StandInDevice {
 public:
  StandInDevice(AudioRing& ring, uint32_t period) : ring_(ring), period_(period), start_(Clock::now()) {
    thread_ = std::thread([this] { run(); });
  }
  ~StandInDevice() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Asks it to stop after the pulls due by the first ask; true once it has
  // (a device late after a host's delay pulls what fell due meanwhile, which
  // the program must still be there to make).
  bool stopped() {
    if (!done_) {
      stop_at_ = Clock::now();
      done_ = true;
    }
    return finished_;
  }
  const std::vector<int16_t>& heard() const { return heard_; }
  Clock::duration late_at_start() const { return late_at_start_; }

 private:
  void run() {
    std::vector<int16_t> block(size_t(period_) * 2);
    for (uint64_t k = 0;; ++k) {
      const auto due = start_ + std::chrono::nanoseconds(k * period_ * 1000000000ull / kMixRate);
      if (done_ && due > stop_at_) break;
      std::this_thread::sleep_until(due);
      const auto late = Clock::now() - due;
      ring_.pull(block.data(), period_);
      if (!sounding_ && std::any_of(block.begin(), block.end(), [](int16_t v) { return v != 0; })) {
        sounding_ = true;
        late_at_start_ = late;
      }
      heard_.insert(heard_.end(), block.begin(), block.end());
    }
    finished_ = true;
  }
  AudioRing& ring_;
  uint32_t period_;
  Clock::time_point start_, stop_at_;  // stop_at_ is set before done_
  std::atomic<bool> done_{false}, finished_{false};
  std::vector<int16_t> heard_;
  bool sounding_ = false;
  Clock::duration late_at_start_{};
  std::thread thread_;
};

void opl(uint8_t reg, uint8_t v) {
  outp(0x388, reg);
  outp(0x389, v);
}

// A sustained sine at 440 Hz on the FM chip's first channel.
void hold_a_tone() {
  const uint8_t voice[][2] = {{0x01, 0x20}, {0x20, 0x01}, {0x40, 0x10}, {0x60, 0xF0}, {0x80, 0x00},
                              {0x23, 0x21}, {0x43, 0x00}, {0x63, 0xF0}, {0x83, 0x00}, {0xC0, 0x31},
                              {0xA0, 0x44}, {0xB0, 0x32}};
  for (auto& rv : voice) opl(rv[0], rv[1]);
}

volatile uint32_t g_sink = 0;

// The longest run of silent frames after the first sound, in frames.
size_t longest_silence_after_the_start(const std::vector<int16_t>& s) {
  size_t i = 0, longest = 0;
  while (i + 1 < s.size() && s[i] == 0 && s[i + 1] == 0) i += 2;
  for (size_t run = 0; i + 1 < s.size(); i += 2) {
    run = s[i] == 0 && s[i + 1] == 0 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

struct Heard {
  size_t frames = 0, longest_silence = 0;
  uint64_t gap_frames = 0;
  Clock::duration longest_absence{}, device_late_at_start{};
};

// The program: the tone, then computing for `ms` of host time between safe
// points, with a stall of `stall_ms` halfway.
Heard play(int speed, uint32_t period, int ms, int stall_ms) {
  Config c;
  c.headless = false;
  boot(c);
  AudioRing ring(period);
  TimedSink sink(ring);
  hold_a_tone();
  PacedClock pacer(nullptr, speed);
  set_clock_mode(ClockMode::RealTime);
  set_pacer(&pacer);
  pacer.restart();
  mixer().add_sink(&sink);
  Heard h;
  {
    StandInDevice device(ring, period);
    const auto start = Clock::now(), end = start + std::chrono::milliseconds(ms);
    bool stalled = false;
    uint32_t x = 1;
    for (auto t = start; t < end || !device.stopped(); t = Clock::now()) {
      for (int k = 0; k < 500; ++k) x = x * 1664525u + 1013904223u;
      g_sink = x;
      if (!stalled && t > start + std::chrono::milliseconds(ms / 2)) {
        stalled = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(stall_ms));
      }
      safe_point();
    }
    h.frames = device.heard().size() / 2;
    h.longest_silence = longest_silence_after_the_start(device.heard());
    h.device_late_at_start = device.late_at_start();
  }
  h.gap_frames = ring.gap_frames();
  h.longest_absence = sink.longest();
  mixer().remove_sink(&sink);
  set_pacer(nullptr);
  set_clock_mode(ClockMode::Virtual);
  power_off();
  return h;
}

// The stall and the mixer's hand-over period take most of the ring's
// margin. A busy host takes more of it by keeping the program thread from a
// processor longer, and by waking the device late for the pull that starts
// the tone: a run where the longest time between hand-overs and that
// lateness come to more than 30 ms over the stall proves nothing, and is
// played again, within a minute.
TEST(AudioRing, AStallOfTheProgramIsNotHeardAndTheToneStartsWhole) {
  constexpr int kStallMs = 60;
  constexpr auto kMostTaken = std::chrono::milliseconds(kStallMs + 30);
  constexpr auto kPatience = std::chrono::seconds(60);
  struct Case {
    int speed;
    uint32_t period;
  } cases[] = {{0, 512}, {100, 512}, {0, 2048}, {100, 2048}};
  for (const Case& k : cases) {
    SCOPED_TRACE("--speed " + std::to_string(k.speed) + ", a device period of " + std::to_string(k.period));
    Heard h;
    int runs = 0;
    const auto give_up = Clock::now() + kPatience;
    do {
      h = play(k.speed, k.period, 1200, kStallMs);
      ++runs;
    } while (h.longest_absence + h.device_late_at_start > kMostTaken && Clock::now() < give_up);
    ASSERT_LE(h.longest_absence + h.device_late_at_start, kMostTaken)
        << "in " << runs << " runs the host never left the program and the device the ring's margin; the last had "
        << std::chrono::duration_cast<std::chrono::milliseconds>(h.longest_absence).count()
        << " ms between the program's hand-overs, the device "
        << std::chrono::duration_cast<std::chrono::milliseconds>(h.device_late_at_start).count()
        << " ms late at the start";
    ASSERT_GT(h.frames, size_t(kMixRate));
    EXPECT_EQ(h.gap_frames, 0u);
    EXPECT_LE(h.longest_silence, 4u) << "silence inserted into the tone";
  }
}

// The device waits for a whole block before it plays, and takes a period
// at a time from then on.
TEST(AudioRing, TheDeviceStartsOnlyWithAWholeBlock) {
  AudioRing ring(512);
  EXPECT_EQ(ring.block_frames(), 2 * 512 + AudioRing::kMarginFrames);
  std::vector<int16_t> one(2, 1000), out(2 * 512, 7);
  for (uint32_t i = 0; i + 1 < ring.block_frames(); ++i) ring.write(one.data(), 1);
  ring.pull(out.data(), 512);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; })) << "played before its block";
  ring.write(one.data(), 1);
  ring.pull(out.data(), 512);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 1000; }));
  EXPECT_EQ(ring.gap_frames(), 0u);
}

// The mixer's hands-over and the device's periods fall across the ring's
// end wherever they happen to: every frame comes out once, in order.
TEST(AudioRing, FramesComeOutInTheOrderTheyWentInAcrossTheRingsEnd) {
  constexpr uint32_t kPeriod = 500;
  AudioRing ring(kPeriod);
  std::vector<int16_t> in(2 * 441), out(2 * kPeriod);
  int64_t written = 0, next = -1;
  for (int64_t pulled = 0; pulled < int64_t(ring.capacity_frames()) * 5; pulled += kPeriod) {
    while (written < int64_t(ring.block_frames()) + pulled + kPeriod) {
      for (size_t i = 0; i < 441; ++i) {
        in[2 * i] = int16_t((written + int64_t(i)) & 0x7FFF);
        in[2 * i + 1] = int16_t((written + int64_t(i)) >> 15);
      }
      ring.write(in.data(), 441);
      written += 441;
    }
    ring.pull(out.data(), kPeriod);
    for (uint32_t i = 0; i < kPeriod; ++i) {
      const int64_t f = int64_t(uint16_t(out[2 * i])) | int64_t(uint16_t(out[2 * i + 1])) << 15;
      if (next >= 0) {
        ASSERT_EQ(f, next) << "after " << pulled + i << " frames pulled";
      }
      next = f + 1;
    }
  }
  EXPECT_EQ(ring.gap_frames(), 0u);
}

// The device's clock a little slower than the PC's: the ring gains frames,
// and the sound would drift behind the picture; it is brought back to one
// block's delay. Each frame carries its number, so what the device plays
// says how far behind the written it is.
TEST(AudioRing, ASlowDeviceClockDoesNotLetTheSoundFallBehind) {
  constexpr uint32_t kPeriod = 512;
  AudioRing ring(kPeriod);
  std::vector<int16_t> out(2 * kPeriod);
  int64_t written = 0, most_behind = 0;
  auto write_up_to = [&](int64_t n) {
    for (; written < n; ++written) {
      const int16_t f[2] = {int16_t(written & 0x7FFF), int16_t(written >> 15)};
      ring.write(f, 1);
    }
  };
  // Ten minutes of the device, the PC making 1 % more than it takes.
  for (int64_t pulled = 0; pulled < int64_t(kMixRate) * 600; pulled += kPeriod) {
    write_up_to(int64_t(ring.block_frames()) + pulled * 101 / 100);
    ring.pull(out.data(), kPeriod);
    const int64_t playing = int64_t(uint16_t(out[0])) | int64_t(uint16_t(out[1])) << 15;
    if (pulled > int64_t(kMixRate)) most_behind = std::max(most_behind, written - playing);
  }
  EXPECT_EQ(ring.gap_frames(), 0u);
  // A block, a period, and what the drift adds in the two seconds it is
  // watched before the ring lets frames go.
  EXPECT_LE(most_behind, int64_t(ring.block_frames() + kPeriod + kMixRate / 50));
}

}  // namespace
}  // namespace pc
