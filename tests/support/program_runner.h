// Runs a built executable (build/bin/<name>) as a subprocess for whole-program
// tests, with stdout and stderr captured and a host-time limit that fails the
// test instead of hanging it.
#pragma once
#include <future>
#include <set>
#include <string>
#include <vector>

namespace testing_support {

struct ProgramResult {
  int exit_code = -1;  // -1: killed (host-time limit) or did not start
  std::string out, err;
  bool timed_out = false;
  long peak_resident_kib = 0;  // the child's peak resident memory (ru_maxrss)
  bool killed = false;          // ended by SIGKILL: its own (--kill-at)
  long host_ms = 0;             // host time from the start to the end of the run
  long cpu_ms = 0;              // the child's processor time (user and system)
};

// The build tree (BUILD_DIR in the environment, else the one this test was built in).
std::string build_dir();
std::string bin_path(const std::string& exe);
std::string source_dir();

// A program's sample as its generators made it (build/sample/<program>), never
// build/data/<program>, where a user plays and leaves saves, set-ups and
// screenshots behind. Tests take their data only from here.
std::string sample_dir(const std::string& program);

// Runs bin/<exe> with `args` in the folder `cwd` (empty: the test's own),
// stdin from /dev/null, SDL's dummy drivers and the extra environment
// strings `env` ("NAME=VALUE"). A run longer than `host_seconds` of host time
// is killed.
ProgramResult run_program(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd = "",
                          const std::vector<std::string>& env = {}, int host_seconds = 120);

// The same with stdout on a terminal of its own (a pseudo-terminal), as a user
// who starts the program from a shell sees it; `out` is what reached it.
ProgramResult run_program_on_terminal(const std::string& exe, const std::vector<std::string>& args,
                                      const std::string& cwd = "");

// A sweep of a run struck at each of its file calls that change a disk in
// turn (the --power-cut and --kill-at test settings count them): `one(n)`
// strikes before call n = 1, 2, ..., `at_once` runs at a time, each on a
// thread of its own, until one gets through (`got_through`), so every call of
// the run is met; at most `most` calls. The results in the order of n, up to
// the first that got through (the last, unless `most` ran out).
template <class F, class G>
auto for_each_file_call(int at_once, int most, F one, G got_through) -> std::vector<decltype(one(1))> {
  std::vector<decltype(one(1))> out;
  for (size_t through = 0; !through && int(out.size()) < most;) {
    std::vector<std::future<decltype(one(1))>> runs;
    for (int k = 1; k <= at_once; ++k) runs.push_back(std::async(std::launch::async, one, int(out.size()) + k));
    for (auto& r : runs) {
      out.push_back(r.get());
      if (!through && got_through(out.back())) through = out.size();
    }
    if (through) out.resize(through);
  }
  return out;
}

// The names of the entries of `dir` in capitals, read while files come and go.
std::set<std::string> names_in_capitals(const std::string& dir);

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
// The file in `dir` whose name matches regardless of case ("" when none).
std::string find_file_nocase(const std::string& dir, const std::string& name);

}  // namespace testing_support
