// Running main on the headless host, on its generated sample data.
#pragma once
#include <string>
#include <vector>

#include "tests/support/program_runner.h"

namespace testing_support {

inline std::string main_data_dir() { return sample_dir("main"); }

// main (or a test build of it) as a subprocess; what it printed with its
// console's CR LF line ends as LF.
inline ProgramResult run_main(const std::vector<std::string>& args, const std::string& cwd,
                              const std::vector<std::string>& env = {}, int host_seconds = 120,
                              const std::string& exe = "main") {
  ProgramResult r = run_program(exe, args, cwd, env, host_seconds);
  std::string out;
  for (char c : r.out)
    if (c != '\r') out += c;
  r.out = out;
  return r;
}

// The host options of a headless run with drive C: at `c`, then `extra`.
inline std::vector<std::string> main_args(const std::string& c, std::vector<std::string> extra) {
  std::vector<std::string> a = {"--headless", "--drive", "C=" + c};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

// main_hashlog in `game` with drive C: at `c`: the hash log into `log`, its
// own `options`, then a recording run under `script` or, when `script` is
// empty, the replay of the recording; then main's command line.
inline ProgramResult run_hash_log(const std::string& game, const std::string& c, const std::string& log,
                                  const std::vector<std::string>& options, const std::string& script,
                                  const std::vector<std::string>& program) {
  std::vector<std::string> args = {"--hash-log", log};
  args.insert(args.end(), options.begin(), options.end());
  if (script.empty()) args.push_back("--replay");
  std::vector<std::string> rest =
      main_args(c, script.empty() ? std::vector<std::string>{} : std::vector<std::string>{"--script", script});
  args.insert(args.end(), rest.begin(), rest.end());
  args.push_back("--");
  args.insert(args.end(), program.begin(), program.end());
  return run_main(args, game, {}, 300, "main_hashlog");
}

// The host path of a DOS path below a folder, whatever the case of its names
// ("" when a part is missing).
inline std::string on_disk(const std::string& root, const std::vector<std::string>& parts) {
  std::string at = root;
  for (const std::string& p : parts) {
    std::string found = find_file_nocase(at, p);
    if (found.empty()) return "";
    at = found.front() == '/' ? found : at + "/" + found;
  }
  return at;
}

}  // namespace testing_support
