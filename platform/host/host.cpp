#include "platform/host/host.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "platform/devices/audio_mixer.h"
#include "platform/devices/pit.h"
#include "platform/devices/vga.h"
#include "platform/host/host_internal.h"
#include "platform/machine/cpu.h"
#include "platform/machine/trace.h"

namespace pc {
namespace {

class HeadlessHost : public Host {
 public:
  const char* name() const override { return "headless"; }
};

// Real time with no picture: only the pacer.
class PlainRealTimeHost : public Host {
 public:
  PlainRealTimeHost() : pacer_(this) {}
  const char* name() const override { return "real-time"; }
  Pacer* pacer() override { return &pacer_; }

 private:
  RealTimePacer pacer_;
};

struct Hooks {
  HostFactory window = nullptr;
  std::unique_ptr<Host> current;
  Ticks watchdog_period = 0;
};

Hooks& hooks() {
  static Hooks h;
  return h;
}


// Host time further ahead of the PC than this is dropped rather than replayed,
// so a stalled host (a debugger, a suspended laptop) does not fire a burst of
// timer interrupts when it wakes. A busy host that leaves the program without
// a processor for a while is no stall: its time is replayed.
constexpr Ticks kMaxLag = kPitHz / 2;
constexpr auto kPumpInterval = std::chrono::milliseconds(10);

}  // namespace

Host& host() {
  static HeadlessHost idle_host;
  Hooks& h = hooks();
  return h.current ? *h.current : idle_host;
}

void register_window_host(HostFactory f) { hooks().window = f; }
HostFactory window_host_factory() { return hooks().window; }

std::unique_ptr<Host> make_host(const Config& c) {
  if (c.headless) return std::make_unique<HeadlessHost>();
  if (HostFactory f = hooks().window) return f(c);
  return std::make_unique<PlainRealTimeHost>();
}

void set_current_host(std::unique_ptr<Host> h) { hooks().current = std::move(h); }

RealTimePacer::RealTimePacer(Host* h)
    : host_(h), epoch_(std::chrono::steady_clock::now()), base_(now()), last_pump_(epoch_) {}

Ticks RealTimePacer::host_now() {
  auto t = std::chrono::steady_clock::now();
  int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t - epoch_).count();
  Ticks h = base_ + Ticks(__int128(ns) * kPitHz / 1000000000);
  if (h - now() > kMaxLag) {
    if (tracing(kTraceHost))
      trace_line("host time skipped: %lld us (the host held the PC longer than it replays)",
                 static_cast<long long>((h - now() - kMaxLag) * 1000000 / kPitHz));
    base_ -= h - now() - kMaxLag;
    h = now() + kMaxLag;
  }
  return h;
}

void RealTimePacer::restart() {
  epoch_ = std::chrono::steady_clock::now();
  base_ = now();
}

// What the host must be awake for is what a user sees or hears at its time: a
// new picture (a window's retrace that shows one) and input. A timer tick
// runs the program's handler in the PC's time, and whatever it changes on the
// screen is shown at the next retrace, which wakes the host for itself; the
// mixer's frames only wait longer in the sound device's ring.
bool Host::quiet(const Event& e) {
  return vga().is_retrace(e) || mixer().is_periodic_mix(e) || pit().is_tick(e);
}

void Host::wait_for_input(int64_t ns) {
  std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<int64_t>(ns, kPumpInterval.count() * 1000000)));
  pump_events();
}

void RealTimePacer::sleep_until(Ticks target) {
  const uint64_t inputs = host_ ? host_->input_count() : 0;
  for (;;) {
    Ticks h = host_now();
    if (h >= target) return;
    // Rounded up, so that one wait reaches the target.
    int64_t ns = int64_t((__int128(target - h) * 1000000000 + kPitHz - 1) / kPitHz);
    // A wait that ends before the next pump is due is a plain sleep: a
    // program whose timer ticks a thousand times a second would otherwise
    // ask the window system for input at every tick.
    const auto start = std::chrono::steady_clock::now();
    const auto asked = std::chrono::nanoseconds(ns);
    if (!host_ || start + asked < last_pump_ + kPumpInterval) {
      std::this_thread::sleep_for(asked);
      slept_ns_ += std::min<int64_t>(ns, (std::chrono::steady_clock::now() - start).count());
      continue;
    }
    host_->wait_for_input(ns);
    last_pump_ = std::chrono::steady_clock::now();
    slept_ns_ += std::min<int64_t>(ns, (last_pump_ - start).count());
    if (host_->input_count() != inputs) return;  // the program hears of it now, not at the next event
  }
}

int64_t RealTimePacer::program_work(int64_t, int64_t now_ns, bool& took) {
  took = maybe_pump(now_ns);
  return 0;
}

namespace {
// How much slower than this host a 1995 PC ran the programs' own code: the
// figure --speed 100 paces to.
constexpr int64_t kSlowdown1995 = 25;
// The least hold: each is a sleep and a wake of the host, and a program that
// computes without end (main's menu turns its globe) would otherwise wake it
// some 60 times a second for the pacing alone. About a retrace's time: a
// hold that a new picture ends early leaves the rest to the next.
constexpr int64_t kSleepAtNs = 16'000'000;
}  // namespace

int64_t PacedClock::program_work(int64_t host_ns, int64_t now_ns, bool& took) {
  RealTimePacer::program_work(host_ns, now_ns, took);
  if (speed_ <= 0 || host_ns <= 0 || speed_ >= kSlowdown1995 * 100) return 0;
  // At speed 100 a unit of work takes kSlowdown1995 times its host time.
  debt_ns_ += host_ns * (kSlowdown1995 * 100 - speed_) / speed_;
  debt_ns_ = std::min(debt_ns_, kMaxDebtNs);
  if (debt_ns_ < kSleepAtNs) return 0;
  int64_t hold = debt_ns_;
  debt_ns_ = 0;
  return hold;
}

bool RealTimePacer::maybe_pump() {
  return maybe_pump(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

bool RealTimePacer::maybe_pump(int64_t now_ns) {
  std::chrono::steady_clock::time_point t{std::chrono::nanoseconds(now_ns)};
  if (t - last_pump_ < kPumpInterval) return false;
  last_pump_ = t;
  if (host_) host_->pump_events();
  return true;
}

bool check_output_file(const char* option, const std::string& path, std::string& error) {
  if (path.empty()) return true;
  std::filesystem::path p(path), dir = p.parent_path();
  std::error_code ec;
  if (!dir.empty() && !std::filesystem::is_directory(dir, ec)) {
    error = std::string(option) + ": the folder " + dir.string() + " does not exist";
    return false;
  }
  if (std::filesystem::is_directory(p, ec)) {
    error = std::string(option) + ": " + path + " is a folder";
    return false;
  }
  return true;
}

std::string seconds_text(Ticks t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", double(t) / double(kPitHz));
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

void set_watchdog_period(Ticks period) {
  hooks().watchdog_period = period;
  set_watchdog_message("watchdog: no input event for " + seconds_text(period) +
                       " s of virtual time (--watchdog S sets the wait, 0 turns it off)");
  set_watchdog_deadline(period > 0 ? now() + period : 0);
}

Ticks watchdog_period() { return hooks().watchdog_period; }

void watchdog_kick() {
  Ticks p = hooks().watchdog_period;
  if (p <= 0) return;
  if (watchdog_deadline() < now() + p) set_watchdog_deadline(now() + p);
}

}  // namespace pc
