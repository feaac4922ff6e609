// Screenshot digests of whole-program runs against the committed ones in
// tests/golden/<program>/; UPDATE_GOLDEN=1 rewrites them on purpose.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/program_runner.h"

namespace testing_support {

// Compares <dir>/<name>.hash, written by a script's screenshot, with the golden one.
inline void expect_screenshot_golden(const TempDir& dir, const std::string& program, const std::string& name) {
  std::string got = read_file(dir / (name + ".hash"));
  ASSERT_FALSE(got.empty()) << name << " was not taken";
  if (got.back() != '\n') got += '\n';
  std::filesystem::path path = std::filesystem::path(source_dir()) / "tests" / "golden" / program / (name + ".hash");
  if (const char* u = std::getenv("UPDATE_GOLDEN"); u && std::string(u) == "1") {
    std::filesystem::create_directories(path.parent_path());
    write_file(path.string(), got);
    return;
  }
  EXPECT_EQ(read_file(path.string()), got) << "golden " << path << " (UPDATE_GOLDEN=1 rewrites it on purpose)";
}

}  // namespace testing_support
