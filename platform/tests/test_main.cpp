#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/tests/source_path.h"

namespace pc::test {
std::filesystem::path source_path(const char* relative) { return std::filesystem::path(TEST_SOURCE_DIR) / relative; }
}  // namespace pc::test

int main(int argc, char** argv) {
  // No window system or sound device in tests.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
