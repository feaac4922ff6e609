// kelvar end to end on its sample data: the title with its music, the main
// menu, character selection for one and two players, matches of two players
// and against the computer, the ladder to its ending and the high-score
// entry, quitting through the command shell, and the files it does without.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <set>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/golden.h"
#include "tests/support/program_runner.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// The sample data in a folder of the test's own, less the files named.
void copy_data(const TempDir& dir, const std::vector<std::string>& leave_out = {}) {
  fs::path from = fs::path(sample_dir("kelvar"));
  ASSERT_TRUE(fs::exists(from / "PLAYERS.CHR")) << "the sample data is built by the kelvar_data target";
  for (const auto& e : fs::directory_iterator(from)) {
    std::string name = e.path().filename().string();
    if (std::find(leave_out.begin(), leave_out.end(), name) == leave_out.end())
      fs::copy_file(e.path(), fs::path(dir.path()) / name);
  }
}

ProgramResult run_kelvar(const TempDir& dir, const std::string& script, std::vector<std::string> extra = {}) {
  write_file(dir / "script.txt", script);
  std::vector<std::string> args = {"--headless", "--script", dir / "script.txt"};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_program("kelvar", args, dir.path());
}

void expect_kelvar_golden(const TempDir& dir, const std::string& name) { expect_screenshot_golden(dir.path(), "kelvar", name); }

std::vector<int16_t> wav_frames(const std::string& wav) {
  std::vector<int16_t> s((wav.size() - 44) / 2);
  std::memcpy(s.data(), wav.data() + 44, s.size() * 2);
  return s;
}

int peak(const std::vector<int16_t>& s, double from, double to) {
  int p = 0;
  for (size_t i = size_t(from * 44100) * 2; i < std::min(s.size(), size_t(to * 44100) * 2); ++i)
    p = std::max(p, std::abs(int(s[i])));
  return p;
}

const char kKelvText[] =
    "Thank you for playing KELVAR.\r\nThis is the sample data set of our rebuild.\r\n"
    "Fighters, arenas, music and screens are all generated.\r\n";

// What kelvar says under the table when the entry could not be saved.
const char kTableNotSaved[] = "THE TABLE COULD NOT BE SAVED";

const char* const kSampleTable[10][2] = {{"ARKON", "5000"}, {"BRISA", "4550"},  {"CORVAN", "4100"}, {"DELIA", "3650"},
                                         {"EMBER", "3200"}, {"FENRIK", "2750"}, {"GALEN", "2300"},  {"HESTA", "1850"},
                                         {"KELVAR", "1400"}, {"NOBODY", "950"}};

// The table as the game prints it, and as hiscores.dat holds it, with one
// entry put in at `place` (0: none).
std::string table_text(bool file, const std::string& name = "", int score = 0, int place = 0) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& e : kSampleTable) rows.emplace_back(e[0], e[1]);
  if (place) {
    rows.insert(rows.begin() + (place - 1), {name, std::to_string(score)});
    rows.pop_back();
  }
  std::string s;
  char line[16];
  for (const auto& [n, v] : rows) {
    std::snprintf(line, sizeof line, file ? "%s" : "%9s", v.c_str());
    s += n + "\r\n" + line + "\r\n";
  }
  return s;
}

TEST(KelvarProgram, TitleWithMusicThenMenuAndEscQuitsTypingKelvTxtWithCode1) {
  TempDir dir;
  copy_data(dir);
  auto r = run_kelvar(dir,
                      "at 1.0 screenshot title.hash\n"
                      "at 3.0 screenshot menu.hash\n"
                      "at 3.0 key Escape\n",
                      {"--audio-out", dir / "out.wav", "--dump-screen", dir / "end.txt"});
  ASSERT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out, kKelvText);
  std::string screen = read_file(dir / "end.txt");
  EXPECT_EQ(screen.find("Thank you for playing KELVAR."), 0u) << screen;
  expect_kelvar_golden(dir, "title");
  expect_kelvar_golden(dir, "menu");
  // The title's song: heard while the title shows.
  std::vector<int16_t> audio = wav_frames(read_file(dir / "out.wav"));
  EXPECT_GT(peak(audio, 0.5, 2.0), 4000);
}

TEST(KelvarProgram, OnePlayerSelectionMovesAndWrapsThenEscAbandonsTheRound) {
  TempDir dir;
  copy_data(dir);
  auto r = run_kelvar(dir,
                      "at 3.0 key Return\n"     // start: one player against the ladder
                      "at 3.5 screenshot select1.hash\n"
                      "key Up\n"
                      "key Up\n"               // from character 2 past 1 to 8
                      "at 4.0 screenshot select1_wrapped.hash\n"
                      "key Return\n"
                      "at 6.0 screenshot round1.hash\n"
                      "at 7.0 key Escape\n"    // abandons the game
                      "at 9.0 screenshot menu_again.hash\n"
                      "key Escape\n");
  ASSERT_EQ(r.exit_code, 1) << r.err;
  // The scores at the start of the round, then the closing text.
  EXPECT_EQ(r.out, std::string("      0\r\n      0\r\n") + kKelvText);
  expect_kelvar_golden(dir, "select1");
  expect_kelvar_golden(dir, "select1_wrapped");
  expect_kelvar_golden(dir, "round1");
  expect_kelvar_golden(dir, "menu_again");
}

