// main's front end on the headless host, scripted as a player would use it:
// a first run from a fresh drive C: through the sound set-up wizard, the menu,
// a level and back, and a second run that opens at the set-up's summary; the
// menu's attract cycle with its two cards (the title card opened by its
// subtitled, scored animation) and the replay of recording 0; the
// closing card after the last level; a game saved at level 2 with its learned
// spells and loaded in the next run; a save cut by a power failure at every
// file call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "flight/core/world.h"
#include "flight/frontend/save_slots.h"
#include "tests/main_hashlog/hand_built_worlds.h"
#include "tests/support/golden.h"
#include "tests/support/main_program.h"
#include "tests/support/program_runner.h"

namespace {
namespace fs = std::filesystem;
using testing_support::main_args;
using testing_support::on_disk;
using testing_support::read_file;
using testing_support::run_main;
using testing_support::TempDir;
using testing_support::write_file;

std::vector<int> second_by_second_loudness(const std::string& wav);
std::vector<double> tone_onsets(const std::string& wav, double hz, double from, double to);

const char kClosingEnd[] = "Settings and saved games are kept in C:\\VORLAN.CD.\n\nFly safely.\n";

// Declared one by one, not brought in whole: in a unity batch another file's
// local click() or at() would otherwise hide them.
using testing_support::main_screen::kFinish;
using testing_support::main_screen::kNewGame;
using testing_support::main_screen::kContinue;
using testing_support::main_screen::kQuit;
using testing_support::main_screen::kSaveLabel;
using testing_support::main_screen::kLoadLabel;
using testing_support::main_screen::kSlot2;
using testing_support::main_screen::kSlot4;
using testing_support::main_screen::kParked;
using testing_support::main_screen::kDismiss;
using testing_support::main_screen::kYes;
using testing_support::main_screen::kNo;
using testing_support::main_screen::kNameItem;
using testing_support::main_screen::at;
using testing_support::main_screen::click;
using testing_support::main_screen::point;
using testing_support::main_screen::quit;
using testing_support::main_screen::row;
using testing_support::main_screen::shot;

class MainFrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(testing_support::main_data_dir() + "/data/screens/mainmenu.dat"))
        << "sample data not generated";
    fs::copy(testing_support::main_data_dir(), game, fs::copy_options::recursive);
    fs::create_directories(c_drive);
  }

  // main (or main_hashlog with its own options first) under a script.
  testing_support::ProgramResult run(const std::string& name, const std::string& script,
                                     const std::vector<std::string>& program = {}, std::vector<std::string> host = {},
                                     const std::vector<std::string>& hashlog = {}) {
    write_file(tmp / (name + ".txt"), script);
    std::vector<std::string> args = {"--script", tmp / (name + ".txt"), "--time-limit", "400"};
    args.insert(args.end(), host.begin(), host.end());
    args = main_args(c_drive, args);
    args.insert(args.begin(), hashlog.begin(), hashlog.end());
    args.push_back("--");
    args.insert(args.end(), program.begin(), program.end());
    return run_main(args, game, {}, 300, hashlog.empty() ? "main" : "main_hashlog");
  }

  std::string in_game_dir(const std::vector<std::string>& parts) {
    std::vector<std::string> p = {"vorlan.cd"};
    p.insert(p.end(), parts.begin(), parts.end());
    return on_disk(c_drive, p);
  }

  // The screenshot's digest against the golden one of that name.
  void expect_shot(const std::string& name) {
    std::string got = read_file(game + "/" + name + ".hash");
    ASSERT_FALSE(got.empty()) << name << " was not taken";
    if (got.back() != '\n') got += '\n';
    // The screenshot beside it is the picture to look at when it changes.
    const std::string png = game + "/" + name + ".png";
    testing_support::expect_golden(got, "main", "front_end_" + name + ".hash",
                                   [png](const fs::path& review) { fs::copy_file(png, review, fs::copy_options::overwrite_existing); });
  }

  std::string slot_file(int index) { return in_game_dir({"save", "vorlan0" + std::to_string(index) + ".gam"}); }

  TempDir tmp;
  std::string c_drive = tmp / "c";
  std::string game = tmp / "game";
};


