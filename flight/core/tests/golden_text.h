// The simulation tests' golden text files in flight/core/tests/golden, and
// the hash their map lines use. UPDATE_GOLDEN=1 rewrites a file instead of
// comparing with it (the test is then skipped).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/tests/source_path.h"

namespace flight {

inline uint64_t fnv(const void* p, size_t n, uint64_t h = 0xcbf29ce484222325ull) {
  auto b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) {
    h ^= b[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

inline bool updating_golden() {
  const char* u = std::getenv("UPDATE_GOLDEN");
  return u && std::string(u) == "1";
}

// Call as the last step of a test.
inline void expect_golden_text(const std::string& text, const char* name) {
  auto path = pc::test::source_path("flight/core/tests/golden") / name;
  if (updating_golden()) {
    std::ofstream(path) << text;
    GTEST_SKIP() << "rewrote " << path;
  }
  std::ifstream in(path);
  ASSERT_TRUE(in) << "missing " << path << " (UPDATE_GOLDEN=1 writes it)";
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(text, want.str());
}

}  // namespace flight