// A whole game for one player, lost to the first computer opponent with its
// score going up on every hit, then the high-score table: on a terminal only
// the closing text shows; piped, the output keeps all the program printed
// over its pictures.
TEST(KelvarProgram, OnATerminalTheScoresAndTheTablePrintedOverTheGameStayOffItAndTheClosingTextReachesIt) {
  const std::string script =
      "at 3.0 key Return\n"  // one player
      "at 3.5 key Return\n"  // the highlighted fighter; the ladder's first opponent wins
      "at 120 key Return\n"  // the table, back to the menu
      "at 123 key Escape\n";
  TempDir term;
  copy_data(term);
  write_file(term / "script.txt", script);
  auto r = run_program_on_terminal("kelvar", {"--headless", "--script", term / "script.txt"}, term.path());
  ASSERT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out, kKelvText);

  TempDir piped;
  copy_data(piped);
  auto p = run_kelvar(piped, script);
  ASSERT_EQ(p.exit_code, 1) << p.err;
  int score_lines = 0;
  for (size_t at = 0; (at = p.out.find("0\r\n", at)) != std::string::npos; at += 3) ++score_lines;
  EXPECT_GT(score_lines, 20) << p.out;  // the scores of the rounds, then the table's
  EXPECT_NE(p.out.find("ARKON\r\n     5000\r\n"), std::string::npos) << p.out;  // the table's first entry
  EXPECT_TRUE(p.out.ends_with(kKelvText)) << p.out;
}

TEST(KelvarProgram, TwoPlayerSwitchAndSelectionWithBothCursors) {
  TempDir dir;
  copy_data(dir);
  auto r = run_kelvar(dir,
                      "at 3.0 key Down\n"
                      "key Down\n"
                      "key Down\n"
                      "key Return\n"          // players: two
                      "at 4.0 screenshot menu_two_players.hash\n"
                      "key Up\n"
                      "key Up\n"
                      "key Up\n"
                      "key Return\n"
                      "at 5.0 screenshot select2.hash\n"
                      "key Down\n"            // player 1 to character 3
                      "key v\n"               // player 2 to character 3
                      "key v\n"               // and 4
                      "at 6.0 screenshot select2_moved.hash\n"
                      "key Return\n"
                      "key Space\n"
                      "at 8.0 screenshot round2p.hash\n"
                      "key Escape\n"
                      "at 10.0 key Escape\n");
  ASSERT_EQ(r.exit_code, 1) << r.err;
  expect_kelvar_golden(dir, "menu_two_players");
  expect_kelvar_golden(dir, "select2");
  expect_kelvar_golden(dir, "select2_moved");
  expect_kelvar_golden(dir, "round2p");
}

// Down (and 'v' for player 2) steps through character 8 and then on to 1,
// as Up steps back from 1 to 8: the faces shown are those Up reaches.
TEST(KelvarProgram, BothSelectionCursorsStepDownThroughEightToOne) {
  const std::string one_player = "at 3.0 key Return\n";
  const std::string two_players =
      "at 3.0 key Down\nkey Down\nkey Down\nkey Return\n"  // players: two
      "key Up\nkey Up\nkey Up\nkey Return\n";
  struct Case {
    const char* what;
    std::string start, down, up;
  } cases[] = {{"one player", one_player, "key Down\n", "key Up\n"},
               {"two players", two_players, "key Down\nkey v\n", "key Up\nkey t\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // From character 2: down six times to 8, once more to 1; up once to 1, once more to 8.
    std::string down = c.start + "at 4.0 screenshot start.hash\n";
    for (int i = 0; i < 6; ++i) down += c.down;
    down += "at 4.5 screenshot eight.hash\n" + c.down + "at 5.0 screenshot one.hash\nat 5.5 quit\n";
    const std::string up = c.start + "at 4.0 screenshot start.hash\n" + c.up + "at 4.5 screenshot one.hash\n" + c.up +
                           "at 5.0 screenshot eight.hash\nat 5.5 quit\n";
    TempDir d, u;
    copy_data(d);
    copy_data(u);
    ASSERT_EQ(run_kelvar(d, down).exit_code, 0);
    ASSERT_EQ(run_kelvar(u, up).exit_code, 0);
    EXPECT_NE(read_file(u / "eight.hash"), read_file(u / "one.hash"));
    EXPECT_NE(read_file(u / "one.hash"), read_file(u / "start.hash"));
    EXPECT_EQ(read_file(d / "eight.hash"), read_file(u / "eight.hash"));
    EXPECT_EQ(read_file(d / "one.hash"), read_file(u / "one.hash"));
  }
}

TEST(KelvarProgram, MissingSpriteFileEndsWithItsTwoLinesAndCode1) {
  TempDir dir;
  copy_data(dir, {"BRISA.SPR"});
  auto r = run_kelvar(dir, "at 3.0 key Return\nat 3.5 key Return\n");
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out, "\r\n Damn\r\nCould not load converted color sprite file\r\nBRISA.SPR");
}