TEST_F(MainFrontEnd, ANewPlayerSetsUpTheSoundPlaysALevelAndLeavesAndTheNextRunOpensAtTheSummary) {
  std::string script = point(1.5, kParked) + shot(2, "setup_first");
  // Soundblaster 16, Adlib fm, 220, interrupt 5, DMA 1, YES.
  script += row(2.5, 3) + row(3, 1) + row(3.5, 0) + row(4, 2) + row(4.5, 1) + row(5, 0);
  script += point(5.5, kParked) + shot(6, "setup_summary") + click(6.5, kFinish) + click(7.5, kDismiss);
  script += point(9, kNewGame) + shot(10, "menu_new_game") + click(10.5, kNewGame);
  script += point(14, "200 80") + point(16, "120 120") + "at 18 key Escape\n";
  script += quit(24);
  auto r = run("first", script, {}, {"--audio-out", tmp / "first.wav"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with(kClosingEnd)) << r.out;
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
  // The set-up files, and the marker that the intro was seen.
  EXPECT_EQ(read_file(in_game_dir({"sndsetup.inf"})), "SOUNDFX = SB16 220 5 1\r\nMUSIC = ADLIB 388 0 0 \r\n");
  std::string dat = read_file(in_game_dir({"sndsetup.dat"}));
  ASSERT_EQ(dat.size(), 208u);
  EXPECT_STREQ(dat.c_str() + 32, "Soundblaster 16");
  EXPECT_STREQ(dat.c_str() + 96, "Adlib fm");
  EXPECT_STREQ(dat.c_str() + 188, "388");
  EXPECT_EQ(read_file(in_game_dir({"intro.pld"})).size(), 4u);
  for (const char* name : {"setup_first", "setup_summary", "menu_new_game"}) expect_shot(name);
  // Sound starts as the set-up screen is left: silence before; then the
  // menu's music, the level's music and its effects.
  const std::vector<int> loudness = second_by_second_loudness(read_file(tmp / "first.wav"));
  ASSERT_GE(loudness.size(), 24u);
  for (int s = 0; s < 6; ++s) EXPECT_EQ(loudness[size_t(s)], 0) << "second " << s;
  for (int s : {9}) EXPECT_GT(loudness[size_t(s)], 300) << "the menu, second " << s;
  for (int s = 12; s < 18; ++s) EXPECT_GT(loudness[size_t(s)], 300) << "the level, second " << s;

  // The next run waits at the summary; Escape leaves it as it is.
  auto again = run("again", point(1.5, kParked) + shot(2, "setup_again") + "at 2.5 key Escape\n" + click(4, kDismiss) + quit(6));
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(read_file(game + "/setup_again.hash"), read_file(game + "/setup_summary.hash"));
  EXPECT_EQ(read_file(in_game_dir({"sndsetup.inf"})), "SOUNDFX = SB16 220 5 1\r\nMUSIC = ADLIB 388 0 0 \r\n");
}

// The samples of a 16-bit WAV file (the --audio-out file), interleaved as
// stored, with its rate and channels; none for anything else.
std::vector<int16_t> wav_samples(const std::string& wav, uint32_t& rate, uint32_t& channels) {
  std::vector<int16_t> out;
  rate = channels = 0;
  if (wav.size() < 44 || wav.compare(0, 4, "RIFF") != 0) return out;
  auto le = [&wav](size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t(uint8_t(wav[at + size_t(i)])) << (8 * i);
    return v;
  };
  if (le(34, 2) != 16 || le(22, 2) == 0 || le(24, 4) == 0) return out;
  // The data chunk, after whatever chunks come first.
  size_t at = 12;
  while (at + 8 <= wav.size() && wav.compare(at, 4, "data") != 0) at += 8 + le(at + 4, 4);
  if (at + 8 > wav.size()) return out;
  rate = le(24, 4);
  channels = le(22, 2);
  const size_t begin = at + 8, end = std::min(wav.size(), begin + le(at + 4, 4));
  for (size_t i = begin; i + 2 <= end; i += 2) out.push_back(int16_t(le(i, 2)));
  return out;
}

// The root mean square of the samples of each second, both channels together.
std::vector<int> second_by_second_loudness(const std::string& wav) {
  uint32_t rate = 0, channels = 0;
  const std::vector<int16_t> samples = wav_samples(wav, rate, channels);
  std::vector<int> out;
  const size_t per_second = size_t(rate) * channels;
  for (size_t s = 0; per_second && s + per_second <= samples.size(); s += per_second) {
    double sum = 0;
    for (size_t i = s; i < s + per_second; ++i) sum += double(samples[i]) * samples[i];
    out.push_back(int(std::sqrt(sum / double(per_second))));
  }
  return out;
}

// When a tone of `hz` sets in between two times: the start of each 20 ms
// window whose strength at that frequency (Goertzel) rises past a threshold
// far above what music and noise reach there.
std::vector<double> tone_onsets(const std::string& wav, double hz, double from, double to) {
  uint32_t rate = 0, channels = 0;
  const std::vector<int16_t> samples = wav_samples(wav, rate, channels);
  std::vector<double> out;
  if (!rate) return out;
  std::vector<double> frames(samples.size() / channels);
  for (size_t i = 0; i < frames.size(); ++i)
    for (uint32_t c = 0; c < channels; ++c) frames[i] += samples[i * channels + c];
  const size_t window = rate / 50;
  const double k = 2 * std::cos(2 * M_PI * hz / rate);
  bool sounding = false;
  for (size_t w = size_t(from * rate) / window; (w + 1) * window <= std::min(frames.size(), size_t(to * rate)); ++w) {
    double s1 = 0, s2 = 0;
    for (size_t i = w * window; i < (w + 1) * window; ++i) {
      const double s = frames[i] + k * s1 - s2;
      s2 = s1;
      s1 = s;
    }
    const double strength = std::sqrt(std::max(s1 * s1 + s2 * s2 - k * s1 * s2, 0.0)) / double(window);
    if (strength > 2000 && !sounding) out.push_back(double(w * window) / rate);
    sounding = strength > 2000;
  }
  return out;
}

// A save-slot file as the game writes one.
std::string slot_bytes(int16_t level, std::initializer_list<int> spells, const char* name) {
  flight::SaveSlotFile s{};
  s.version = flight::kSaveSlotVersion;
  std::strncpy(s.name, name, sizeof s.name - 1);
  s.level = level;
  for (int m : spells) s.learned_spells[m] = 1;
  s.check = flight::save_slot_check(s);
  const char* b = reinterpret_cast<const char*>(&s);
  return std::string(b, sizeof s);
}

std::set<int> learned_in(const std::string& slot) {
  std::set<int> out;
  for (int m = 0; m < 24; ++m)
    if (slot[26 + size_t(m)]) out.insert(m);
  return out;
}

TEST_F(MainFrontEnd, LeftAloneTheMenuShowsItsTwoCardsThenReplaysRecordingZeroAndComesBackAsItWas) {
  // Recording 0: a few seconds of flight on level 0.
  auto rec = run("record", "at 1 mouse 160 100 none\nat 1.5 key LeftAlt+r\nat 2 mouse 230 80 none\n"
                           "at 4 mouse 100 130 none\nat 6 key LeftShift+q\n",
                 {"-custom", "-level", "0"});
  ASSERT_EQ(rec.exit_code, 0) << rec.out << rec.err;
  ASSERT_NE(on_disk(game, {"movie", "mvi00000.dat"}), "");
  // A game saved at level 1 with spells 2 and 5 learned, loaded from the menu.
  fs::create_directories(c_drive + "/VORLAN.CD/SAVE");
  write_file(c_drive + "/VORLAN.CD/SAVE/VORLAN00.GAM", slot_bytes(1, {2, 5}, "Before"));
  std::string script = "at 2 key Escape\n" + click(2.8, kDismiss) + click(4, kLoadLabel) + click(5, kSaveLabel);
  // Untouched from then on: 4,800 ticks (40 seconds) to each step.
  script += shot(49.5, "title_card") + shot(97, "help_card") + shot(148, "replay");
  script += click(170, kSaveLabel) + click(171.5, kSlot4) + click(173, kYes) + quit(174.5);
  auto r = run("attract", script, {"-level", "0"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Cannot play"), std::string::npos) << r.out;
  expect_shot("title_card");
  expect_shot("help_card");
  // The replay showed recording 0's world, not the menu.
  EXPECT_NE(read_file(game + "/replay.hash"), read_file(game + "/help_card.hash"));
  // Saved after the replay: the level and the spells the menu had.
  std::string saved = read_file(slot_file(3));
  ASSERT_EQ(saved.size(), sizeof(flight::SaveSlotFile));
  EXPECT_EQ(uint8_t(saved[24]) | uint8_t(saved[25]) << 8, 1);
  EXPECT_EQ(learned_in(saved), (std::set<int>{2, 5}));
}

TEST_F(MainFrontEnd, WithoutARecordingTheAttractCycleAlternatesTitleAndKeysCards) {
  if (std::string movie = on_disk(game, {"movie"}); !movie.empty()) fs::remove_all(movie);
  // The pointer where the recorded cycle leaves it, so the cards match their pictures.
  std::string script = "at 2 key Escape\n" + click(2.8, kDismiss) + point(5, kSaveLabel);
  // 40 seconds of idling before each step: the title card (5 s), the keys
  // card (10 s), then in the replay's turn the title card, then the keys again.
  script += shot(49.5, "title_card") + shot(97, "help_card") + shot(146, "title_again") + shot(194, "help_again");
  script += quit(205);
  auto r = run("cycle", script, {"-level", "0"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  expect_shot("title_card");
  expect_shot("help_card");
  EXPECT_EQ(read_file(game + "/title_again.hash"), read_file(game + "/title_card.hash"));
  EXPECT_EQ(read_file(game + "/help_again.hash"), read_file(game + "/help_card.hash"));
}

// The title card opens with the sample animation intro\title.dat, which
// holds every chunk kind of the format, under the card's cue script: with no
// sound device its two lines of subtitles show below the picture; with one,
// its tune plays and the bell rings twice, a second apart, and the card after
// it is quiet.
TEST_F(MainFrontEnd, TheTitleCardOpensWithItsAnimationSubtitledWithoutSoundAndHeardWithIt) {
  std::string script = "at 2 key Escape\n" + click(2.8, kDismiss) + point(5, kSaveLabel);
  script += shot(46.52, "opening_first_line") + shot(47.52, "opening_title") + shot(49.5, "title_card") + quit(52);
  auto silent = run("silent", script, {"-level", "0"});
  ASSERT_EQ(silent.exit_code, 0) << silent.out << silent.err;
  EXPECT_EQ(silent.out.find("ERROR"), std::string::npos) << silent.out;
  for (const char* name : {"opening_first_line", "opening_title", "title_card"}) expect_shot(name);

  std::string heard = point(1.5, kParked);
  heard += row(2.5, 3) + row(3, 1) + row(3.5, 0) + row(4, 2) + row(4.5, 1) + row(5, 0);
  heard += click(6.5, kFinish) + click(7.5, kDismiss) + point(8.5, kParked) + quit(112);
  auto r = run("heard", heard, {"-level", "0"}, {"--audio-out", tmp / "heard.wav"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string wav = read_file(tmp / "heard.wav");
  const std::vector<double> bells = tone_onsets(wav, 1760, 40, 56);
  ASSERT_EQ(bells.size(), 2u) << testing::PrintToString(bells);
  EXPECT_NEAR(bells[1] - bells[0], 1.0, 0.045);
  // The bell rings at the opening's fifth frame, a tenth of a second each.
  const double opening = bells[0] - 0.4, card = opening + 2.4;
  const std::vector<int> loudness = second_by_second_loudness(wav);
  ASSERT_GE(loudness.size(), size_t(card) + 3);
  for (int s = int(opening) + 1; s < int(card); ++s) EXPECT_GT(loudness[size_t(s)], 300) << "the opening, second " << s;
  for (int s = int(card) + 1; s < int(card) + 3; ++s) EXPECT_LT(loudness[size_t(s)], 30) << "the card, second " << s;
  // Back in the menu its tune plays through the 40 seconds, starting again
  // as often as it ends; then the keys card, in silence, for its 10 seconds.
  size_t keys = size_t(card) + 6;
  while (keys < loudness.size() && loudness[keys] >= 30) ++keys;
  EXPECT_GE(keys, size_t(card) + 41);
  EXPECT_LE(keys, size_t(card) + 45);
  for (size_t s = size_t(card) + 6; s < std::min(keys, loudness.size()); ++s)
    EXPECT_GT(loudness[s], 300) << "the menu, second " << s;
  ASSERT_GE(loudness.size(), keys + 9);
  for (size_t s = keys; s < keys + 9; ++s) EXPECT_LT(loudness[s], 30) << "the keys card, second " << s;
}

TEST_F(MainFrontEnd, OutOfTheBoxTheAttractCycleReplaysTheShippedGameFrameForFrame) {
  // The sample data holds recording 0 of the build's scripted game.
  const std::string shipped = on_disk(testing_support::main_data_dir(), {"movie"});
  ASSERT_NE(shipped, "") << "no sample recording";
  // Left alone, the menu replays it as its third step, with the credits
  // rolling over the game, and comes back when it ends.
  std::string script = "at 2 key Escape\n" + click(2.8, kDismiss) + point(5, kSaveLabel);
  script += shot(146.5, "replay_credits") + shot(154.5, "replay_hit") + shot(165, "menu_after_replay") + quit(168);
  auto attract = run("attract", script, {"-level", "0"}, {}, {"--hash-log", tmp / "replayed.log"});
  ASSERT_EQ(attract.exit_code, 0) << attract.out << attract.err;
  EXPECT_NE(read_file(tmp / "replayed.log"), "") << "nothing was played back";
  for (const char* name : {"replay_credits", "replay_hit"}) expect_shot(name);
  EXPECT_NE(read_file(game + "/menu_after_replay.hash"), read_file(game + "/replay_hit.hash"));

  // The same scripted game played again gives the same three files, and
  // the replay went through the very worlds it went through.
  fs::remove_all(on_disk(game, {"movie"}));
  fs::remove_all(c_drive);
  fs::create_directories(c_drive);
  auto again = run("record", read_file(testing_support::source_dir() + "/tools/main/sample_recording.txt"),
                   {"-level", "1"}, {}, {"--hash-log", tmp / "recorded.log"});
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  for (const char* file : {"gam00000.dat", "map00000.dat", "mvi00000.dat"})
    EXPECT_EQ(read_file(on_disk(game, {"movie", file})), read_file(on_disk(shipped, {file}))) << file;
  EXPECT_EQ(read_file(tmp / "replayed.log"), read_file(tmp / "recorded.log"));
}

TEST_F(MainFrontEnd, AfterTheLastLevelTheClosingCardLeadsBackToTheMenu) {
  std::string script = "at 2 key Escape\n" + click(3, kDismiss) + click(5, kNewGame) + "at 12 key Escape\n" + point(14, kParked);
  script += shot(17, "closing_card") + click(19, "160 100") + shot(23, "menu_after_card") + quit(25);
  auto r = run("last", script, {"-level", "50"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  expect_shot("closing_card");
  EXPECT_NE(read_file(game + "/menu_after_card.hash"), read_file(game + "/closing_card.hash"));
}

TEST_F(MainFrontEnd, AGameSavedAtLevelTwoWithItsSpellsLearnedLoadsInTheNextRunAndContinuesThere) {
  // Level 1 won with three spells in hand (the hand-built world "winner"),
  // then saved into slot 2.
  std::string script = "at 2 key Escape\n" + click(3, kDismiss) + click(5, kNewGame) + "at 16 key Escape\n";
  script += click(19, kDismiss) + click(23, kSaveLabel) + click(25, kSlot2) + click(26.5, kYes) + quit(28);
  auto won = run("won", script, {"-level", "1"}, {}, {"--hash-log", tmp / "won.log", "--world", "winner"});
  ASSERT_EQ(won.exit_code, 0) << won.out << won.err;
  std::string saved = read_file(slot_file(1));
  ASSERT_EQ(saved.size(), sizeof(flight::SaveSlotFile));
  EXPECT_STREQ(saved.c_str() + 4, "Level 2");
  EXPECT_EQ(uint8_t(saved[24]) | uint8_t(saved[25]) << 8, 2);
  const std::set<int> winner(std::begin(hand_built::kWinnerSpells), std::end(hand_built::kWinnerSpells));
  EXPECT_EQ(learned_in(saved), winner);

  // The next run: the slot shows its name in the load list; loaded, continue
  // plays level 2, whose start the snapshot of Alt+S holds.
  script = "at 2 key Escape\n" + click(3, kDismiss) + click(4, kLoadLabel) + point(5, kParked) + shot(6, "load_list");
  script += click(7, kSlot2) + click(9, kContinue) + "at 16 key LeftAlt+s\nat 18 key LeftShift+q\n";
  auto loaded = run("loaded", script);
  ASSERT_EQ(loaded.exit_code, 0) << loaded.out << loaded.err;
  expect_shot("load_list");
  std::string snapshot = read_file(on_disk(game, {"movie", "gam10000.dat"}));
  ASSERT_EQ(snapshot.size(), sizeof(flight::WorldState));
  const auto* w = reinterpret_cast<const flight::WorldState*>(snapshot.data());
  EXPECT_EQ(w->level.win_mana_percent, 70);  // the sample level 2's
  const flight::WizardControl& c = w->players[0].wizard_control;
  for (int m = 0; m < 24; ++m) EXPECT_EQ(c.learned_spells[m], winner.count(m)) << m;
  // Level 2 lets the player own spells 0 and 1 of those: they are in hand.
  EXPECT_NE(c.spell_by_model[0], 0);
  EXPECT_NE(c.spell_by_model[1], 0);
  EXPECT_EQ(c.spell_by_model[5], 0);
}

TEST_F(MainFrontEnd, ASaveCutByAPowerFailureAtAnyFileCallLeavesTheOldSlotOrTheNewOneWhole) {
  // A first run makes what a first run makes (the intro marker, the copies).
  auto first = run("prepare", "at 2 key Escape\n" + click(3, kDismiss) + quit(5));
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const std::string old_slot = slot_bytes(1, {3}, "Old game");
  const std::string slot = c_drive + "/VORLAN.CD/SAVE/VORLAN01.GAM";
  const std::string save =
      "at 2 key Escape\n" + click(3, kDismiss) + click(4, kSaveLabel) + click(5, kSlot2) + click(6.5, kYes) + quit(8);
  // Reading the names again settles what the cut left.
  const std::string read = "at 2 key Escape\n" + click(3, kDismiss) + click(4, kLoadLabel) + quit(6);
  std::set<std::string> seen;
  int cut = 1;
  for (;; ++cut) {
    ASSERT_LT(cut, 30);
    write_file(slot, old_slot);
    auto r = run("save", save, {"-level", "2"}, {"--power-cut", std::to_string(cut)});
    const bool finished = r.exit_code == 0;
    if (!finished) {
      ASSERT_EQ(r.exit_code, 137) << "cut " << cut << ": " << r.err;
    }
    auto again = run("read", read);
    ASSERT_EQ(again.exit_code, 0) << again.err;
    std::string now = read_file(slot_file(1));
    const bool is_old = now == old_slot;
    const bool is_new = now.size() == sizeof(flight::SaveSlotFile) && now.substr(4, 8) == std::string("Level 2\0", 8);
    EXPECT_TRUE(is_old || is_new) << "cut " << cut << ": " << now.size() << " bytes";
    seen.insert(is_old ? "old" : "new");
    for (const char* left : {"VORLAN01.$AM", "VORLAN01.~AM"})
      EXPECT_EQ(in_game_dir({"save", left}), "") << "cut " << cut << ": " << left;
    if (finished) break;
  }
  EXPECT_GT(cut, 4);
  EXPECT_EQ(seen, (std::set<std::string>{"old", "new"}));
}


// A new player's first run: the set-up, the demonstration information, a
// name and a short name typed in the name dialog, a level won (the
// hand-built world "winner") with its results, lines and sounds, a save that
// keeps the names, and the quit dialog answered no, then yes.
TEST_F(MainFrontEnd, ANewPlayerNamesThemselvesWinsALevelSeesItsResultsAndAnswersTheQuitDialog) {
  std::string script = point(1.5, kParked);
  script += row(2.5, 3) + row(3, 1) + row(3.5, 0) + row(4, 2) + row(4.5, 1) + row(5, 0);
  script += click(6.5, kFinish) + point(7, kParked) + shot(7.5, "demo_info") + click(8.5, kDismiss);
  // The button held down, so the shot is not put off until a click's release:
  // the scroll's fifteen frames take an eighth of a second.
  script += "at 10 mouse " + std::string(kNameItem) + " left down\n" + shot(10.09, "dialog_scroll");
  script += "at 10.5 mouse " + std::string(kNameItem) + " left up\n" + shot(10.8, "name_prompt");
  // The short name takes eight of these, and no punctuation but the "!".
  script += "at 11 type \"Merlin the Grey\"\nat 12.5 key Return\nat 13 type \"Mer-lin!xy\"\n";
  script += shot(13.8, "name_entry") + "at 14 key Return\n";
  script += click(15, kNewGame) + "at 26 key Escape\n" + point(26.5, kParked) + shot(31, "results");
  script += click(32, kDismiss) + click(33, kNewGame) + shot(33.7, "new_game_prompt") + click(34.2, kNo);
  script += click(35, kSaveLabel) + click(37, kSlot2) + click(38.5, kYes);
  script += click(41, kQuit) + shot(42, "quit_dialog") + click(42.5, kNo) + point(43, kParked);
  script += shot(44, "menu_after_no") + quit(45);
  auto r = run("named", script, {"-level", "1"}, {"--audio-out", tmp / "named.wav"},
               {"--hash-log", tmp / "named.log", "--world", "winner"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
  for (const char* name : {"demo_info", "dialog_scroll", "name_prompt", "name_entry", "results", "new_game_prompt",
                           "quit_dialog", "menu_after_no"})
    expect_shot(name);
  EXPECT_NE(read_file(game + "/menu_after_no.hash"), read_file(game + "/quit_dialog.hash"));
  // The names went into the saved game; the short name kept only what it may hold.
  const std::string saved = read_file(slot_file(1));
  ASSERT_EQ(saved.size(), sizeof(flight::SaveSlotFile));
  const auto* slot = reinterpret_cast<const flight::SaveSlotFile*>(saved.data());
  EXPECT_STREQ(slot->entry_text, "Merlin the Grey");
  EXPECT_STREQ(slot->entry_name, "Merlin!x");
  EXPECT_EQ(int(slot->level), 2);
  // The results are heard: their music, and each of the six lines rings its
  // bell (1,760 Hz) once as it appears, half a second after the one before.
  const std::string wav = read_file(tmp / "named.wav");
  const std::vector<int> loudness = second_by_second_loudness(wav);
  ASSERT_GE(loudness.size(), 40u);
  for (int s = 28; s < 31; ++s) EXPECT_GT(loudness[size_t(s)], 300) << "the results, second " << s;
  const std::vector<double> bells = tone_onsets(wav, 1760, 26, 35);
  ASSERT_EQ(bells.size(), 6u) << testing::PrintToString(bells);
  for (size_t i = 1; i < bells.size(); ++i) EXPECT_NEAR(bells[i] - bells[i - 1], 0.5, 0.045) << i;
}

}  // namespace
