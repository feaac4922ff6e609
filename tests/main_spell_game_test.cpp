// main played from a script that takes spells from the level's line ahead of
// the start, turns the cheats on with the chat word, gives itself the rest
// with cheat 1 and then casts every model from the spell grid, with the
// million in mana of the cheat value 528306. The recorded run's hash log is
// pinned, and its replay gives the same world and the same casts turn by turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/golden.h"
#include "tests/support/main_program.h"
#include "tests/support/program_runner.h"

namespace {
namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Grid position -> spell model, as the spell page lays them out.
const int kSpellOrder[24] = {0, 3, 2, 16, 1, 14, 4, 12, 6, 9, 7, 8, 15, 18, 17, 19, 13, 5, 11, 10, 20, 21, 22, 23};

// The missile models the spells fire (spell 18's storm throws bolts too).
const std::set<int> kSpellMissiles = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 16, 17, 18};

// Alt+R records; Up for a second flies the wizard along the line of spells,
// taking them into its left hand; the chat line with the cheat word turns the
// cheats on and Alt+F1 gives every model not yet held. Then, for each cell of
// the spell grid (Enter opens it; the cells are 64 x 38 in 640 x 400 pointer
// units from (384, 162), so 32 x 19 screen pixels from (192, 81)): hover,
// click it into the left hand, and click again in flight to cast it.
std::string spell_script() {
  std::ostringstream s;
  s << "at 1.0 mouse 160 100 none\n"
       "at 1.5 key LeftAlt+r\n"
       "after 0.5 keydown Up\n"
       "after 1.0 keyup Up\n"
       "after 1.0 key i\n"
       "after 0.3 type \"glint\"\n"
       "after 0.3 key Return\n"
       "after 0.5 key LeftAlt+F1\n";
  for (int k = 0; k < 24; ++k) {
    int x = 208 + 32 * (k % 4), y = 90 + 19 * (k / 4);
    s << "after 0.3 key Return\n"
      << "after 0.15 mouse " << x << " " << y << " none\n"
      << "after 0.15 mouse " << x << " " << y << " left\n"
      << "after 0.15 mouse 160 100 none\n"
      << "after 0.15 mouse 160 100 left\n";
  }
  s << "after 2.0 key LeftShift+q\n";
  return s.str();
}

struct CastLog {
  std::set<int> taken, cast, missiles;
  std::map<int, long> first_cast;  // model: frame
  std::map<long, int> takes_by_frame;
};

CastLog parse_cast_log(const std::string& log) {
  CastLog out;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    long frame;
    char what[16];
    int model;
    if (std::sscanf(line.c_str(), "%ld %15s %d", &frame, what, &model) != 3) {
      ADD_FAILURE() << line;
      continue;
    }
    std::string w = what;
    if (w == "take") {
      out.taken.insert(model);
      out.takes_by_frame[frame] += 1;
    } else if (w == "cast") {
      out.cast.insert(model);
      out.first_cast.emplace(model, frame);
    } else if (w == "missile") {
      out.missiles.insert(model);
    }
  }
  return out;
}

class MainSpellGame : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(testing_support::main_data_dir() + "/data/palette.dat")) << "sample data not generated";
    fs::create_directories(c_drive);
    fs::copy(testing_support::main_data_dir(), game, fs::copy_options::recursive);
    write_file(script, spell_script());
  }

  // main_hashlog with the cast log; the hash log, and the cast log in `casts`.
  std::string run(const std::string& name, bool replay, std::string* casts) {
    std::string log = tmp / (name + ".log"), cast_log = tmp / (name + ".casts");
    auto r = testing_support::run_hash_log(game, c_drive, log, {"--cast-log", cast_log}, replay ? "" : script,
                                           {"-custom", "-level", "0", "-cheat", "528306"});
    EXPECT_EQ(r.exit_code, 0) << name << "\n" << r.out << r.err;
    *casts = read_file(cast_log);
    return read_file(log);
  }

  TempDir tmp;
  std::string c_drive = tmp / "c";
  std::string game = tmp / "game";
  std::string script = tmp / "spells.txt";
};

TEST_F(MainSpellGame, EverySpellModelIsTakenAndCastAndEveryMissileAModelFiresFliesAndTheReplayMatches) {
  std::string casts;
  std::string recorded = run("recorded", false, &casts);
  ASSERT_GE(std::count(recorded.begin(), recorded.end(), '\n'), 2000);
  testing_support::expect_golden(recorded, "main", "spell_game_log.txt");

  CastLog log = parse_cast_log(casts);
  // Spells lying in the line were taken one by one before the cheat made the
  // rest, all in one turn.
  size_t from_level = 0;
  for (const auto& [frame, n] : log.takes_by_frame) from_level += n == 1 ? 1 : 0;
  EXPECT_GE(from_level, 4u) << casts;
  ASSERT_FALSE(log.takes_by_frame.empty());
  EXPECT_GE(log.takes_by_frame.rbegin()->second, 2) << "the cheat's models in one turn\n" << casts;
  for (int m = 0; m < 24; ++m) {
    EXPECT_TRUE(log.taken.count(m)) << "taken " << m;
    EXPECT_TRUE(log.cast.count(m)) << "cast " << m;
  }
  // Cast in the grid's order.
  for (int k = 1; k < 24; ++k) EXPECT_LT(log.first_cast[kSpellOrder[k - 1]], log.first_cast[kSpellOrder[k]]) << k;
  for (int m : kSpellMissiles) EXPECT_TRUE(log.missiles.count(m)) << "missile " << m << "\n" << casts;

  std::string replayed_casts;
  EXPECT_EQ(run("replayed", true, &replayed_casts), recorded);
  EXPECT_EQ(replayed_casts, casts);
}

}  // namespace