TEST(KelvarProgram, MissingPicturesSamplesAndSongsAreSilent) {
  TempDir dir;
  copy_data(dir, {"SAND3.GIF", "QUEST.GIF", "MAINMEN2.GIF", "BRISA.FAC", "ARKON.TIM", "ARKON.BK1", "HIT.WAV",
                  "TEST.MOD", "ARKON.MOD", "BRISA.WAV", "BRISA.VS3", "ROUND1.GIF"});
  auto r = run_kelvar(dir,
                      "at 3.0 key Return\n"
                      "at 3.5 key Return\n"
                      "at 6.0 key Escape\n"
                      "at 8.0 key Escape\n",
                      {"--audio-out", dir / "out.wav"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out, std::string("      0\r\n      0\r\n") + kKelvText);
  EXPECT_EQ(r.err, "");
  // No title song, no menu sound; the name call of the chosen character (ARKON's
  // files are gone, BRISA's call too) leaves the run silent.
  EXPECT_EQ(peak(wav_frames(read_file(dir / "out.wav")), 0, 8.0), 0);
}

TEST(KelvarProgram, ChoosingAMenuItemPlaysTheHitSampleOnItsVoice) {
  const std::string script =
      "at 3.0 key Down\n"
      "key Down\n"
      "at 3.5 key Return\n"  // controls: the switch changes and the hit sounds
      "at 4.5 key Escape\n";
  std::vector<int16_t> audio[2];
  for (int run = 0; run < 2; ++run) {
    TempDir dir;
    copy_data(dir, run ? std::vector<std::string>{"HIT.WAV"} : std::vector<std::string>{});
    auto r = run_kelvar(dir, script, {"--audio-out", dir / "out.wav"});
    ASSERT_EQ(r.exit_code, 1) << r.err;
    audio[run] = wav_frames(read_file(dir / "out.wav"));
  }
  ASSERT_EQ(audio[0].size(), audio[1].size());
  size_t first = audio[0].size(), last = 0;
  for (size_t i = 0; i < audio[0].size(); ++i)
    if (audio[0][i] != audio[1][i]) first = std::min(first, i), last = i;
  ASSERT_LT(first, audio[0].size()) << "the hit sample was not heard";
  double from = double(first / 2) / 44100, to = double(last / 2) / 44100;
  EXPECT_GE(from, 3.5);
  // HIT.WAV lasts 120 ms at 11025 Hz.
  EXPECT_NEAR(to - from, 0.12, 0.01);
}

// The pointer stops at both ends of the menu: Up on START leaves it there, so
// Return starts a game; Down on QUIT leaves it there, so one Up reaches the
// high scores.
TEST(KelvarProgram, TheMenuPointerStopsAtTheFirstAndTheLastItem) {
  {
    TempDir dir;
    copy_data(dir);
    auto r = run_kelvar(dir,
                        "at 3.0 screenshot first.hash\n"
                        "key Up\n"
                        "at 3.2 screenshot first_up.hash\n"
                        "key Return\n"  // START: the one-player selection
                        "at 3.7 screenshot select1.hash\n"
                        "at 4.0 quit\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(dir / "first_up.hash"), read_file(dir / "first.hash"));
    expect_kelvar_golden(dir, "select1");
  }
  {
    TempDir dir;
    copy_data(dir);
    std::string script = "at 3.0 screenshot first.hash\n";
    for (int i = 0; i < 6; ++i) script += "key Down\n";
    script +=
        "at 3.5 screenshot last.hash\n"
        "key Down\n"
        "at 3.7 screenshot last_down.hash\n"
        "key Up\n"
        "key Return\n"  // the high scores
        "at 5.0 key Space\n"
        "at 6.0 key Escape\n";
    auto r = run_kelvar(dir, script);
    ASSERT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out, table_text(false) + kKelvText);
    EXPECT_NE(read_file(dir / "last.hash"), read_file(dir / "first.hash"));
    EXPECT_EQ(read_file(dir / "last_down.hash"), read_file(dir / "last.hash"));
  }
}

TEST(KelvarProgram, InformationPagesHighScoreScreenAndTheMusicSwitch) {
  TempDir dir;
  copy_data(dir);
  auto r = run_kelvar(dir,
                      "at 3.0 key Down\n"
                      "key Down\n"
                      "key Down\n"
                      "key Down\n"
                      "key Return\n"          // information pages, in 640 x 480
                      "at 4.0 screenshot info1.hash\n"
                      "key Space\n"
                      "at 5.0 screenshot info3.hash\n"
                      "key Escape\n"          // skips the other two
                      "at 6.0 screenshot menu_info.hash\n"
                      "key Down\n"
                      "key Return\n"          // the high-score screen
                      "at 7.0 screenshot highs.hash\n"
                      "key Space\n"
                      "at 8.0 key Up\n"
                      "key Up\n"
                      "key Up\n"
                      "key Up\n"
                      "at 9.0 key Return\n"   // music off
                      "at 9.5 screenshot menu_music_off.hash\n"
                      "at 10.5 key Escape\n",
                      {"--audio-out", dir / "out.wav"});
  ASSERT_EQ(r.exit_code, 1) << r.err;
  expect_kelvar_golden(dir, "info1");
  expect_kelvar_golden(dir, "info3");
  expect_kelvar_golden(dir, "menu_info");
  expect_kelvar_golden(dir, "highs");
  expect_kelvar_golden(dir, "menu_music_off");
  std::vector<int16_t> audio = wav_frames(read_file(dir / "out.wav"));
  EXPECT_GT(peak(audio, 8.0, 9.0), 4000);
  EXPECT_EQ(peak(audio, 9.4, 10.5), 0);
}

// --- fights -----------------------------------------------------------------------

// Script events at virtual times, written out in time order.
class Timeline {
 public:
  void at(double t, const std::string& what) { events_.emplace_back(t, what); }
  // A round's keys: those before its end, and a key still held then released
  // just before it, so no key is left down for the next screen.
  void round(double end, std::vector<std::pair<double, std::string>> keys) {
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> held;
    for (const auto& [t, what] : keys) {
      if (t >= end - 0.04) continue;
      at(t, what);
      std::string key = what.substr(what.find(' ') + 1);
      if (what.rfind("keydown ", 0) == 0) held.push_back(key);
      else held.erase(std::remove(held.begin(), held.end(), key), held.end());
    }
    for (const std::string& key : held) at(end - 0.05, "keyup " + key);
  }
  std::string script() const {
    auto sorted = events_;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string s;
    char line[32];
    for (const auto& [t, what] : sorted) {
      std::snprintf(line, sizeof line, "at %.4f ", t);
      s += line + what + "\n";
    }
    return s;
  }

 private:
  std::vector<std::pair<double, std::string>> events_;
};

using Keys = std::vector<std::pair<double, std::string>>;

// The fight reads the keys once a frame of 45 ms; frame k of a round that
// started at s, halfway between two readings, so every change is read whole.
double frame_at(double s, int k) { return s + 0.0225 + 0.045 * k; }

// The seventh special move, which throws a shot: down, down and forward,
// forward, the first button, each for two frames.
Keys shot(double s, int k, int player) {
  std::string down = player == 1 ? "Down" : "v", forward = player == 1 ? "Left" : "g", button = player == 1 ? "Period" : "z";
  return {{frame_at(s, k), "keydown " + down},       {frame_at(s, k + 2), "keydown " + forward},
          {frame_at(s, k + 4), "keyup " + down},     {frame_at(s, k + 6), "keyup " + forward},
          {frame_at(s, k + 6), "keydown " + button}, {frame_at(s, k + 8), "keyup " + button}};
}

// Player 1 walks forward for six frames and punches, again and again.
Keys advance_and_punch(double s, int from, int to) {
  Keys k;
  for (int f = from; f < to; f += 16) {
    k.insert(k.end(), {{frame_at(s, f), "keydown Left"}, {frame_at(s, f + 6), "keyup Left"},
                       {frame_at(s, f + 6), "keydown Period"}, {frame_at(s, f + 9), "keyup Period"}});
  }
  return k;
}

Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Where each round of a scripted match starts and ends: the moments the game's
// own pace gives this data set and these keys (rounds end at a knock-out).
struct Round {
  double start, end;
};

// The scores printed at each round's start and at each hit ("%7i\n").
std::string score_lines(const std::vector<int>& scores) {
  std::string s;
  char line[16];
  for (int v : scores) {
    std::snprintf(line, sizeof line, "%7i\r\n", v);
    s += line;
  }
  return s;
}

struct FightRun {
  ProgramResult result;
  std::vector<std::string> hashes;
  std::string hiscores, audio;
};

// Three runs of one script side by side, each on its own copy of the data: the
// same screens every time, compared with the golden ones.
std::vector<FightRun> run_three(const std::string& script, const std::vector<std::string>& shots,
                                const std::vector<std::string>& leave_out = {}, bool audio = false) {
  std::vector<std::future<FightRun>> runs;
  for (int i = 0; i < 3; ++i) {
    runs.push_back(std::async(std::launch::async, [&, i] {
      TempDir dir;
      copy_data(dir, leave_out);
      std::vector<std::string> extra;
      if (audio && i == 0) extra = {"--audio-out", dir / "out.wav"};
      FightRun r;
      r.result = run_kelvar(dir, script, extra);
      for (const std::string& s : shots) r.hashes.push_back(read_file(dir / (s + ".hash")));
      std::string table = find_file_nocase(dir.path(), "hiscores.dat");
      r.hiscores = table.empty() ? "" : read_file(table);
      if (audio && i == 0) r.audio = read_file(dir / "out.wav");
      if (i == 0) {
        for (const std::string& s : shots) expect_kelvar_golden(dir, s);
      }
      return r;
    }));
  }
  std::vector<FightRun> out;
  for (auto& f : runs) out.push_back(f.get());
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(out[i].hashes, out[0].hashes) << "run " << i + 1;
    EXPECT_EQ(out[i].result.out, out[0].result.out) << "run " << i + 1;
    EXPECT_EQ(out[i].hiscores, out[0].hiscores) << "run " << i + 1;
  }
  return out;
}

