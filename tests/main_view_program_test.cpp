// main's flight view on the headless host: a direct start into the first
// sample level shows the landscape, and steering the wizard turns it; the
// second level shows its village, its folk and the rival's castle.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/golden.h"
#include "tests/support/main_program.h"
#include "tests/support/program_runner.h"

namespace {
using testing_support::sample_dir;
using testing_support::read_file;
using testing_support::run_program;
using testing_support::TempDir;
using testing_support::write_file;

// The pixels of mode 13h from a raw screen dump (header, pixels, registers,
// DAC), after `seconds` of play with the script's input.
std::vector<uint8_t> view_after(const TempDir& tmp, const std::string& name, const std::string& script) {
  const std::string dump = tmp / (name + ".bin"), script_file = tmp / (name + ".script");
  write_file(script_file, script);
  std::filesystem::create_directories(tmp / (name + "_c"));
  auto r = run_program("main",
                       {"--headless", "--drive", "C=" + (tmp / (name + "_c")), "--script", script_file, "--time-limit",
                        "6", "--dump-screen", dump, "--", "-custom", "-level", "0"},
                       sample_dir("main"), {}, 120);
  EXPECT_EQ(r.exit_code, 124) << r.out << r.err;
  const std::string state = read_file(dump);
  if (state.size() != 24u + 64000u + 16u + 768u) {
    ADD_FAILURE() << name << ": no mode 13h picture (" << state.size() << " bytes)";
    return {};
  }
  return std::vector<uint8_t>(state.begin() + 24, state.begin() + 24 + 64000);
}

TEST(MainView, TheLandscapeIsSeenAndTurnsWithTheWizard) {
  TempDir tmp;
  const std::vector<uint8_t> ahead = view_after(tmp, "ahead", "# straight on\n");
  // The pointer held to the right of the middle steers to the right.
  const std::vector<uint8_t> turned = view_after(tmp, "turned", "at 0.5 mouse 300 100 none\n");
  ASSERT_FALSE(ahead.empty());
  ASSERT_FALSE(turned.empty());
  // A picture of many colours, not a black or a single-coloured screen.
  std::array<int, 256> count{};
  for (uint8_t p : ahead) ++count[p];
  EXPECT_GE(std::count_if(count.begin(), count.end(), [](int n) { return n > 0; }), 40);
  EXPECT_LT(*std::max_element(count.begin(), count.end()), 64000 / 2);
  EXPECT_NE(ahead, turned);
}

// The second sample level two seconds after a direct start, in 640 x 480:
// ahead on the left a village house with villagers and an archer, on the
// right the walls of the rival's castle, the line of spells between them and
// the rival's wizard in the air.
TEST(MainView, TheSecondLevelShowsItsVillageFolkAndTheRivalsCastle) {
  TempDir tmp;
  const std::string game = tmp / "game", c_drive = tmp / "c", script = tmp / "view.txt";
  std::filesystem::copy(testing_support::main_data_dir(), game, std::filesystem::copy_options::recursive);
  std::filesystem::create_directories(c_drive);
  write_file(script, "at 0.5 key r\nat 2 screenshot level1_view.hash\nat 2 screenshot level1_view.png\n");
  auto r = testing_support::run_main(
      testing_support::main_args(c_drive, {"--script", script, "--time-limit", "3", "--", "-custom", "-level", "1"}), game);
  ASSERT_EQ(r.exit_code, 124) << r.out << r.err;
  testing_support::expect_screenshot_golden(game, "main", "level1_view");
}

}  // namespace
