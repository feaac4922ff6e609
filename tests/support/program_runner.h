// Runs a built executable (build/bin/<name>) as a subprocess for whole-program
// tests, with stdout and stderr captured and a host-time limit that fails the
// test instead of hanging it.
#pragma once
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace testing_support {

struct ProgramResult {
  int exit_code = -1;  // -1: killed (host-time limit) or did not start
  std::string out, err;
  bool timed_out = false;
  long peak_resident_kib = 0;  // the child's peak resident memory (ru_maxrss)
  bool killed = false;          // ended by SIGKILL: run_program_killed_when's, or its own (--kill-at)
  long host_ms = 0;             // host time from the start to the end of the run
  long cpu_ms = 0;              // the child's processor time (user and system)
};

// The build tree (BUILD_DIR in the environment, else the one this test was built in).
std::string build_dir();
std::string bin_path(const std::string& exe);
std::string source_dir();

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

// The same, polling `kill_now` as fast as it answers while the program runs:
// the first time it says true the program is killed with SIGKILL at once, as
// a crash or a pulled plug would end it (`killed` then says it died by it).
ProgramResult run_program_killed_when(const std::string& exe, const std::vector<std::string>& args,
                                      const std::string& cwd, const std::function<bool()>& kill_now,
                                      int host_seconds = 120);

// A `kill_now` for the above: true `delay` after `busy()` turns true for the
// `nth` time (a save's temporary files appear, say), so that kills spread by
// delay land at moments all through the nth save.
std::function<bool()> when_busy_the_nth_time(int nth, std::chrono::microseconds delay, std::function<bool()> busy);

// A `busy` for the above that misses no file however briefly it lives: it
// follows the kernel's events for `dir` (files created, renamed in or out,
// deleted) from now on, and is true while a file whose name in capitals
// `which` picks is there, and once for a file that came and went since the
// last call (a watcher starved of the processor still sees the save).
std::function<bool()> while_files_in(const std::string& dir, std::function<bool(const std::string&)> which);

// How long a save lasts, seen from outside: `watch()` is a `kill_now` that
// never kills; it notes when a file of `dir` that `which` picks first appears
// and when none is left again.
class SaveTimer {
 public:
  SaveTimer(const std::string& dir, std::function<bool(const std::string&)> which);
  std::function<bool()> watch();
  bool seen() const;
  std::chrono::microseconds lasted() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Runs `one(k)` for k from 0 to count - 1, `at_once` of them at a time, each
// on a thread of its own; the results in the order of k.
template <class F>
auto run_in_batches(int count, int at_once, F one) -> std::vector<decltype(one(0))> {
  std::vector<decltype(one(0))> out;
  for (int first = 0; first < count; first += at_once) {
    std::vector<std::future<decltype(one(0))>> runs;
    for (int k = first; k < count && k < first + at_once; ++k) runs.push_back(std::async(std::launch::async, one, k));
    for (auto& r : runs) out.push_back(r.get());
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