// Two players, player 1 CORVAN and player 2 BRISA: player 2 wins the first
// round with four shots, player 1 the next two.
const Round kTwoPlayerRounds[3] = {{5.514, 12.792}, {13.073, 20.571}, {20.851, 28.349}};

std::string two_player_match_script() {
  Timeline t;
  const char* menu[] = {"Down", "Down", "Down", "Return"};  // players: two
  for (int i = 0; i < 4; ++i) t.at(3.0 + 0.1 * i, "key " + std::string(menu[i]));
  for (int i = 0; i < 3; ++i) t.at(4.0 + 0.1 * i, "key Up");
  t.at(4.3, "key Return");  // start
  t.at(5.0, "key Down");    // player 1 to CORVAN
  t.at(5.1, "key Return");
  t.at(5.2, "key Space");   // player 2 stays on BRISA
  const int shooter[3] = {2, 1, 1};
  for (int r = 0; r < 3; ++r) {
    Keys k;
    for (int i = 0; i < 4; ++i) k = k + shot(kTwoPlayerRounds[r].start, 10 + 33 * i, shooter[r]);
    t.round(kTwoPlayerRounds[r].end, k);
  }
  double s = kTwoPlayerRounds[0].start;
  for (int f : {1, 50, 100}) t.at(s + 0.045 * (f - 1) + 0.03, "screenshot fight2p_frame" + std::to_string(f) + ".hash");
  t.at(11.8, "screenshot fight2p_knockout.hash");
  t.at(29.0, "screenshot fight2p_table.hash");
  t.at(29.5, "key Space");
  t.at(30.5, "key Escape");
  return t.script();
}

