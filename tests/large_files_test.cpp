// A user's or a drive's file of any size costs a program nothing: a sparse
// file of 4 GB (nothing but a length) in each place where one of the five
// programs reads its settings, saves, name lists, configuration, language and
// library files, the program shows at the moment of its first screen what it
// shows with 64 KiB of the same nothing there, in no more memory than then. A loader that read
// the file to its end would spend the PC's time on millions of reads (the
// screen would not yet be there) or the host's memory on its bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "tests/support/main_program.h"
#include "tests/support/program_runner.h"

namespace {
namespace fs = std::filesystem;
using testing_support::ProgramResult;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::sample_dir;
using testing_support::TempDir;
using testing_support::write_file;

constexpr uintmax_t kFourGigabytes = uintmax_t(4) << 30;
constexpr uintmax_t kSmallFile = 64 << 10;  // the same nothing, as much as a loader may read at once

struct LargeFilePlace {
  const char* program;
  std::vector<std::string> path;  // below the program's folder (main: below drive C:, or "game" first)
};

const LargeFilePlace kLargeFilePlaces[] = {
    {"kelvar", {"hiscores.dat"}},
    {"kelvar", {"PLAYERS.CHR"}},
    {"ztxb", {"CONFIG.DAT"}},
    {"ztxb", {"SAVENAME.ZTX"}},
    {"ztxb", {"SAVE1.ZTX"}},
    {"setup", {"param.cfg"}},
    {"setup", {"sdrive.cfg"}},
    {"setup", {"temp.cfg"}},
    {"setup", {"SETUP.LID"}},
    {"install", {"SETUP.LID"}},
    {"main", {"VORLAN.CD", "SNDSETUP.INF"}},
    {"main", {"VORLAN.CD", "SNDSETUP.DAT"}},
    {"main", {"VORLAN.CD", "SAVE", "VORLAN01.GAM"}},
    {"main", {"VORLAN.CD", "SAVE", "SCANNED.RMD"}},
    {"main", {"game", "data", "ftext.dat"}},
};

void copy_folder_into(const std::string& from, const std::string& to) {
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// The place's host path in `root`, spelt as the folder spells it where it is there.
std::string place_host_path(const std::string& root, const std::vector<std::string>& parts) {
  std::string at = root;
  for (const std::string& p : parts) {
    std::string found = testing_support::find_file_nocase(at, p);
    at = found.empty() ? at + "/" + p : found;
  }
  return at;
}

struct LargeFileRun {
  ProgramResult result;
  std::string screen;  // the picture's hash at the moment of the first screen
};

// Runs `program` with a sparse file of `size` bytes (all zero) in `place`.
LargeFileRun run_with_large_file(const std::string& home, const LargeFilePlace& place, uintmax_t size) {
  TempDir work;
  const std::string program = place.program;
  std::string folder = work / "folder", c = work / "c";
  copy_folder_into(home + "/folder", folder);
  if (fs::exists(home + "/c")) copy_folder_into(home + "/c", c);
  std::vector<std::string> parts = place.path;
  std::string root = folder;
  if (program == "main" && parts[0] != "game") root = c;
  if (parts[0] == "game") parts.erase(parts.begin());
  const std::string at = place_host_path(root, parts);
  fs::remove(at);
  fs::create_directories(fs::path(at).parent_path());
  write_file(at, "");
  fs::resize_file(at, size);
  // Each program's first screen, and a moment to be past its files.
  const char* when = program == "kelvar" ? "3" : program == "ztxb" ? "5" : program == "main" ? "4" : "3";
  write_file(work / "script.txt", std::string("at ") + when + " screenshot " + (work / "shot.hash") + "\nat " + when +
                                      " quit\n");
  std::vector<std::string> args = {"--headless", "--script", work / "script.txt", "--time-limit", "60"};
  if (program == "setup" || program == "install") args.insert(args.end(), {"--sound", "none"});
  if (program == "install") args.insert(args.end(), {"--drive", "C=" + c, "--drive", "D=" + folder, "--cwd", "D:\\"});
  if (program == "main") args.insert(args.end(), {"--drive", "C=" + c});
  if (program == "install") fs::create_directories(c);
  LargeFileRun r;
  r.result = run_program(program == "install" ? "install" : program, args, folder, {}, 120);
  r.screen = read_file(work / "shot.hash");
  return r;
}

// The program's folder (and main's drive C:) as a user has it after a first run.
void make_large_file_home(const std::string& home, const std::string& program) {
  const std::string folder = home + "/folder";
  if (program == "main") {
    copy_folder_into(testing_support::main_data_dir(), folder);
    fs::create_directories(home + "/c");
    write_file(home + "/first.txt", "at 2 key Escape\nat 3 mouse 160 100 left\nat 4 quit\n");
    ProgramResult r = testing_support::run_main(
        testing_support::main_args(home + "/c", {"--script", home + "/first.txt", "--time-limit", "30"}), folder);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    return;
  }
  if (program == "setup" || program == "install") {
    fs::create_directories(folder);
    const std::vector<const char*> names = program == "setup"
                                               ? std::vector<const char*>{"SETUP.LID", "VANTLE.EXE"}
                                               : std::vector<const char*>{"SETUP.LID", "INSTALL.EXE", "MINIMAL.VNT", "FULL.VNT"};
    for (const char* name : names) fs::copy_file(sample_dir(program) + "/" + name, folder + "/" + name);
    return;
  }
  copy_folder_into(sample_dir(program), folder);
}

TEST(LargeFiles, ASparseFourGigabyteFileInEachPlaceCostsNoTimeNorMemory) {
  TempDir homes;
  for (const LargeFilePlace& p : kLargeFilePlaces) {
    const std::string home = homes / p.program;
    if (fs::exists(home)) continue;
    ASSERT_NO_FATAL_FAILURE(make_large_file_home(home, p.program));
  }
  constexpr size_t kAtOnce = 4;
  const size_t n = std::size(kLargeFilePlaces);
  struct Runs {
    LargeFileRun small, big;
  };
  for (size_t first = 0; first < n; first += kAtOnce) {
    std::vector<std::future<Runs>> runs;
    for (size_t i = first; i < std::min(n, first + kAtOnce); ++i)
      runs.push_back(std::async(std::launch::async, [&, i] {
        const LargeFilePlace& p = kLargeFilePlaces[i];
        const std::string home = homes / p.program;
        return Runs{run_with_large_file(home, p, kSmallFile), run_with_large_file(home, p, kFourGigabytes)};
      }));
    for (size_t i = first; i < std::min(n, first + kAtOnce); ++i) {
      const LargeFilePlace& p = kLargeFilePlaces[i];
      std::string where = p.program;
      for (const std::string& part : p.path) where += " " + part;
      Runs r = runs[i - first].get();
      SCOPED_TRACE(where);
      // What the program shows at the moment of its first screen, and how it
      // ends: as with the same nothing cut short, which a loader reading the
      // file to its end gets through at once.
      EXPECT_EQ(r.big.result.exit_code, r.small.result.exit_code) << r.big.result.err;
      EXPECT_EQ(r.big.screen, r.small.screen) << "the first screen";
      // The host's memory: what the run takes so, and room for what differs
      // between runs, never the file's bytes.
      EXPECT_LT(r.big.result.peak_resident_kib, r.small.result.peak_resident_kib + 64 * 1024);
    }
  }
}

}  // namespace
