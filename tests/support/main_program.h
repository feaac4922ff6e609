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

// A copy of the game's folder and a drive C: of its own, for one run at a time.
struct MainPlace {
  std::string game, c;
};

// Where things are on main's front-end screens (320 x 200 pixels), and the
// script lines that point and click there.
namespace main_screen {
constexpr int kListX = 80;
inline int list_row_y(int row) { return 64 + row * 6 + 2; }
inline constexpr char kFinish[] = "290 130";
inline constexpr char kNewGame[] = "60 104";
inline constexpr char kContinue[] = "60 123";
inline constexpr char kQuit[] = "60 180";
inline constexpr char kSaveLabel[] = "230 20";  // list row 0: the save label, then slot 1
inline constexpr char kLoadLabel[] = "230 55";  // list row 1: the load label, then slot 2
inline constexpr char kSlot2[] = "230 55";
inline constexpr char kSlot4[] = "230 118";
inline constexpr char kParked[] = "300 190";   // the pointer away from everything that lights up
inline constexpr char kDismiss[] = "160 100";  // a click that ends the demonstration information or the results
inline constexpr char kYes[] = "74 110";       // the yes/no dialog's buttons
inline constexpr char kNo[] = "245 110";
inline constexpr char kNameItem[] = "60 142";

inline std::string at(double t) { return "at " + std::to_string(t) + " "; }
inline std::string click(double t, const std::string& where) { return at(t) + "mouse " + where + " left\n"; }
inline std::string point(double t, const std::string& where) { return at(t) + "mouse " + where + " none\n"; }
// Quit from the menu, answering the dialog's question yes.
inline std::string quit(double t) { return click(t, kQuit) + click(t + 1.5, kYes); }
// A row of the list (the set-up wizard's, the save slots').
inline std::string row(double t, int r) {
  return click(t, std::to_string(kListX) + " " + std::to_string(list_row_y(r)));
}
// Two screenshots of one moment: the picture to look at and its digest.
inline std::string shot(double t, const std::string& name) {
  return at(t) + "screenshot " + name + ".png\n" + at(t) + "screenshot " + name + ".hash\n";
}
}  // namespace main_screen

}  // namespace testing_support