TEST(KelvarProgram, TwoPlayerMatchGoesToTheThirdRoundAndEachEndsInAKnockOut) {
  std::vector<FightRun> runs = run_three(two_player_match_script(),
                                         {"fight2p_frame1", "fight2p_frame50", "fight2p_frame100", "fight2p_knockout",
                                          "fight2p_table"});
  const ProgramResult& r = runs[0].result;
  ASSERT_EQ(r.exit_code, 1) << r.err;
  // Each round starts with both scores; every shot that lands adds 400 to its
  // thrower's (40 health of 140: the fourth knocks out). Two players only see
  // the table: nothing is entered.
  std::string want = score_lines({0, 0, 400, 800, 1200, 1600}) + score_lines({1600, 0, 400, 800, 1200, 1600}) +
                     score_lines({1600, 1600, 2000, 2400, 2800, 3200}) + table_text(false) + kKelvText;
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(runs[0].hiscores, table_text(true));
}

// A sample file of the data set with its sound replaced by silence. It keeps
// its length, so the game makes the same file calls at the same times and the
// sound changes only where that file plays: a file left out would skip its
// read and close, start every later sound some microseconds sooner and so
// may move it by one of the MOD kit's output samples.
void silence_wav(const TempDir& dir, const std::string& name) {
  std::string wav = read_file(dir / name);
  ASSERT_GT(wav.size(), 44u) << name;
  std::fill(wav.begin() + 44, wav.end(), char(0x80));
  write_file(dir / name, wav);
}

TEST(KelvarProgram, TheFightIsHeardWithItsMusicItsHitsAndTheThrowersVoice) {
  // The match as it is, and with the hit, player 2's (BRISA's) voice of the
  // seventh special or player 1's (CORVAN's) silenced. Player 2 throws in the
  // first round only, player 1 in the second and third.
  std::string script = two_player_match_script();
  const char* const silenced[4] = {nullptr, "HIT.WAV", "BRISA.VS7", "CORVAN.VS7"};
  std::vector<int16_t> audio[4];
  for (int run = 0; run < 4; ++run) {
    TempDir dir;
    copy_data(dir);
    if (silenced[run]) silence_wav(dir, silenced[run]);
    auto r = run_kelvar(dir, script, {"--audio-out", dir / "out.wav"});
    ASSERT_EQ(r.exit_code, 1) << r.err;
    audio[run] = wav_frames(read_file(dir / "out.wav"));
  }
  double s = kTwoPlayerRounds[0].start, s2 = kTwoPlayerRounds[1].start;
  // Before the round the menu's clicks differ too; from its start on, only
  // what the fight plays.
  auto difference = [&](int run, bool last) {
    EXPECT_EQ(audio[run].size(), audio[0].size());
    size_t n = std::min(audio[0].size(), audio[run].size()), from = size_t((s + 0.2) * 44100) * 2;
    double found = last ? -1 : 1e9;
    for (size_t i = from; i < n; ++i)
      if (audio[0][i] != audio[run][i]) {
        found = double(i / 2) / 44100;
        if (!last) break;
      }
    return found;
  };
  // BRISA's song through the round, before anyone throws.
  EXPECT_GT(peak(audio[0], s + 0.1, s + 0.6), 4000);
  // Player 2's own voice of the seventh special as its first shot leaves, on
  // the frame its button is read, and never after its last round of throwing.
  double voice = difference(2, false);
  EXPECT_GT(voice, frame_at(s, 15));
  EXPECT_LT(voice, frame_at(s, 18));
  EXPECT_LT(difference(2, true), s2);
  // Player 1's voice: not for player 2's shots, but for its own first shot of
  // the second round.
  double own = difference(3, false);
  EXPECT_GT(own, frame_at(s2, 15));
  EXPECT_LT(own, frame_at(s2, 18));
  // The first hit, when the shot has crossed the arena.
  double hit = difference(1, false);
  EXPECT_GT(hit, frame_at(s, 24));
  EXPECT_LT(hit, frame_at(s, 45));
}

// One player: START, and CORVAN (the third character) against the ladder.
void choose_corvan_alone(Timeline& t) {
  t.at(3.0, "key Return");
  t.at(3.5, "key Down");
  t.at(3.6, "key Return");
}

// The name typed into the new-high-score screen shown at `at`, the table after
// it, and out through the menu.
void enter_name_and_quit(Timeline& t, double at, const std::string& prefix, const std::string& name) {
  t.at(at, "screenshot " + prefix + "_newhigh.hash");
  t.at(at + 0.5, "type \"" + name + "\"");
  t.at(at + 3.0, "screenshot " + prefix + "_name.hash");
  t.at(at + 3.1, "key Return");
  t.at(at + 4.0, "screenshot " + prefix + "_table.hash");
  t.at(at + 4.5, "key Space");
  t.at(at + 5.5, "key Escape");
}

// One player, CORVAN, against the ladder's first opponent ARKON: a shot, then
// walking in and punching; the computer wins both rounds.
const Round kComputerRounds[2] = {{3.909, 13.329}, {13.61, 21.217}};

TEST(KelvarProgram, OnePlayerAgainstTheComputerPlaysTheSameFightEveryRun) {
  Timeline t;
  choose_corvan_alone(t);
  for (const Round& r : kComputerRounds) {
    t.round(r.end, shot(r.start, 10, 1) + advance_and_punch(r.start, 60, 600));
    t.at(r.start + 3.0, "screenshot computer_" + std::to_string(int(r.start)) + "_a.hash");
    t.at(r.start + 7.0, "screenshot computer_" + std::to_string(int(r.start)) + "_b.hash");
  }
  enter_name_and_quit(t, 29.0, "computer", "PLAYER ONE");
  std::vector<FightRun> runs = run_three(t.script(), {"computer_3_a", "computer_3_b", "computer_13_a", "computer_13_b",
                                                       "computer_newhigh", "computer_name", "computer_table"});
  const ProgramResult& r = runs[0].result;
  ASSERT_EQ(r.exit_code, 1) << r.err;
  // ARKON's hits take 22 health at the first rung; player 1's shot 40, a punch
  // 10. The computer wins 2-0; player 1's 1000 beats the tenth entry.
  std::string want = score_lines({0, 0, 400, 220, 500, 440, 660, 880, 1100, 600, 700, 800, 1320, 1540}) +
                     score_lines({1540, 800, 1760, 1980, 900, 2200, 1000, 2420, 2640, 2860, 3080});
  want += "   \r\nPLAYER ONEPLAYER ONE\r\n" + table_text(false, "PLAYER ONE", 1000, 10) + kKelvText;
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(runs[0].hiscores, table_text(true, "PLAYER ONE", 1000, 10));
}

