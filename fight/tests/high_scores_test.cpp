// hiscores.dat and the table: loading what is there, entering a score at its
// place, the name as typed, and writing the file back whole.
#include "fight/tests/fight_fixture.h"

namespace kelvar {
namespace {

std::string table_file(const std::vector<std::pair<std::string, int>>& entries) {
  std::string s;
  for (const auto& [name, score] : entries) s += name + "\r\n" + std::to_string(score) + "\r\n";
  return s;
}

const std::vector<std::pair<std::string, int>> kTen = {{"ARKON", 5000}, {"BRISA", 4550}, {"CORVAN", 4100},
                                                       {"DELIA", 3650}, {"EMBER", 3200}, {"FENRIK", 2750},
                                                       {"GALEN", 2300}, {"HESTA", 1850}, {"KELVAR", 1400},
                                                       {"NOBODY", 950}};

using HighScoreTest = FightTest;

TEST_F(HighScoreTest, ATableLoadsItsTenPairsAndAMissingOrShortFileLeavesEmptyEntries) {
  put_text("hiscores.dat", table_file(kTen));
  load_high_scores();
  EXPECT_STREQ(high_score_table[1].name, "ARKON");
  EXPECT_EQ(high_score_table[1].score, 5000);
  EXPECT_STREQ(high_score_table[10].name, "NOBODY");
  EXPECT_EQ(high_score_table[10].score, 950);

  struct Case {
    std::string file;
    int entries;  // pairs kept
  } cases[] = {{"", 0}, {"ONE\r\n12\r\nTWO\r\n", 1}, {"ONE\n12\nTWO\n34", 2}, {table_file(kTen) + "MORE\n1\n", 10},
               {"\x1a" + table_file(kTen), 0}};
  for (const Case& c : cases) {
    put_text("hiscores.dat", c.file);
    load_high_scores();
    for (int i = 1; i <= 10; ++i) {
      bool kept = i <= c.entries;
      EXPECT_EQ(high_score_table[i].name[0] != 0, kept) << i << " of " << c.entries;
      if (!kept) {
        EXPECT_EQ(high_score_table[i].score, 0);
      }
    }
  }
  std::filesystem::remove(dir + "/hiscores.dat");
  load_high_scores();
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(high_score_table[i].score, 0);
}

TEST_F(HighScoreTest, OddLinesKeepTwentyNineCharactersAndScoresReadAsNumbers) {
  put_text("hiscores.dat", "A NAME OF MORE THAN TWENTY-NINE CHARACTERS\n 77 points\nTAB\tBED\n-5\nBIG\n99999999999\n");
  load_high_scores();
  EXPECT_STREQ(high_score_table[1].name, "A NAME OF MORE THAN TWENTY-NI");
  EXPECT_EQ(high_score_table[1].score, 77);
  EXPECT_STREQ(high_score_table[2].name, "TABBED");
  EXPECT_EQ(high_score_table[2].score, -5);
  EXPECT_EQ(high_score_table[3].score, INT32_MAX);
}

// The file holds twenty lines of at most a few dozen bytes: a line with no
// break within 256 bytes ends the table there, and a file of any size (4 GB
// of nothing, as a sparse file gives) is read no further than that.
TEST_F(HighScoreTest, ALineRunningPastItsBoundEndsTheTableAndAHugeFileReadsNoFurther) {
  put_text("hiscores.dat", "ONE\n12\n" + std::string(300, 'X') + "\n34\nTHREE\n56\n");
  load_high_scores();
  EXPECT_STREQ(high_score_table[1].name, "ONE");
  EXPECT_EQ(high_score_table[1].score, 12);
  EXPECT_EQ(high_score_table[2].name[0], 0);
  EXPECT_EQ(high_score_table[3].name[0], 0);

  put_text("hiscores.dat", "ONE\n12\n" + std::string(255, 'X') + "\n34\n");
  load_high_scores();
  EXPECT_STREQ(high_score_table[2].name, std::string(kNameLength, 'X').c_str());
  EXPECT_EQ(high_score_table[2].score, 34);

  put_text("hiscores.dat", "");
  std::filesystem::resize_file(dir + "/hiscores.dat", 4ull << 30);
  const pc::Ticks before = pc::now();
  load_high_scores();
  // A read of the run-time's buffer at a time: the whole file would take
  // millions of reads and minutes of the PC's time.
  EXPECT_LT(pc::now() - before, pc::kPitHz / 10);
  for (int i = 1; i <= kHighScores; ++i) EXPECT_EQ(high_score_table[i].name[0], 0) << i;
  std::filesystem::remove(dir + "/hiscores.dat");
}

// Past the table's last entry the file is not read at all: 8 MB of empty
// lines after a whole table cost the start nothing.
TEST_F(HighScoreTest, NothingPastTheTwentiethEntryIsRead) {
  std::vector<std::pair<std::string, int>> twenty;
  for (int i = 0; i < kHighScores; ++i) twenty.push_back({"P" + std::to_string(i), 1000 - i});
  put_text("hiscores.dat", table_file(twenty) + std::string(8 << 20, '\n'));
  const pc::Ticks before = pc::now();
  load_high_scores();
  // The table's own bytes take one read of the run-time's buffer; the lines
  // after it would take hundreds, some tens of the PC's milliseconds.
  EXPECT_LT(pc::now() - before, pc::kPitHz / 1000);
  EXPECT_EQ(high_score_table[kHighScores].name, "P" + std::to_string(kHighScores - 1));
  std::filesystem::remove(dir + "/hiscores.dat");
}

TEST_F(HighScoreTest, ScoresEnterAtTheirPlaceAndEqualOnesGoBelow) {
  struct Case {
    int score, place;  // 0: not entered
  } cases[] = {{951, 10}, {950, 0}, {949, 0}, {-5, 0}, {5001, 1}, {5000, 2}, {3651, 4}, {1400, 10}};
  for (const Case& c : cases) {
    put_text("hiscores.dat", table_file(kTen));
    load_high_scores();
    if (c.place == 0) {
      // Not even equal to the tenth: no name is asked, the table is shown
      // (one key) and the older entry keeps its place.
      type(" ");
      pc::set_time_limit(pc::now() + 5 * pc::kPitHz);
      try {
        enter_high_score(c.score);
      } catch (const pc::Stop&) {
        ADD_FAILURE() << c.score << " asked for a name";
      }
      pc::set_time_limit(0);
      EXPECT_STREQ(high_score_table[10].name, "NOBODY") << c.score;
      EXPECT_EQ(high_score_table[10].score, 950) << c.score;
      EXPECT_EQ(get("hiscores.dat"), table_file(kTen)) << c.score;
      continue;
    }
    high_score_table[10].score = c.score;
    insert_high_score();
    EXPECT_EQ(newest_entry, c.place) << c.score;
    EXPECT_EQ(high_score_table[c.place].score, c.score);
    for (int i = 1; i < 10; ++i) EXPECT_GE(high_score_table[i].score, high_score_table[i + 1].score) << c.score;
  }
}

TEST_F(HighScoreTest, AnEnteredNameIsSavedInTwentyLinesAndReadBackWhole) {
  put_text("hiscores.dat", table_file(kTen));
  load_high_scores();
  const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012";  // 29 characters
  type(name + "34\r");                                       // two too many
  type(" ");                                                 // for the table screen
  enter_high_score(3700);
  ASSERT_EQ(name.size(), 29u);
  std::string want = table_file({{"ARKON", 5000}, {"BRISA", 4550}, {"CORVAN", 4100}, {name, 3700}, {"DELIA", 3650},
                                 {"EMBER", 3200}, {"FENRIK", 2750}, {"GALEN", 2300}, {"HESTA", 1850},
                                 {"KELVAR", 1400}});
  EXPECT_EQ(get("hiscores.dat"), want);
  EXPECT_STREQ(high_score_table[4].name, name.c_str());
  // The table screen showed it highlighted once.
  EXPECT_EQ(newest_entry, 0);
  load_high_scores();
  EXPECT_STREQ(high_score_table[4].name, name.c_str());
  EXPECT_FALSE(has("hiscores.$at"));
  EXPECT_FALSE(has("hiscores.~at"));
}

TEST_F(HighScoreTest, ANameEntryTakesBackspaceAndLeavesTheTableOnAFailedWriteAndSaysSo) {
  put_text("hiscores.dat", table_file(kTen));
  load_high_scores();
  std::filesystem::permissions(dir + "/hiscores.dat", std::filesystem::perms::owner_read);
  type("ZEDX\b\r ");
  pc::dos_capture_console(true);
  enter_high_score(1000);
  EXPECT_STREQ(high_score_table[10].name, "ZED");
  EXPECT_EQ(high_score_table[10].score, 1000);
  EXPECT_EQ(get("hiscores.dat"), table_file(kTen));
  // The table screen that follows says so, under the table, once.
  const std::string shown = pc::dos_captured_console();
  EXPECT_TRUE(shown.ends_with("ZED\r\n     1000\r\n" + std::string(kTableNotSaved) + "\r\n")) << shown;
  type(" ");
  pc::dos_capture_console(true);
  show_high_scores();
  EXPECT_EQ(pc::dos_captured_console().find(kTableNotSaved), std::string::npos);
  pc::dos_capture_console(false);
}

TEST_F(HighScoreTest, TheNewestEntryIsHighlightedOnlyOnTheFirstShowing) {
  put_text("hiscores.dat", table_file(kTen));
  load_high_scores();
  newest_entry = 10;
  type("  ");
  show_high_scores();
  EXPECT_EQ(gfx_text_attr(), 16 | 1 << 8 | 1 << 16);
  show_high_scores();
  EXPECT_EQ(gfx_text_attr(), 1 | 16 << 8 | 1 << 16);
}

TEST_F(HighScoreTest, AnInterruptedSaveIsSettledAtTheNextStart) {
  // A fresh copy committed beside the old one: the fresh one wins.
  put_text("hiscores.~at", table_file(kTen));
  put_text("hiscores.$at", table_file({{"NEW", 9000}}));
  load_high_scores();
  EXPECT_STREQ(high_score_table[1].name, "NEW");
  EXPECT_EQ(get("hiscores.dat"), table_file({{"NEW", 9000}}));
  EXPECT_FALSE(has("hiscores.~at"));
}

}  // namespace
}  // namespace kelvar
