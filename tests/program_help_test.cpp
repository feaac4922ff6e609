// Each program's --help: the host options, then the program's own switches
// and the README's sections that describe them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"

namespace {

using namespace testing_support;

// The program's own part of its --help text ("" when there is none).
std::string own_part(const std::string& program, const std::string& help) {
  const std::string heading = program + "'s own command line, after the host options:\n";
  size_t at = help.find(heading);
  return at == std::string::npos ? "" : help.substr(at + heading.size());
}

// The README's section titles ("## Set-up" gives "Set-up").
std::set<std::string> readme_sections() {
  std::set<std::string> out;
  std::istringstream in(read_file(source_dir() + "/README.md"));
  for (std::string line; std::getline(in, line);)
    if (line.rfind("## ", 0) == 0 || line.rfind("### ", 0) == 0) out.insert(line.substr(line.find(' ') + 1));
  return out;
}

// Whether a line of the program's part begins with `item` as a whole word.
bool lists(const std::string& own, const std::string& item) {
  std::istringstream lines(own);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("  " + item, 0) == 0 &&
        (line.size() == item.size() + 2 || !std::isalnum(static_cast<unsigned char>(line[item.size() + 2]))))
      return true;
  return false;
}

// The quoted names after "See README.md" in the program's part.
std::vector<std::string> sections_named(const std::string& own) {
  std::vector<std::string> out;
  size_t at = own.find("See README.md");
  if (at == std::string::npos) return out;
  std::string rest = own.substr(at, own.find('\n', at) - at);
  for (size_t open = rest.find('"'); open != std::string::npos; open = rest.find('"', open + 1)) {
    size_t close = rest.find('"', open + 1);
    if (close == std::string::npos) break;
    out.push_back(rest.substr(open + 1, close - open - 1));
    open = close;
  }
  return out;
}

TEST(ProgramHelp, EachProgramListsItsOwnSwitchesAfterTheHostOptionsAndWhereTheReadmeDescribesThem) {
  struct Case {
    const char* program;
    std::vector<std::string> switches;  // each begins a line of its part
    std::vector<std::string> sections;
  } cases[] = {
      {"main",
       {"-level N", "-custom", "-demo N", "-roll N", "-movie N", "-network", "-players N", "-session WORD",
        "-detail 0", "-cheat N", "-time", "-digijoy, -anojoy, -anojoy4", "-vfx", "-debug", "-help",
        "-name WORD, -setsound"},
       {"Running the programs", "main's front end", "Hearing main"}},
      {"ztxb", {"-ns", "-WARPn", "-K7Q4"}, {"Running the programs"}},
      {"install", {"-C"}, {"Running the programs"}},
      {"setup", {"no switches of its own"}, {}},
      {"kelvar", {"no switches of its own"}, {}},
  };
  const std::set<std::string> titles = readme_sections();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.program);
    ProgramResult r = run_program(k.program, {"--help"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string own = own_part(k.program, r.out);
    ASSERT_FALSE(own.empty()) << r.out;
    // The host's part comes first, whole.
    const size_t own_at = r.out.size() - own.size();
    EXPECT_LT(r.out.find("--time-limit S"), own_at);
    EXPECT_LT(r.out.find("Exit codes:"), own_at);
    for (const std::string& s : k.switches) EXPECT_TRUE(lists(own, s)) << s << "\n" << own;
    // No other program's switch in this one's part.
    for (const Case& other : cases)
      for (const std::string& s : other.switches)
        if (std::find(k.switches.begin(), k.switches.end(), s) == k.switches.end()) {
          EXPECT_FALSE(lists(own, s)) << other.program << "'s " << s << "\n" << own;
        }
    EXPECT_EQ(sections_named(own), k.sections) << own;
    for (const std::string& title : sections_named(own)) EXPECT_TRUE(titles.count(title)) << "no section " << title;
  }
}

// main ends at once on -help and on a word it does not know, with a line for
// the latter: a run with every switch its help lists, and -help last, must
// end without that line.
TEST(ProgramHelp, MainAcceptsEverySwitchItsHelpLists) {
  ProgramResult help = run_program("main", {"--help"});
  const std::string own = own_part("main", help.out);
  ASSERT_FALSE(own.empty()) << help.out;
  std::vector<std::string> words;
  std::istringstream lines(own);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  -", 0) != 0) continue;
    // "  -name WORD, -setsound      text": the switches up to the text's column.
    std::istringstream items(line.substr(0, line.find("   ", 2)));
    for (std::string w; items >> w;) {
      if (w.back() == ',') w.pop_back();
      words.push_back(w[0] == '-' ? w : w == "N" || w == "0" ? "0" : "X");
    }
  }
  ASSERT_GE(words.size(), 20u) << own;
  // DOS holds 126 characters of a command line: a few runs.
  TempDir d;
  for (size_t from = 0; from < words.size();) {
    std::vector<std::string> args = {"--headless", "--netbios", "off", "--time-limit", "60", "--"};
    size_t length = 0;
    for (; from < words.size() && length + words[from].size() + 1 < 100; ++from) {
      length += words[from].size() + 1;
      args.push_back(words[from]);
    }
    args.push_back("-help");
    ProgramResult r = run_program("main", args, d.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.find("Incorrect command"), std::string::npos) << r.out;
  }
}

}  // namespace