// hiscores.dat a named pipe, or a link out of the drive (which DOS does not
// see) in DOS's case or another: kelvar reads it as a table it cannot open
// (an empty one), never waiting on the pipe; the score entered after the
// match cannot be saved in its place, the table screen says so, the game
// goes on to its end, and the entry stays as it was, what a link leads to
// untouched, with nothing beside it, no second entry of its name either.
TEST(KelvarProgram, AHighScoreFileThatIsAPipeOrALinkOutOfTheDriveIsReadAsNoneAndStays) {
  Timeline t;
  choose_corvan_alone(t);
  for (const Round& r : kComputerRounds) t.round(r.end, shot(r.start, 10, 1) + advance_and_punch(r.start, 60, 600));
  enter_name_and_quit(t, 29.0, "computer", "PLAYER ONE");
  const struct {
    const char* what;
    const char* name;
  } cases[] = {{"a named pipe", "hiscores.dat"}, {"a link", "hiscores.dat"}, {"a link", "HISCORES.DAT"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.what) + " named " + k.name);
    TempDir dir, elsewhere;
    copy_data(dir, {"hiscores.dat"});
    const std::string entry = dir / k.name, target = elsewhere / "scores.txt";
    const bool pipe = std::string(k.what) == "a named pipe";
    if (pipe) {
      ASSERT_EQ(mkfifo(entry.c_str(), 0666), 0);
    } else {
      write_file(target, table_text(true));
      fs::create_symlink(target, entry);
    }
    auto r = run_kelvar(dir, t.script());
    ASSERT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.out.find("   \r\nPLAYER ONEPLAYER ONE\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(kTableNotSaved), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with(kKelvText)) << r.out;
    if (pipe) {
      EXPECT_TRUE(fs::is_fifo(entry));
    } else {
      EXPECT_TRUE(fs::is_symlink(entry));
      EXPECT_EQ(fs::read_symlink(entry), target);
      EXPECT_EQ(read_file(target), table_text(true));
    }
    int named = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) named += strcasecmp(e.path().filename().c_str(), k.name) == 0;
    EXPECT_EQ(named, 1) << "a second entry of its name";
    for (const std::string& name : names_in_capitals(dir.path()))
      EXPECT_EQ(name.find("HISCORES.") == 0 && name != "HISCORES.DAT", false) << name << " left";
  }
}

// The match against the computer that puts PLAYER ONE's 1000 into the table,
// the name entered (and saved) at 32.1 s, the table shown at 33.0 s (the
// screenshots `table`, .png and .hash) and out through the menu.
std::string match_entering_a_score(const std::string& table) {
  Timeline t;
  choose_corvan_alone(t);
  for (const Round& r : kComputerRounds) t.round(r.end, shot(r.start, 10, 1) + advance_and_punch(r.start, 60, 600));
  enter_name_and_quit(t, 29.0, "entered", "PLAYER ONE");
  t.at(33.0, "screenshot " + table + ".png");
  t.at(33.0, "screenshot " + table + ".hash");
  return t.script();
}

