/*
 * Keeps the PC clock as one sub-tick count in a single function-local Scheduler, together with a
 * flat vector of pointers to pending Events. Event::schedule_at, cancel and the destructor add
 * entries to that vector and remove them. A linear scan finds the earliest event, and its result
 * is cached until the set changes. run_due_events and advance_to run events one at a time through
 * run_one, which shows each event's own time while its callback runs. The time limit and the
 * watchdog are two static Events whose callbacks request a stop.
 */
#include "platform/machine/clock.h"

#include <time.h>

#include <algorithm>
#include <vector>

#include "platform/machine/cpu.h"
#include "platform/machine/trace.h"

namespace pc {

struct Scheduler {
  int64_t sub = 0;           // sub-ticks since boot
  std::vector<Event*> events;  // pending ones
  // Rising counter stamped on each scheduling, so events due at the same tick run in the order
  // they were scheduled.
  uint64_t order = 0;
  ClockMode mode = ClockMode::Virtual;
  Pacer* pacer = nullptr;
  Event* cached_earliest = nullptr;  // what earliest() found, while cache_valid
  // Starts true with a null cache, which is correct for the empty list.
  bool cache_valid = true;

  void reset() {
    // Pending flags are cleared so that a later cancel or destructor does not look for the event
    // in the emptied list.
    for (Event* e : events) e->pending_ = false;
    events.clear();
    sub = 0;
    order = 0;
    cache_valid = false;
  }

  void remove(Event* e) {
    auto it = std::find(events.begin(), events.end(), e);
    if (it != events.end()) events.erase(it);
    e->pending_ = false;
    cache_valid = false;
  }

  // Asked at every safe point and wait, and again by the one that runs it:
  // found once for each change of the pending events.
  Event* earliest() {
    if (!cache_valid) {
      Event* best = nullptr;
      for (Event* e : events)
        if (!best || e->when_ < best->when_ || (e->when_ == best->when_ && e->order_ < best->order_)) best = e;
      cached_earliest = best;
      cache_valid = true;
    }
    return cached_earliest;
  }

  Ticks next_time() {
    Event* e = earliest();
    return e ? e->when_ : -1;
  }

  // Runs one due event with the clock showing its own time, so a device that
  // reschedules from now() does not drift.
  bool run_one(Ticks limit) {
    Ticks t = next_time();
    // A negative time means nothing is pending.
    if (t < 0 || t > limit) return false;
    Event* e = earliest();
    remove(e);
    int64_t saved = sub;
    sub = e->when_ * kSubTicks;
    auto fn = e->fn_;  // the callback may reschedule or destroy the event
    if (fn) fn();
    // The clock never goes back: an overdue event leaves it at the saved time, while time the
    // callback charged past that is kept.
    sub = std::max(saved, sub);
    return true;
  }
};

static Scheduler& sched() {
  static Scheduler s;
  return s;
}

Event::~Event() {
  if (pending_) sched().remove(this);
}

void Event::schedule_at(Ticks when) {
  Scheduler& s = sched();
  if (pending_) s.remove(this);
  when_ = when;
  order_ = ++s.order;
  pending_ = true;
  s.events.push_back(this);
  s.cache_valid = false;
}

void Event::cancel() {
  if (pending_) sched().remove(this);
}

Ticks now() { return sched().sub / kSubTicks; }
int64_t now_subticks() { return sched().sub; }
double now_seconds() { return double(sched().sub) / double(kSubTicks) / double(kPitHz); }

void charge(int64_t subticks) { sched().sub += subticks; }

void run_due_events() {
  Scheduler& s = sched();
  Ticks t = s.next_time();
  if (t < 0 || t > now()) return;
  // now() is read again on each pass, so events that fall due through time a callback charged also
  // run.
  while (s.run_one(now())) {
  }
}

Ticks next_event_time() { return sched().next_time(); }
const Event* next_event() { return sched().earliest(); }

void advance_to(Ticks t) {
  Scheduler& s = sched();
  while (s.run_one(t)) {
  }
  // Never lowers the clock when t is already past.
  if (s.sub < t * kSubTicks) s.sub = t * kSubTicks;
}

void set_clock_mode(ClockMode m) { sched().mode = m; }
ClockMode clock_mode() { return sched().mode; }
void set_pacer(Pacer* p) { sched().pacer = p; }
Pacer* current_pacer() { return sched().pacer; }

// --- time limit and watchdog -------------------------------------------------------
namespace {
Event& time_limit_event() {
  static Event e([] { request_stop(exit_code::kTimeLimit, "time limit reached"); }, "time-limit");
  return e;
}
std::string& watchdog_message() {
  static auto* m = new std::string("watchdog: no input event within the virtual time allowed");
  return *m;
}
Event& watchdog_event() {
  static Event e([] { request_stop(exit_code::kWatchdog, watchdog_message()); }, "watchdog");
  return e;
}
}  // namespace

// The watchdog callback reads this text when it fires.
void set_watchdog_message(const std::string& text) { watchdog_message() = text; }

void set_time_limit(Ticks t) {
  if (t > 0) time_limit_event().schedule_at(t);
  else time_limit_event().cancel();
}

void set_watchdog_deadline(Ticks t) {
  if (t > 0) watchdog_event().schedule_at(t);
  else watchdog_event().cancel();
}

// 0 stands for no deadline, the same value that turns it off.
Ticks watchdog_deadline() { return watchdog_event().pending() ? watchdog_event().when() : 0; }

void clock_reset() { sched().reset(); }

int64_t thread_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  // Whole seconds are scaled to nanoseconds before the remainder is added.
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace pc
