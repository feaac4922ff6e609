// The host side of the PC: the backend that shows it (a window in real time,
// nothing in virtual time) and the hooks other host parts plug into.
//
// Plug-ins register themselves from their own files with the registration
// objects below (platform_host is an object library, so every file of it is
// linked and its registrations run before main()).
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/machine/clock.h"
#include "platform/machine/config.h"

namespace pc {

// A host backend. The headless one does nothing; the window adds a picture,
// sound and input. All calls come from the one program thread.
class Host {
 public:
  virtual ~Host() = default;
  virtual const char* name() const = 0;
  // After boot, before the program starts. False (with a message) ends the run
  // with exit code 126 before the program starts.
  virtual bool start(const Config& c, std::string& error) { return true; }
  // Host input: window events, the close button (request_stop with 0). The
  // real-time pacer calls it at least every 10 ms of host time.
  virtual void pump_events() {}
  // The real-time pacer sleeps here: waits up to `ns` of host time, handling
  // host input that comes meanwhile (and may return early for it). A backend
  // without input of its own simply sleeps.
  virtual void wait_for_input(int64_t ns);
  // A finished picture is ready (the VGA's retrace).
  virtual void present() {}
  // The host need not be awake at `e`: here a retrace, which shows nothing,
  // the system timer's tick (what its handler changes on the screen shows at
  // the next retrace) and the mixer's hand-over of frames to the sound
  // device's ring (made early, they only wait there longer).
  virtual bool quiet(const Event& e);
  // Counts host input handled (keys, the mouse, a controller, the close
  // button): a sleep of the pacer ends when it moves.
  uint64_t input_count() const { return inputs_; }
  // On every way out, after the exit hooks.
  virtual void stop() {}
  // Real-time pacing; nullptr runs in virtual time.
  virtual Pacer* pacer() { return nullptr; }

 protected:
  void note_input() { ++inputs_; }

 private:
  uint64_t inputs_ = 0;
};

// The running backend (a headless one before start and after the end).
Host& host();

// The window backend, when one is linked in. Without it a run that is not
// headless keeps real time with no picture.
using HostFactory = std::unique_ptr<Host> (*)(const Config&);
void register_window_host(HostFactory f);
HostFactory window_host_factory();
struct WindowHostRegistration {
  explicit WindowHostRegistration(HostFactory f) { register_window_host(f); }
};

// Real time for a backend without its own pacing: the clock follows host time;
// idle() sleeps to the next event. A backend derives from it to pace program
// work (--speed) in program_work(), which says how long to hold the program.
class RealTimePacer : public Pacer {
 public:
  explicit RealTimePacer(Host* h = nullptr);
  Ticks host_now() override;
  void sleep_until(Ticks t) override;
  bool quiet(const Event& e) override { return host_ && host_->quiet(e); }
  void restart() override;
  int64_t program_work(int64_t host_ns, int64_t now_ns, bool& took) override;
  // Host time spent in the sleeps the pacing asked for, in all, up to what
  // each asked: with the thread's processor time, the part of host time that
  // was the program's and the pacing's; a busy host's delays are the rest.
  // For the trace.
  int64_t slept_ns() const { return slept_ns_; }

 protected:
  // Pumps host events when 10 ms of host time have passed since the last pump
  // (the host's steady clock now, in nanoseconds, or read here); true when it did.
  bool maybe_pump(int64_t now_ns);
  bool maybe_pump();
  Host* host_;
  std::chrono::steady_clock::time_point epoch_;
  Ticks base_ = 0;  // virtual time at the epoch
  std::chrono::steady_clock::time_point last_pump_;
  int64_t slept_ns_ = 0;
};

// Real time paced like a 1995 PC (--speed, percent; 0 unpaced): at safe
// points the program is held in proportion to the host time it spent
// computing, so that a game without a frame limiter keeps its original pace;
// the PC's clock runs on meanwhile, as it did while a slow processor computed.
class PacedClock : public RealTimePacer {
 public:
  PacedClock(Host* h, int speed) : RealTimePacer(h), speed_(speed) {}
  int64_t program_work(int64_t host_ns, int64_t now_ns, bool& took) override;
  void hold_left(int64_t ns) override { debt_ns_ = std::min(debt_ns_ + ns, kMaxDebtNs); }

 private:
  static constexpr int64_t kMaxDebtNs = 100'000'000;
  int speed_;
  int64_t debt_ns_ = 0;
};

// --- the watchdog ------------------------------------------------------------
// Host input happened (a key, the mouse, a script event): the watchdog's
// deadline moves to at least now + its period.
void watchdog_kick();
// The period set at start (0 = off).
void set_watchdog_period(Ticks period);
Ticks watchdog_period();

}  // namespace pc