// A disk that refuses the table (full, read-only) or a folder in its place:
// the new entry is shown, and under the table the screen says it could not
// be saved; the game goes on, the old file stays as it was with nothing
// beside it, and the next start finds the old table.
TEST(KelvarProgram, ATableTheDiskRefusesIsSaidUnderItAndTheOldFileStays) {
  struct Case {
    const char* what;
    bool folder, full, read_only;
  } cases[] = {{"a full disk", false, true, false},
               {"a read-only medium", false, false, true},
               {"a folder in its place", true, false, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    copy_data(dir, {"hiscores.dat"});
    if (k.folder) fs::create_directories(dir / "HISCORES.DAT");
    else write_file(dir / "hiscores.dat", table_text(true));
    write_file(dir / "script.txt", match_entering_a_score("unsaved_table"));
    std::vector<std::string> args = {"--headless", "--script", dir / "script.txt"};
    // The game's folder as a drive of its own: no room on it, or a CD.
    if (k.full || k.read_only)
      args.insert(args.end(), {"--drive", "D=" + dir.path() + (k.full ? ":free=0" : ":ro"), "--cwd", "D:\\"});
    ProgramResult r = run_program("kelvar", args, dir.path());
    ASSERT_EQ(r.exit_code, 1) << r.err;
    // The entry in this run's table, and the word said once, after it.
    const std::string table = k.folder ? "PLAYER ONE\r\n     1000\r\n" : table_text(false, "PLAYER ONE", 1000, 10);
    const size_t shown = r.out.find(table);
    ASSERT_NE(shown, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(kTableNotSaved), r.out.find(kTableNotSaved, shown)) << r.out;
    EXPECT_NE(r.out.find(kTableNotSaved), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with(kKelvText)) << r.out;
    if (k.full) expect_kelvar_golden(dir, "unsaved_table");
    if (k.folder) {
      EXPECT_TRUE(fs::is_directory(dir / "HISCORES.DAT"));
      EXPECT_TRUE(fs::is_empty(dir / "HISCORES.DAT"));
    } else {
      EXPECT_EQ(read_file(dir / "hiscores.dat"), table_text(true));
    }
    for (const std::string& name : names_in_capitals(dir.path()))
      EXPECT_EQ(name.find("HISCORES.") == 0 && name != "HISCORES.DAT", false) << name << " left";
    // With room, the table is saved, and nothing of the kind is said.
    if (k.full) {
      ProgramResult saved = run_program("kelvar", {"--headless", "--script", dir / "script.txt"}, dir.path());
      ASSERT_EQ(saved.exit_code, 1) << saved.err;
      EXPECT_EQ(saved.out.find(kTableNotSaved), std::string::npos) << saved.out;
      EXPECT_EQ(read_file(dir / "hiscores.dat"), table_text(true, "PLAYER ONE", 1000, 10));
    }
  }
}

// The table's save struck before each of its file calls in turn, by a power
// failure (what was written since its last commit lost) or by SIGKILL (all of
// it kept), each followed by the next start, which settles what the strike
// left: the file is the old table or the new one, whole (old up to the
// save's commit, new from there on), and nothing is left beside it.
TEST(KelvarProgram, APowerCutOrAKillAtAnyCallOfTheTablesSaveLeavesTheOldTableOrTheNewWhole) {
  const std::string old_table = table_text(true), new_table = table_text(true, "PLAYER ONE", 1000, 10);
  const std::string save = match_entering_a_score("table");
  for (const char* strike : {"--power-cut", "--kill-at"}) {
    SCOPED_TRACE(strike);
    struct Outcome {
      ProgramResult run, again;
      std::string table;
      std::set<std::string> left;
    };
    std::vector<Outcome> outcomes = for_each_file_call(
        4, 40,
        [&](int call) {
          TempDir dir;
          copy_data(dir);
          Outcome o;
          o.run = run_kelvar(dir, save, {strike, std::to_string(call)});
          // The next start: its title, the table read (and settled), the menu, Esc.
          o.again = run_kelvar(dir, "at 3.0 key Escape\n");
          o.table = read_file(find_file_nocase(dir.path(), "hiscores.dat"));
          for (const std::string& name : names_in_capitals(dir.path()))
            if (name.find("HISCORES.") == 0 && name != "HISCORES.DAT") o.left.insert(name);
          return o;
        },
        [](const Outcome& o) { return o.run.exit_code == 1; });
    ASSERT_EQ(outcomes.back().run.exit_code, 1) << "a save of so many file calls: " << outcomes.back().run.err;
    std::vector<std::string> seen;
    for (size_t i = 0; i < outcomes.size(); ++i) {
      const Outcome& o = outcomes[i];
      const std::string which = std::string(strike) + " " + std::to_string(i + 1);
      if (i + 1 < outcomes.size()) {
        if (std::string(strike) == "--kill-at") {
          EXPECT_TRUE(o.run.killed) << which << ": " << o.run.err;
        } else {
          EXPECT_EQ(o.run.exit_code, 137) << which << ": " << o.run.err;
        }
      }
      EXPECT_EQ(o.again.exit_code, 1) << which << ": " << o.again.err;
      const bool is_old = o.table == old_table, is_new = o.table == new_table;
      EXPECT_TRUE(is_old || is_new) << which << ": " << o.table;
      EXPECT_TRUE(o.left.empty()) << which << " left " << *o.left.begin();
      seen.push_back(is_new ? "new" : is_old ? "old" : "neither");
    }
    EXPECT_EQ(seen.back(), "new");
    EXPECT_GT(outcomes.size(), 5u);
    // Old until the commit, new from there on.
    auto first_new = std::find(seen.begin(), seen.end(), "new");
    EXPECT_NE(first_new, seen.begin()) << "a strike at the first call keeps the old table";
    EXPECT_EQ(std::count(first_new, seen.end(), "new"), seen.end() - first_new);
  }
}

// The ladder with CORVAN: in every round a shot, then F2 (the test key that
// gives player 1 the round at the end of the next move); eight opponents of
// two rounds each, the ending, and the name typed into the table.
const Round kLadderRounds[16] = {{3.909, 6.518},   {6.799, 9.518},   {9.811, 12.476},  {12.756, 15.475},
                                 {15.769, 18.488}, {18.768, 21.378}, {21.671, 24.335}, {24.616, 27.335},
                                 {27.628, 30.238}, {30.518, 33.238}, {33.531, 36.14},  {36.421, 39.03},
                                 {39.323, 42.042}, {42.323, 44.987}, {45.281, 48.0},   {48.28, 51.549}};

TEST(KelvarProgram, TheLadderEndsWithItsEndingAndTheNameEnteredAtItsRank) {
  Timeline t;
  choose_corvan_alone(t);
  for (int i = 0; i < 16; ++i) {
    const Round& r = kLadderRounds[i];
    t.round(r.end, shot(r.start, 10, 1) + Keys{{frame_at(r.start, 40), "keydown F2"}, {frame_at(r.start, 62), "keyup F2"}});
    if (i % 2 == 0) t.at(r.start + 1.0, "screenshot ladder_" + std::to_string(i / 2 + 1) + ".hash");
  }
  t.at(53.5, "screenshot ladder_ending.hash");
  t.at(54.0, "key Space");
  enter_name_and_quit(t, 55.0, "ladder", "KELVAR CHAMPION");
  std::vector<std::string> shots;
  for (int n = 1; n <= 8; ++n) shots.push_back("ladder_" + std::to_string(n));
  for (const char* s : {"ladder_ending", "ladder_newhigh", "ladder_name", "ladder_table"}) shots.push_back(s);
  std::vector<FightRun> runs = run_three(t.script(), shots);
  const ProgramResult& r = runs[0].result;
  ASSERT_EQ(r.exit_code, 1) << r.err;
  // Sixteen rounds, each opening with both scores: the computer never scores,
  // and thirteen of the sixteen shots land. Then the name as it is typed, and
  // printed again over it, at the top of the table.
  std::string want = score_lines({0,    0,    400,  0,    400,  800,  0,    800,  1200, 0,    1200, 1600, 0,
                                  1600, 2000, 0,    2000, 0,    2000, 0,    2000, 2400, 0,    2400, 0,    2400,
                                  2800, 0,    2800, 3200, 0,    3200, 3600, 0,    3600, 4000, 0,    4000, 4400,
                                  0,    4400, 4800, 0,    4800, 5200}) +
                     "   \r\nKELVAR CHAMPIONKELVAR CHAMPION\r\n" + table_text(false, "KELVAR CHAMPION", 5200, 1) +
                     kKelvText;
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(runs[0].hiscores, table_text(true, "KELVAR CHAMPION", 5200, 1));
  EXPECT_EQ(std::count(runs[0].hiscores.begin(), runs[0].hiscores.end(), '\n'), 20);
}

// CORVAN takes the first round from ARKON with F2 and is then left alone:
// the computer wins the other two. A match lost 1-2 is lost: the third round
// is played, and then the table, not the ladder's second opponent.
TEST(KelvarProgram, AMatchLostOneRoundToTwoEndsTheGameOnTheFirstRung) {
  Timeline t;
  choose_corvan_alone(t);
  const double start = kComputerRounds[0].start;
  t.round(start + 2.5, {{frame_at(start, 20), "keydown F2"}, {frame_at(start, 22), "keyup F2"}});
  t.at(90.0, "key Space");  // the table, back to the menu
  t.at(91.0, "key Escape");
  TempDir dir;
  copy_data(dir);
  auto r = run_kelvar(dir, t.script());
  ASSERT_EQ(r.exit_code, 1) << r.err;
  // Three rounds, each opening with both scores; player 1's 0 enters no table.
  EXPECT_EQ(r.out, score_lines({0, 0}) + score_lines({0, 0, 220, 440, 660, 880, 1100, 1320, 1540}) +
                       score_lines({1540, 0, 1760, 1980, 2200, 2420, 2640, 2860, 3080}) + table_text(false) +
                       kKelvText);
  EXPECT_EQ(read_file(find_file_nocase(dir.path(), "hiscores.dat")), table_text(true));
}

// F2 (no character: 0 and then its scan code 0x3C, which is "<") ends the
// ladder's ending screen, which reads one code; what it leaves behind does
// not type into the name that follows.
TEST(KelvarProgram, AFunctionKeyBeforeTheNamePromptTypesNothingIntoTheName) {
  Timeline t;
  choose_corvan_alone(t);
  for (const Round& r : kLadderRounds)
    t.round(r.end, shot(r.start, 10, 1) + Keys{{frame_at(r.start, 40), "keydown F2"}, {frame_at(r.start, 62), "keyup F2"}});
  t.at(54.0, "key F2");
  t.at(55.5, "type \"KELVAR\"");
  t.at(56.0, "key F3");  // nor does one typed into the name itself
  t.at(56.5, "type \" ONE\"");
  t.at(58.0, "key Return");
  t.at(59.5, "key Space");
  t.at(60.5, "key Escape");
  TempDir dir;
  copy_data(dir);
  auto r = run_kelvar(dir, t.script());
  ASSERT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.out.find("   \r\nKELVAR ONEKELVAR ONE\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(find_file_nocase(dir.path(), "hiscores.dat")), table_text(true, "KELVAR ONE", 5200, 1));
}

TEST(KelvarProgram, APlayerLeftAloneLosesToTheComputerWellWithinAMinute) {
  TempDir dir;
  copy_data(dir);
  // BRISA against ARKON, and no key after that; the fight starts at about 3.6 s.
  auto r = run_kelvar(dir,
                      "at 3.0 key Return\n"
                      "key Return\n"
                      "at 63.5 quit\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Seven of ARKON's hits of 22 (shown as 220) take BRISA's 140 health; player
  // 1 never scores, so the knock-out is the computer's. Both rounds are over
  // and the table shown before the minute is up.
  EXPECT_EQ(r.out, score_lines({0, 0, 220, 440, 660, 880, 1100, 1320, 1540}) +
                       score_lines({1540, 0, 1760, 1980, 2200, 2420, 2640, 2860, 3080}) + table_text(false));
}

TEST(KelvarProgram, EscAbandonsTheGameInARoundAndQuitsWithKelvTxtAndCode1EveryRun) {
  std::vector<FightRun> runs = run_three(
      "at 3.0 key Return\n"
      "at 3.5 key Return\n"           // BRISA against ARKON
      "at 5.5 screenshot abandon_round.hash\n"
      "at 6.0 key Escape\n"           // the game is abandoned: no table, the menu again
      "at 7.5 screenshot abandon_menu.hash\n"
      "at 8.0 key Escape\n",          // quit
      {"abandon_round", "abandon_menu"});
  const ProgramResult& r = runs[0].result;
  ASSERT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out, score_lines({0, 0}) + kKelvText);
  EXPECT_EQ(runs[0].hiscores, table_text(true));
}

}  // namespace
