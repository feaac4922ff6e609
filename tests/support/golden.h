// Outputs of whole-program runs (screenshot digests, logs) against the
// committed ones in tests/golden/<program>/; UPDATE_GOLDEN=1 rewrites them on purpose.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/program_runner.h"

namespace testing_support {

// Compares `got` with the committed tests/golden/<program>/<name>.
inline void expect_golden(const std::string& got, const std::string& program, const std::string& name) {
  std::filesystem::path path = std::filesystem::path(source_dir()) / "tests" / "golden" / program / name;
  if (const char* u = std::getenv("UPDATE_GOLDEN"); u && std::string(u) == "1") {
    std::filesystem::create_directories(path.parent_path());
    write_file(path.string(), got);
    return;
  }
  std::string want = read_file(path.string());
  if (want == got) return;
  // The first line that differs, not the whole of a long log.
  size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
  size_t line_start = want.rfind('\n', at == 0 ? 0 : at - 1);
  line_start = line_start == std::string::npos || at == 0 ? 0 : line_start + 1;
  auto line_at = [line_start](const std::string& s) {
    return line_start < s.size() ? s.substr(line_start, s.find('\n', line_start) - line_start) : std::string("(end)");
  };
  ADD_FAILURE() << "golden " << path << " differs (UPDATE_GOLDEN=1 rewrites it on purpose), first at byte " << at
                << "\n  golden: " << line_at(want) << "\n  now:    " << line_at(got);
}

// Compares <dir>/<name>.hash, written by a script's screenshot, with the golden one.
inline void expect_screenshot_golden(const TempDir& dir, const std::string& program, const std::string& name) {
  std::string got = read_file(dir / (name + ".hash"));
  ASSERT_FALSE(got.empty()) << name << " was not taken";
  if (got.back() != '\n') got += '\n';
  expect_golden(got, program, name + ".hash");
}

}  // namespace testing_support
