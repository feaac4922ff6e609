// The simulation tests' golden text files in flight/core/tests/golden; their
// map lines hash with pc::fnv1a.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/machine/fnv_hash.h"
#include "tests/support/golden.h"

namespace flight {

using testing_support::updating_golden;

inline void expect_golden_text(const std::string& text, const char* name) {
  testing_support::expect_golden_file(std::string("flight/core/tests/golden/") + name, text);
}

}  // namespace flight
