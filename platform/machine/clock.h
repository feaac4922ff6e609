// The PC's clock: an integer count of PIT input ticks (1,193,182 Hz) with an
// exact sub-tick remainder, and the scheduler of device events on it.
//
// Time moves in three ways: each platform call charges its fixed cost; idle()
// jumps to the next event (virtual mode) or sleeps until it (real-time mode);
// the host advances it (script events, real-time catch-up). Events run device
// code only; interrupts they raise are delivered by the CPU at safe points.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace pc {

using Ticks = int64_t;
constexpr int64_t kPitHz = 1193182;
// Sub-tick units per PIT tick: makes 1.25 us (one ISA access) an exact count.
constexpr int64_t kSubTicks = 400000;

Ticks now();                 // whole PIT ticks since boot
int64_t now_subticks();      // now() * kSubTicks + remainder
double now_seconds();        // for messages and traces only, never for logic

// Converts a duration to sub-ticks, exactly for multiples of 1.25 us.
constexpr int64_t ns_to_subticks(int64_t ns) { return ns * kPitHz * 4 / 10000; }
constexpr Ticks seconds_to_ticks(int64_t s) { return s * kPitHz; }
// Ticks for `count` periods of a device clock of `hz`, rounded down (use an
// accumulator across calls so nothing drifts).
constexpr Ticks hz_to_ticks(int64_t count, int64_t hz) { return count * kPitHz / hz; }

// Fixed costs of platform calls, in sub-ticks.
namespace cost {
constexpr int64_t kPortAccess = ns_to_subticks(1250);   // one ISA bus cycle
constexpr int64_t kServiceCall = ns_to_subticks(10000); // a software interrupt or kit service
constexpr int64_t kVideoByte = ns_to_subticks(125);      // one byte over the VGA bus
constexpr int64_t kSafePoint = ns_to_subticks(1250);
}  // namespace cost

// Charges time without being a safe point (no events run, no IRQs delivered).
void charge(int64_t subticks);

// A scheduled device event. Devices own their Event objects; an Event that is
// destroyed is cancelled.
class Event {
 public:
  Event() = default;
  explicit Event(std::function<void()> fn, const char* name = "") : fn_(std::move(fn)), name_(name) {}
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set_callback(std::function<void()> fn, const char* name = "") { fn_ = std::move(fn); name_ = name; }
  void schedule_at(Ticks when);          // replaces any earlier schedule
  void schedule_in(Ticks delta) { schedule_at(now() + delta); }
  void cancel();
  bool pending() const { return pending_; }
  Ticks when() const { return when_; }
  const char* name() const { return name_; }

 private:
  friend struct Scheduler;
  std::function<void()> fn_;
  const char* name_ = "";
  Ticks when_ = 0;
  uint64_t order_ = 0;  // ties run in scheduling order
  bool pending_ = false;
};

// Runs every event due at or before now (called at safe points).
void run_due_events();
// Time of the earliest pending event, or -1 when none.
Ticks next_event_time();
// The earliest pending event, or nullptr when none.
const Event* next_event();
// Moves the clock forward to `t`, running events in time order on the way.
void advance_to(Ticks t);

// --- modes and pacing ---------------------------------------------------------
enum class ClockMode { Virtual, RealTime };
void set_clock_mode(ClockMode m);
ClockMode clock_mode();

// The real-time host supplies the pacing: how far host time has come (in ticks
// since boot, already scaled), and how to sleep until a virtual time.
struct Pacer {
  virtual ~Pacer() = default;
  virtual Ticks host_now() = 0;
  // May end early when host input came, so that the program hears of it now.
  virtual void sleep_until(Ticks t) = 0;
  // The host need not be awake when `e` runs (a retrace with nothing new to
  // show): a waiting program is run to it ahead of host time instead of being
  // slept until it.
  virtual bool quiet(const Event& e) { return false; }
  // Host time counts from now, at the clock's present time (the program
  // starts: the host's own start-up is no time of the PC's).
  virtual void restart() {}
  // Called at every safe point with the host nanoseconds spent in program code
  // since the last one and the host's steady clock now (so that the pacer need
  // not read it again: this runs millions of times a second). `took` is set
  // when it took host time itself (handled host events), so that the caller
  // reads the clock afresh. Returns how long, in host nanoseconds, the program
  // is to be held now to keep a 1995 pace (0 most of the time): the CPU holds
  // it with the clock following host time and interrupts arriving on time, as
  // they did while a slow processor computed.
  virtual int64_t program_work(int64_t host_ns, int64_t now_ns, bool& took) { return 0; }
  // A hold that ended early, at an event the host had to be awake for (a new
  // picture): the `ns` it did not hold are held with the next one, so the
  // wake for the event and the hold's end are one.
  virtual void hold_left(int64_t ns) {}
};
void set_pacer(Pacer* p);
Pacer* current_pacer();
// The host processor time the calling thread has had, in nanoseconds: what
// host time holds beside it when the host took the processor away.
int64_t thread_cpu_ns();

// --- the watchdog ---------------------------------------------------------------
// When virtual time passes the limit the platform stops the program with exit
// code 125. 0 turns it off. The host pushes the limit forward on input events.
void set_watchdog_deadline(Ticks t);
Ticks watchdog_deadline();
// What the stop says, so that it names the rule the host applies.
void set_watchdog_message(const std::string& text);
// --time-limit: stop with 124 at this virtual time; 0 = none.
void set_time_limit(Ticks t);

void clock_reset();

}  // namespace pc
