// The README's example runs, as written there, each on a copy of its
// program's sample data: what they print, how they end and the screenshots
// they leave; and every script in examples/ is one the README runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

struct Example {
  std::string line, folder, program;
  std::vector<std::string> args;
};

// "cd build/data/X && ../../bin/P ARGS..." lines of headless runs.
std::vector<Example> readme_examples() {
  std::vector<Example> out;
  std::istringstream in(read_file(source_dir() + "/README.md"));
  const std::string cd = "cd build/data/", bin = "../../bin/";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(cd, 0) != 0 || line.find("--headless") == std::string::npos) continue;
    std::istringstream words(line.substr(cd.size()));
    Example e;
    e.line = line;
    std::string w;
    words >> e.folder >> w;
    if (w != "&&" || !(words >> w) || w.rfind(bin, 0) != 0) {
      ADD_FAILURE() << "an example line of another form: " << line;
      continue;
    }
    e.program = w.substr(bin.size());
    while (words >> w && w[0] != '#') e.args.push_back(w);
    out.push_back(e);
  }
  return out;
}

struct Outcome {
  int exit_code;
  std::string printed;                              // a part of what the program printed
  std::map<std::string, std::string> screenshots;  // file: a text it holds ("" any picture)
};

const std::map<std::string, Outcome>& outcomes() {
  static const std::map<std::string, Outcome> table = {
      {"setup",
       {0,
        "Setup finished.",
        {{"setup-menu.txt", "Quit without saving"}, {"setup-settings.txt", "Move up"}}}},
      {"install",
       {0,
        "Installation complete.",
        {{"install-menu.txt", "Full installation"}, {"install-done.txt", "Full installation done"}}}},
      {"kelvar",
       {1,
        "Thank you for playing KELVAR.",
        {{"kelvar-title.png", ""}, {"kelvar-menu.png", ""}, {"kelvar-select.png", ""}, {"kelvar-round.png", ""}}}},
      {"ztxb", {0, "Thank you for playing.", {{"ztxb-demo.png", ""}, {"ztxb-end.txt", "Thank you for playing."}}}},
  };
  return table;
}

TEST(Examples, TheReadmesExampleRunsEndAsItSaysAndLeaveTheirScreenshots) {
  std::vector<Example> examples = readme_examples();
  ASSERT_EQ(examples.size(), outcomes().size());
  for (const Example& e : examples) {
    SCOPED_TRACE(e.line);
    auto want = outcomes().find(e.program);
    ASSERT_NE(want, outcomes().end());
    TempDir tmp;
    std::string here = tmp / e.folder;
    fs::copy(sample_dir(e.folder), here, fs::copy_options::recursive);
    // From build/data/X, ../../../ is the repository's folder.
    std::vector<std::string> args;
    for (std::string a : e.args) {
      if (a.rfind("../../../", 0) == 0) a = source_dir() + "/" + a.substr(9);
      args.push_back(a);
    }
    ProgramResult r = run_program(e.program, args, here);
    EXPECT_EQ(r.exit_code, want->second.exit_code) << r.err;
    EXPECT_NE(r.out.find(want->second.printed), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("watchdog"), std::string::npos) << r.err;
    for (const auto& [file, holds] : want->second.screenshots) {
      std::string shot = read_file(here + "/" + file);
      EXPECT_FALSE(shot.empty()) << file;
      EXPECT_NE(shot.find(holds), std::string::npos) << file << ":\n" << shot;
    }
  }
}

TEST(Examples, EveryExampleScriptIsRunByTheReadme) {
  std::set<std::string> named;
  for (const Example& e : readme_examples())
    for (const std::string& a : e.args)
      if (a.rfind("../../../examples/", 0) == 0) named.insert(a.substr(18));
  for (const auto& f : fs::directory_iterator(source_dir() + "/examples"))
    EXPECT_TRUE(named.count(f.path().filename().string())) << f.path() << " is run by no README line";
}

}  // namespace
