// The simulation tests' golden text files in flight/core/tests/golden, and
// the hash their map lines use.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/support/golden.h"

namespace flight {

inline uint64_t fnv(const void* p, size_t n, uint64_t h = 0xcbf29ce484222325ull) {
  auto b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) {
    h ^= b[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

using testing_support::updating_golden;

inline void expect_golden_text(const std::string& text, const char* name) {
  testing_support::expect_golden_file(std::string("flight/core/tests/golden/") + name, text);
}

}  // namespace flight
