// kelvar end to end on its sample data: the title with its music, the main
// menu, character selection for one and two players, quitting through the
// command shell, and the files it does without.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/golden.h"
#include "tests/support/program_runner.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// The sample data in a folder of the test's own, less the files named.
void copy_data(const TempDir& dir, const std::vector<std::string>& leave_out = {}) {
  fs::path from = fs::path(build_dir()) / "data" / "kelvar";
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

void expect_golden(const TempDir& dir, const std::string& name) { expect_screenshot_golden(dir, "kelvar", name); }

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
  expect_golden(dir, "title");
  expect_golden(dir, "menu");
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
  expect_golden(dir, "select1");
  expect_golden(dir, "select1_wrapped");
  expect_golden(dir, "round1");
  expect_golden(dir, "menu_again");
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
  expect_golden(dir, "menu_two_players");
  expect_golden(dir, "select2");
  expect_golden(dir, "select2_moved");
  expect_golden(dir, "round2p");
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
  expect_golden(dir, "info1");
  expect_golden(dir, "info3");
  expect_golden(dir, "menu_info");
  expect_golden(dir, "highs");
  expect_golden(dir, "menu_music_off");
  std::vector<int16_t> audio = wav_frames(read_file(dir / "out.wav"));
  EXPECT_GT(peak(audio, 8.0, 9.0), 4000);
  EXPECT_EQ(peak(audio, 9.4, 10.5), 0);
}

}  // namespace
