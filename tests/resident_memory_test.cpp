// The host memory a program holds follows what it uses, not the size of the
// PC: each of the five, on a PC of 64 MB, stays well below that in resident
// memory while it starts, shows its screens and (install) unpacks a full set.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

constexpr long kResidentLimitKib = 40 * 1024;

struct ProgramRun {
  const char* program;
  std::vector<std::string> args;  // after the common ones
  const char* script;             // "" for none
  int exit_code;                  // 124: still running at the time limit
};

TEST(ResidentMemory, EveryProgramOnA64MbPcStaysUnder40MibResident) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory and quarantine are not the program's";
#endif
  const std::vector<ProgramRun> runs = {
      {"main", {"--time-limit", "30"}, "", 124},
      {"setup", {"--time-limit", "30"}, "at 0.5 key Return\n", 124},
      {"install", {"--time-limit", "120", "--cwd", "D:\\"},
       "at 0.5 key Return\n"
       "wait-text \"Installation\" 10\n"
       "after 0.1 key Return\n"
       "wait-text \"Folder:\" 10\n"
       "after 0.1 key Return\n"
       "wait-text \"Full installation done\" 60\n"
       "after 0.1 key Return\n",
       0},
      {"ztxb", {"--time-limit", "120"}, "", 124},  // the title, then the demonstration, which plays on
      {"kelvar", {"--time-limit", "30"}, "at 2 key Return\n", 124},
  };
  for (const ProgramRun& run : runs) {
    SCOPED_TRACE(run.program);
    TempDir data, cdrive;
    fs::path from = fs::path(sample_dir(run.program));
    ASSERT_TRUE(fs::exists(from)) << from << " (build the sample data)";
    fs::copy(from, data.path(), fs::copy_options::recursive);
    std::vector<std::string> args = {"--headless", "--memory", "64", "--drive", "C=" + cdrive.path(),
                                     "--drive", "D=" + data.path()};
    args.insert(args.end(), run.args.begin(), run.args.end());
    if (*run.script) {
      write_file(cdrive / "script.txt", run.script);
      args.insert(args.end(), {"--script", cdrive / "script.txt"});
    }
    ProgramResult r = run_program(run.program, args, data.path());
    ASSERT_EQ(r.exit_code, run.exit_code) << r.err;
    EXPECT_GT(r.peak_resident_kib, 0);
    EXPECT_LT(r.peak_resident_kib, kResidentLimitKib) << r.peak_resident_kib / 1024 << " MiB";
  }
}

}  // namespace
