// Golden outputs: committed files (pictures, their digests, logs) that a
// test compares what it made with, byte for byte. Whole-program tests keep
// theirs in tests/golden/<program>/, unit tests in <module>/tests/golden/.
//
// UPDATE_GOLDEN=1 rewrites each golden with what the test made, and the test
// goes on as if it had matched. Whenever a golden is rewritten or differs, the
// picture it stands for (when the test gives one) is written under
// <build>/golden_review/, at the golden's own path with .png, for a person to
// look at before committing.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "platform/tests/source_path.h"

namespace testing_support {

// Writes the picture a golden stands for as a PNG at the path given.
using GoldenPicture = std::function<void(const std::filesystem::path& png)>;

inline bool updating_golden() {
  const char* u = std::getenv("UPDATE_GOLDEN");
  return u && std::string(u) == "1";
}

// Where the pictures to look at go: <build>/golden_review/<relative>.
inline std::filesystem::path golden_review_path(const std::string& relative) {
  const char* build = std::getenv("BUILD_DIR");
  return std::filesystem::path(build ? build : ".") / "golden_review" / relative;
}

namespace golden_detail {

inline std::string read(const std::filesystem::path& path, bool* found) {
  std::ifstream in(path, std::ios::binary);
  *found = bool(in);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Holds a golden file locked while a test reads, changes and rewrites it:
// under a parallel UPDATE_GOLDEN=1 run several tests add to one list at once,
// and without it the last writer would drop the others' lines. The file is
// rewritten in place (same inode), so the lock covers every writer.
class GoldenFileLock {
 public:
  explicit GoldenFileLock(const std::filesystem::path& path);
  ~GoldenFileLock();
  GoldenFileLock(const GoldenFileLock&) = delete;
  GoldenFileLock& operator=(const GoldenFileLock&) = delete;

 private:
  int fd_ = -1;
};

// The picture for review, at `relative` with .png; the path, or "" for none.
inline std::string review(const std::string& relative, const GoldenPicture& picture) {
  if (!picture) return "";
  std::filesystem::path png = golden_review_path(relative);
  png.replace_extension(".png");
  std::filesystem::create_directories(png.parent_path());
  picture(png);
  return png.string();
}

// The first line that differs, not the whole of a long log.
inline std::string first_difference(const std::string& want, const std::string& got) {
  size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
  size_t line_start = at == 0 ? 0 : want.rfind('\n', at - 1);
  line_start = line_start == std::string::npos || at == 0 ? 0 : line_start + 1;
  auto line_at = [line_start](const std::string& s) {
    return line_start < s.size() ? s.substr(line_start, s.find('\n', line_start) - line_start) : std::string("(end)");
  };
  std::ostringstream out;
  out << "first at byte " << at << "\n  golden: " << line_at(want) << "\n  now:    " << line_at(got);
  return out.str();
}

}  // namespace golden_detail

// Compares `got` with the golden file at `relative` (a path in the source tree).
inline void expect_golden_file(const std::string& relative, const std::string& got,
                               const GoldenPicture& picture = {}) {
  const std::filesystem::path path = pc::test::source_path(relative.c_str());
  if (updating_golden()) {
    golden_detail::write(path, got);
    golden_detail::review(relative, picture);
    return;
  }
  bool found = false;
  const std::string want = golden_detail::read(path, &found);
  if (found && want == got) return;
  const std::string png = golden_detail::review(relative, picture);
  ADD_FAILURE() << "golden " << path << (found ? " differs, " + golden_detail::first_difference(want, got) : " is missing")
                << (png.empty() ? "" : "\n  the picture now: " + png) << "\n  (UPDATE_GOLDEN=1 rewrites it on purpose)";
}

// The same for one digest of a golden file of many, one "name digest" a line.
inline void expect_golden_listed(const std::string& relative, const std::string& name, const std::string& digest,
                                 const GoldenPicture& picture = {}) {
  const std::filesystem::path path = pc::test::source_path(relative.c_str());
  auto read_listed = [&path] {
    std::map<std::string, std::string> listed;
    std::ifstream in(path);
    std::string n, d;
    while (in >> n >> d) listed[n] = d;
    return listed;
  };
  std::filesystem::path at = relative;
  const std::string shown = (at.parent_path() / at.stem() / name).string();
  if (updating_golden()) {
    {
      golden_detail::GoldenFileLock lock(path);
      std::map<std::string, std::string> listed = read_listed();
      listed[name] = digest;
      std::ostringstream out;
      for (const auto& [n, d] : listed) out << n << " " << d << "\n";
      golden_detail::write(path, out.str());
    }
    golden_detail::review(shown, picture);
    return;
  }
  const std::map<std::string, std::string> listed = read_listed();
  auto it = listed.find(name);
  if (it != listed.end() && it->second == digest) return;
  const std::string png = golden_detail::review(shown, picture);
  ADD_FAILURE() << name << " in golden " << path << (it == listed.end() ? " is missing" : " differs: " + it->second)
                << "\n  now: " << digest << (png.empty() ? "" : "\n  the picture now: " + png)
                << "\n  (UPDATE_GOLDEN=1 rewrites it on purpose)";
}

// A whole-program test's golden, tests/golden/<program>/<name>.
inline void expect_golden(const std::string& got, const std::string& program, const std::string& name,
                          const GoldenPicture& picture = {}) {
  expect_golden_file("tests/golden/" + program + "/" + name, got, picture);
}

// Compares <dir>/<name>.hash, written by a script's screenshot, with the golden
// one (tests/golden/<program>/<golden or name>.hash); <dir>/<name>.png, which
// the script takes at the same moment, is the picture.
inline void expect_screenshot_golden(const std::string& dir, const std::string& program, const std::string& name,
                                     const std::string& golden = "") {
  bool found = false;
  std::string got = golden_detail::read(dir + "/" + name + ".hash", &found);
  ASSERT_FALSE(got.empty()) << name << " was not taken";
  if (got.back() != '\n') got += '\n';
  const std::filesystem::path shot = dir + "/" + name + ".png";
  GoldenPicture picture;
  if (std::filesystem::exists(shot))
    picture = [shot](const std::filesystem::path& png) { std::filesystem::copy_file(shot, png, std::filesystem::copy_options::overwrite_existing); };
  expect_golden(got, program, (golden.empty() ? name : golden) + ".hash", picture);
}

}  // namespace testing_support
