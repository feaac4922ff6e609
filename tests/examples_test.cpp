// The README's example runs, as written there, each on a copy of its
// program's sample data: what they print, how they end and the screenshots
// they leave (a picture's colours where it must show a scene); and every
// script in examples/ is one the README runs.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cstdint>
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

// A colour a picture shows on at least `pixels` pixels of the box from
// (x0, y0) to before (x1, y1).
struct Colour {
  uint32_t rgb;
  int pixels;
  const char* what;
  int x0, y0, x1, y1;
};

struct Outcome {
  int exit_code;
  std::string printed;                              // a part of what the program printed
  std::map<std::string, std::string> screenshots;  // file: a text it holds ("" any picture)
  std::map<std::string, std::vector<Colour>> colours = {};  // picture: what it shows
};

// How many pixels of the box hold the colour (0 when the file is no picture).
int pixels_of(const std::string& png, const Colour& c) {
  int w = 0, h = 0, n = 0, count = 0;
  unsigned char* rgb = stbi_load(png.c_str(), &w, &h, &n, 3);
  if (!rgb) return 0;
  for (int y = c.y0; y < std::min(c.y1, h); ++y)
    for (int x = c.x0; x < std::min(c.x1, w); ++x) {
      const unsigned char* p = rgb + 3 * (size_t(y) * size_t(w) + size_t(x));
      count += uint32_t(p[0] << 16 | p[1] << 8 | p[2]) == c.rgb;
    }
  stbi_image_free(rgb);
  return count;
}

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
      // The demonstration on its board: the control panel along the bottom;
      // in the view right of the menu and above the panel, the slots
      // outlined in yellow and cyan and a piece's tan faces. The card
      // between two runs shows none of them.
      {"ztxb",
       {0,
        "Thank you for playing.",
        {{"ztxb-demo.png", ""}, {"ztxb-end.txt", "Thank you for playing."}},
        {{"ztxb-demo.png",
          {{0x616D8A, 6000, "the control panel", 0, 150, 320, 200},
           {0xFFFF00, 100, "a slot's yellow outline", 80, 40, 320, 150},
           {0x008A8A, 50, "a slot's cyan outline", 80, 40, 320, 150},
           {0xCBA66D, 100, "a piece's tan face", 80, 40, 320, 150}}}}}},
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
    for (const auto& [file, shows] : want->second.colours)
      for (const Colour& c : shows) EXPECT_GE(pixels_of(here + "/" + file, c), c.pixels) << file << " lacks " << c.what;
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
