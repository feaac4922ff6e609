// Every wait a test makes ends: past the virtual time allowed the PC stops,
// and the test fails with what stopped it instead of hanging.
#pragma once
#include <gtest/gtest.h>

#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"

namespace pc::testing {

constexpr Ticks kLongestWait = 600 * kPitHz;

// Arms the watchdog for a test's whole run: a wait in it that never ends
// fails the test, saying so, and stops the PC, which ends the test there.
inline void bound_every_wait() {
  static Event* bound = new Event(
      [] {
        ADD_FAILURE() << "a wait of the test did not end within " << kLongestWait / kPitHz << " s of virtual time";
        request_stop(exit_code::kWatchdog, "a wait of the test did not end");
      },
      "test wait bound");
  bound->schedule_in(kLongestWait);
}

// Runs `wait` with the watchdog armed; a stop fails the test with its message.
template <class F>
void bounded(const char* what, F&& wait) {
  bound_every_wait();
  try {
    wait();
  } catch (const Stop& s) {
    ADD_FAILURE() << what << ": " << s.message;
  }
}

}  // namespace pc::testing
