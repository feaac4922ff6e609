/*
 * Supplies the test binaries' locations and their main: the build tree is found from the running
 * executable, the source tree from the file that configuring wrote into it. Both are computed
 * once, on first call.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/tests/source_path.h"

namespace pc::test {
const std::filesystem::path& build_dir() {
  // On Linux: build/bin/foo_test gives build.
  static const std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
  return dir;
}

const std::filesystem::path& source_dir() {
  static const std::filesystem::path dir = [] {
    std::ifstream in(build_dir() / "test_source_dir.txt");
    std::string line;
    // A missing file or an empty first line ends the run with status 2.
    if (!std::getline(in, line) || line.empty()) {
      std::fprintf(stderr, "no test_source_dir.txt in %s: run the tests from their build tree's bin/\n",
                   build_dir().c_str());
      std::exit(2);
    }
    return std::filesystem::path(line);
  }();
  return dir;
}

std::filesystem::path source_path(const char* relative) { return source_dir() / relative; }
}  // namespace pc::test

int main(int argc, char** argv) {
  // No window system or sound device in tests.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
