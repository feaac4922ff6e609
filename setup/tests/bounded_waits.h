// Every wait a setup test makes ends: past the virtual time allowed the PC
// stops, and the test fails with what stopped it instead of hanging.
#pragma once
#include <gtest/gtest.h>

#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"

namespace setup::tests {

constexpr pc::Ticks kLongestWait = 600 * pc::kPitHz;

// Arms the watchdog for a test's whole run: a wait in it that never ends
// stops the PC, which gtest reports as the test's failure.
inline void bound_every_wait() {
  pc::set_watchdog_message("a wait of the test did not end");
  pc::set_watchdog_deadline(pc::now() + kLongestWait);
}

// Runs `wait` with the watchdog armed; a stop fails the test with its message.
template <class F>
void bounded(const char* what, F&& wait) {
  bound_every_wait();
  try {
    wait();
  } catch (const pc::Stop& s) {
    ADD_FAILURE() << what << ": " << s.message;
  }
}

}  // namespace setup::tests
