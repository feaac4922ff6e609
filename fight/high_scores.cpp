// The high-score table: hiscores.dat, its screen, and the entry of a name.
#include "fight/high_scores.h"

#include <cstdint>
#include <cstring>

#include "platform/kits/crt.h"
#include "platform/kits/file_replace.h"
#include "platform/kits/gfx_kit.h"
#include "platform/machine/memory.h"

namespace kelvar {

HighScoreEntry high_score_table[kHighScores + 1];
int32_t newest_entry;
bool high_scores_unsaved;

namespace {

constexpr char kFile[] = "hiscores.dat";

// The longest line the file holds is a name of 29 characters or a score of
// eleven, with its break; a line with no break within this many bytes is no
// line of the table, and the file ends there, so a file of any size costs a
// start no more than its twenty lines.
constexpr int kMostLineBytes = 256;

// Reads the table's lines, one whole line at a time, its break stripped;
// control characters (which nobody can type into a name) and what does not
// fit in `max` characters are dropped. False at the end of the file.
struct LineReader {
  crt::FILE* f;
  bool ended = false;
  bool read_line(char* out, int max) {
    int c = EOF, n = 0, taken = 0;
    out[0] = 0;
    if (ended) return false;
    while (taken < kMostLineBytes && (c = crt::fgetc(f)) != EOF) {
      ++taken;
      if (c == '\n') break;
      if (c >= ' ' && n < max) out[n++] = char(c);
    }
    out[n] = 0;
    if (c != '\n') ended = true;
    return taken > 0;
  }
};

// A decimal number as the run-time's atoi reads one, held to 32 bits.
int32_t parse_score(const char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  int64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    v = v * 10 + (*s - '0');
    if (v > int64_t(INT32_MAX) + 1) v = int64_t(INT32_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  return int32_t(v);
}

}  // namespace

void load_high_scores() {
  pc::recover_file(kFile);
  for (int i = 1; i <= kHighScores; ++i) high_score_table[i] = HighScoreEntry{};
  crt::FILE* f = crt::fopen(kFile, "r");
  if (!f) return;
  LineReader lines{f};
  for (int i = 1; i <= kHighScores; ++i) {
    char name[kNameLength + 1], score[16];
    if (!lines.read_line(name, kNameLength) || !lines.read_line(score, sizeof score - 1)) break;
    std::memcpy(high_score_table[i].name, name, sizeof name);
    high_score_table[i].score = parse_score(score);
  }
  crt::fclose(f);
}

bool save_high_scores() {
  return pc::replace_file_with(kFile, "w", [](crt::FILE* f) {
    // Every name ends with its line break, so the file keeps its 20 lines.
    for (int i = 1; i <= kHighScores; ++i)
      crt::fprintf(f, "%s\n%i\n", high_score_table[i].name, high_score_table[i].score);
    return !crt::ferror(f);
  });
}

void show_high_scores() {
  gfx_show_gif("highs.gif");
  for (int i = 1; i <= kHighScores; ++i) {
    gfx_locate(i + 9, 7);
    if (i == newest_entry) gfx_set_text_attr(16, 1, 1);
    else gfx_set_text_attr(1, 16, 1);
    crt::printf("%s\n", high_score_table[i].name);
    gfx_locate(i + 9, 25);
    crt::printf("%9i\n", high_score_table[i].score);
  }
  // A new entry the disk refused stays in the table for this run only: the
  // player is told, in the colours of the new entry, below the table.
  if (high_scores_unsaved) {
    gfx_locate(kHighScores + 12, 7);
    gfx_set_text_attr(16, 1, 1);
    crt::printf("%s\n", kTableNotSaved);
    high_scores_unsaved = false;
  }
  newest_entry = 0;
  crt::getch();
}

void read_high_score_name(char* name) {
  int n = 0;
  while (true) {
    // A key without a character arrives as two codes. When a screen before
    // read only the first, DOS still holds the second and hands it over
    // without taking a key from the BIOS buffer: it is no character.
    uint16_t taken = pc::peek16(pc::kBdaKeyBufferHead);
    int c = crt::getch();
    if (pc::peek16(pc::kBdaKeyBufferHead) == taken) continue;
    if (c == 0) {  // an extended key: its second code is dropped too
      crt::getch();
      continue;
    }
    if (c == '\r') break;
    if (c == '\b') {
      if (n > 0) {
        --n;
        crt::printf("\b \b");
      }
      continue;
    }
    if (c < ' ' || n == kNameLength) continue;
    name[n++] = char(c);
    crt::putchar(c);
  }
  name[n] = 0;
}

int32_t insert_high_score() {
  newest_entry = kHighScores;
  HighScoreEntry entry = high_score_table[kHighScores];
  for (int i = kHighScores - 1; i >= 1; --i) {
    // An equal score goes below the one already there.
    if (entry.score <= high_score_table[i].score) break;
    high_score_table[i + 1] = high_score_table[i];
    high_score_table[i] = entry;
    newest_entry = i;
  }
  return kHighScores;
}

void enter_high_score(int32_t score) {
  if (score > high_score_table[kHighScores].score) {
    HighScoreEntry& last = high_score_table[kHighScores];
    last.score = score;
    gfx_set_text_attr(1, 15, 0);
    gfx_set_color(1);
    crt::printf("   \n");
    gfx_show_gif("newhigh.gif");
    gfx_locate(13, 12);
    read_high_score_name(last.name);
    gfx_locate(13, 12);
    gfx_set_color(250);
    crt::printf("%s\n", last.name);
    insert_high_score();
    // Read back what was written; a table that could not be written stays
    // as it is for this run, and its screen says so.
    if (save_high_scores()) load_high_scores();
    else high_scores_unsaved = true;
  }
  show_high_scores();
}

}  // namespace kelvar
