// main on a world built by hand around the player: a castle of the player's
// at level 4 whose balloons fetch the mana balls laid for them and unload them
// at home, a castle that a hit lowers a level, one that a hit removes and one
// held by area damage. The recorded run's hash log is pinned, and its replay
// from the recording's snapshot gives the same world turn by turn.
#include <gtest/gtest.h>

#include <filesystem>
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

// One line of the castle log (log_castles in tests/main_hashlog/castle_world.cpp).
struct CastleLine {
  long frame;
  int a_slot, a_level, a_mana, a_state, a_phase;
  int balloon_mana[3], balloon_target[3];
  int b_level, b_state, b_phase, b_countdown;
  int c_level;
  int d_state, d_phase, d_countdown;
};

std::vector<CastleLine> parse(const std::string& log) {
  std::vector<CastleLine> out;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    CastleLine c{};
    std::string a, balloons, b, k, d;
    f >> c.frame >> a >> c.a_slot >> c.a_level >> c.a_mana >> c.a_state >> c.a_phase >> balloons;
    for (int i = 0; i < 3; ++i) f >> c.balloon_mana[i] >> c.balloon_target[i];
    f >> b >> c.b_level >> c.b_state >> c.b_phase >> c.b_countdown >> k >> c.c_level >> d >> c.d_state >> c.d_phase >>
        c.d_countdown;
    EXPECT_TRUE(f && a == "A" && balloons == "balloons" && b == "B" && k == "C" && d == "D") << line;
    out.push_back(c);
  }
  return out;
}

class MainCastleWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(testing_support::main_data_dir() + "/data/palette.dat")) << "sample data not generated";
    fs::create_directories(c_drive);
    fs::copy(testing_support::main_data_dir(), game, fs::copy_options::recursive);
    // Long enough for the balloons to bring every ball home.
    write_file(script, "at 8.0 key LeftShift+q\n");
  }

  // main_hashlog on the castle world (--world castles, which starts the
  // recording itself); the hash log, and the castle log in `castles`.
  std::string run(const std::string& name, bool replay, std::string* castles) {
    std::string log = tmp / (name + ".log"), castle_log = tmp / (name + ".castles");
    auto r = testing_support::run_hash_log(game, c_drive, log, {"--castle-log", castle_log, "--world", "castles"},
                                           replay ? "" : script, {"-custom", "-level", "0"});
    EXPECT_EQ(r.exit_code, 0) << name << "\n" << r.out << r.err;
    *castles = read_file(castle_log);
    return read_file(log);
  }

  TempDir tmp;
  std::string c_drive = tmp / "c";
  std::string game = tmp / "game";
  std::string script = tmp / "quit.txt";
};

TEST_F(MainCastleWorld, CastlesAndBalloonsReplayToTheSameWorldTurnByTurn) {
  std::string castle_log;
  std::string recorded = run("recorded", false, &castle_log);
  std::vector<CastleLine> lines = parse(castle_log);
  ASSERT_GE(lines.size(), 800u);
  testing_support::expect_golden(recorded, "main", "castle_world_log.txt");

  std::string replayed_castles;
  EXPECT_EQ(run("replayed", true, &replayed_castles), recorded);
  EXPECT_EQ(replayed_castles, castle_log);

  // The player's castle keeps two balloons at level 4; they bring home every
  // ball of the player (10,000 mana) and leave the one that is nobody's.
  const CastleLine& first = lines.front();
  const CastleLine& last = lines.back();
  EXPECT_EQ(first.a_level, 4);
  EXPECT_EQ(first.a_mana, 50000);
  EXPECT_EQ(last.a_mana, 60000);
  bool loaded = false;
  int unloads = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const CastleLine& c = lines[i];
    // The balloons are made at the first upkeep, on one of the first two turns.
    if (i >= 2) {
      EXPECT_NE(c.balloon_target[0], -1) << c.frame;
      EXPECT_NE(c.balloon_target[1], -1) << c.frame;
    }
    EXPECT_EQ(c.balloon_target[2], -1) << c.frame;
    // Never two balloons after one ball.
    if (c.balloon_target[0] > 0 && c.balloon_target[0] != c.a_slot) {
      EXPECT_NE(c.balloon_target[0], c.balloon_target[1]) << c.frame;
    }
    for (int b = 0; b < 2; ++b) loaded |= c.balloon_mana[b] > 0;
    if (i > 0) {
      EXPECT_GE(c.a_mana, lines[i - 1].a_mana) << c.frame;
      unloads += c.a_mana > lines[i - 1].a_mana;
    }
  }
  EXPECT_TRUE(loaded) << "a balloon carried mana";
  EXPECT_GE(unloads, 2) << "both balloons unloaded at home";

  // B, at level 3, takes a hit it does not survive on its first turn, is
  // lowered to level 2 on its second and calls its builder back on the fifth
  // standing turn after that.
  EXPECT_EQ(first.b_level, 3);
  EXPECT_EQ(first.b_state, 6);
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[1].b_level, 2);
  EXPECT_EQ(lines[1].b_state, 4);
  EXPECT_EQ(lines[1].b_countdown, 5);
  for (int f = 2; f <= 5; ++f) EXPECT_EQ(lines[f].b_state, 4) << f;
  EXPECT_EQ(lines[6].b_state, 5);
  EXPECT_EQ(lines[6].b_phase, 3);
  // C, at level 1, is gone after its destroyed turn.
  EXPECT_EQ(first.c_level, 1);
  EXPECT_EQ(lines[1].c_level, 0);
  EXPECT_EQ(lines[2].c_level, -1);
  // D, held by area damage, runs its builder again on its 30th standing turn.
  EXPECT_EQ(first.d_countdown, 29);
  EXPECT_EQ(lines[28].d_state, 4);
  EXPECT_EQ(lines[29].d_state, 5);
  EXPECT_EQ(lines[29].d_phase, 3);
}

}  // namespace
