// The table of the ten best one-player scores, kept in hiscores.dat: ten
// pairs of lines, a name and a decimal score, best first.
#pragma once
#include <cstdint>

namespace kelvar {

constexpr int kHighScores = 10;
constexpr int kNameLength = 29;

struct HighScoreEntry {
  char name[kNameLength + 1];
  int32_t score;
};

extern HighScoreEntry high_score_table[kHighScores + 1];  // entries 1..10
extern int32_t newest_entry;  // entered since the table was last shown; 0 none
// The entry could not be saved: the table screen that follows says so.
extern bool high_scores_unsaved;
// What it says, under the table.
constexpr char kTableNotSaved[] = "THE TABLE COULD NOT BE SAVED";

// A missing or short file leaves the entries it does not hold empty.
void load_high_scores();
// False, with hiscores.dat as it was, when it could not be written.
bool save_high_scores();
void show_high_scores();
void enter_high_score(int32_t score);
int32_t insert_high_score();
// Reads a typed name of at most 29 characters, shown as it is typed.
void read_high_score_name(char* name);

}  // namespace kelvar
