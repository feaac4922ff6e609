// ztxb end to end on its sample data: start-up through the first play and the
// shutdown, the message boxes and the files it cannot do without.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <strings.h>
#include <sys/stat.h>

#include "puzzle/tests/opl_key_ons.h"
#include "tests/support/golden.h"
#include "tests/support/program_runner.h"
#include "tools/ztxb/ztxb_data.h"
#include "tools/ztxb/ztxb_media.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// The sample data in a folder of the test's own, less the files named.
void copy_ztxb_data(const TempDir& dir, const std::vector<std::string>& leave_out = {}) {
  fs::path from = fs::path(sample_dir("ztxb"));
  ASSERT_TRUE(fs::exists(from / "BRDS.DAT")) << "the sample data is built by the ztxb_data target";
  for (const auto& e : fs::directory_iterator(from)) {
    std::string name = e.path().filename().string();
    if (std::find(leave_out.begin(), leave_out.end(), name) == leave_out.end())
      fs::copy_file(e.path(), fs::path(dir.path()) / name, fs::copy_options::overwrite_existing);
  }
}

void put(const TempDir& dir, const std::string& name, const ztxb_data::Bytes& bytes) {
  write_file(dir / name, std::string(bytes.begin(), bytes.end()));
}

// After the Esc that asks the quit question: yes, and once the music has
// faded out a key for each of the four exit screens.
const std::string kAnswerYes =
    "after 1 key y\nafter 0.5 key Return\nafter 8 key Return\nafter 1 key Return\nafter 1 key Return\n"
    "after 1 key Return\n";

// Quits from the demonstration by clicks on the overlay's quit row and then on
// the yes of the question, whether or not a picture between two runs of the
// demonstration takes the first click; then a key for each exit screen.
const std::string kQuitByClicks =
    "mouse 10 70 left\nafter 1 mouse 10 70 left\nafter 1 mouse 10 70 left\nafter 8 key Return\n"
    "after 1 key Return\nafter 1 key Return\nafter 1 key Return\n";

// Past the title into the demonstration, and out of it with Esc.
std::vector<std::string> quit_from_demo(const TempDir& dir) {
  write_file(dir / "quit.txt", "at 3.0 key Escape\nat 10.0 key Escape\n" + kAnswerYes);
  return {"--script", dir / "quit.txt"};
}

ProgramResult run_ztxb(const TempDir& dir, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"--headless", "--trace", dir / "trace.txt", "--dump-screen", dir / "end.txt"};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_program("ztxb", args, dir.path());
}

std::vector<std::string> ztxb_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

// The trace's lines that contain each of `steps` in this order, or a message
// naming the first step that does not follow.
testing::AssertionResult in_order(const std::vector<std::string>& trace, const std::vector<std::string>& steps) {
  size_t at = 0;
  for (const std::string& s : steps) {
    while (at < trace.size() && trace[at].find(s) == std::string::npos) ++at;
    if (at == trace.size()) return testing::AssertionFailure() << "\"" << s << "\" does not follow in the trace";
    ++at;
  }
  return testing::AssertionSuccess();
}

// "0170:00010040 bios int 09" of every "set vector 09" line.
std::vector<std::string> keyboard_vectors(const std::vector<std::string>& trace) {
  std::vector<std::string> out;
  for (const std::string& l : trace) {
    size_t p = l.find("set vector 09 = ");
    if (p != std::string::npos) out.push_back(l.substr(p + 16));
  }
  return out;
}

void expect_ztxb_golden(const TempDir& dir, const std::string& name) { expect_screenshot_golden(dir.path(), "ztxb", name); }

// The notes the FM chip at 388h started, from the trace's port writes.
std::vector<opl_test::KeyOn> fm_key_ons(const std::vector<std::string>& trace) {
  opl_test::KeyOnReader reader;
  int index = 0;
  for (const std::string& l : trace) {
    long long t;
    unsigned port, value;
    if (std::sscanf(l.c_str(), "%lld out %x %x", &t, &port, &value) != 3) continue;
    if (port == 0x388) index = int(value);
    if (port == 0x389) reader.write(t, index, int(value));
  }
  return reader.out;
}

int wav_peak(const std::string& wav, double from, double to) {
  std::vector<int16_t> s((wav.size() - 44) / 2);
  std::memcpy(s.data(), wav.data() + 44, s.size() * 2);
  int p = 0;
  for (size_t i = size_t(from * 44100) * 2; i < std::min(s.size(), size_t(to * 44100) * 2); ++i)
    p = std::max(p, std::abs(int(s[i])));
  return p;
}

std::string trim(std::string s) {
  s.erase(0, s.find_first_not_of(' '));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

TEST(ZtxbProgram, StartsUpToTheFirstPlayAndShutsDownInOrderGivingTheKeyboardBack) {
  TempDir dir;
  copy_ztxb_data(dir);
  // Settings that differ from the ones the first demonstration forces.
  ztxb_data::Config c;
  c.camera_step = 50;
  c.ground_view = 0;
  c.help_line = 1;
  ztxb_data::Bytes config = ztxb_data::config_dat(c);
  put(dir, "CONFIG.DAT", config);
  write_file(dir / "TMP$$$.ZTX", "a preview's game");

  auto r = run_ztxb(dir, quit_from_demo(dir));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> trace = ztxb_lines(read_file(dir / "trace.txt"));
  EXPECT_TRUE(in_order(trace, {
                                  "int 33 ax=0000",                 // the mouse driver answers
                                  "open CONFIG.DAT",                // the settings
                                  "ztxb key isr",                   // the keyboard handler
                                  "open MISC.DAT",                  // level panel, start picture
                                  "open MISC.DAT", "open MISC.DAT", "open MISC.DAT", "open MISC.DAT", "open MISC.DAT",
                                  "open BUTTONS.DAT", "open HELPMSG.DAT",  // panel images, glyphs, help
                                  "open BRDS.DAT", "open SPRITES.DAT",    // board 0
                                  "open CONFIG.DAT",                      // read again after the demonstration
                                  "create CONFIG.$AT", "commit",           // written whole beside the old
                                  "rename CONFIG.DAT CONFIG.~AT", "rename CONFIG.$AT CONFIG.DAT",
                                  "delete CONFIG.~AT",
                                  "int 33 ax=0000",                // the mouse reset at exit
                                  "set vector 09",                 // the keyboard vector back
                                  "video mode 03",                 // then text mode
                                  "delete TMP$$$.ZTX", "open MISC.DAT", "dos terminate 0",
                              }));
  std::vector<std::string> vectors = keyboard_vectors(trace);
  ASSERT_EQ(vectors.size(), 3u);  // the BIOS's own at power-on, ours, the BIOS's again
  EXPECT_NE(vectors[1].find("ztxb key isr"), std::string::npos);
  EXPECT_EQ(vectors[2], vectors[0]);
  EXPECT_NE(vectors[0].find("bios int 09"), std::string::npos);

  // What the demonstration changed fell back to the file, which is written back.
  std::string written = read_file(dir / "CONFIG.DAT");
  EXPECT_EQ(written, std::string(config.begin(), config.end()));
  EXPECT_FALSE(fs::exists(dir / "TMP$$$.ZTX"));
  EXPECT_FALSE(fs::exists(dir / "CONFIG.$AT"));
  EXPECT_FALSE(fs::exists(dir / "CONFIG.~AT"));

  // The exit text screen of MISC.DAT is left on the display.
  std::vector<std::string> screen = ztxb_lines(read_file(dir / "end.txt"));
  ASSERT_EQ(screen.size(), 25u);
  EXPECT_EQ(trim(screen[0]), ztxb_data::exit_text_first_line());
  EXPECT_EQ(trim(screen[5]), "Thank you for playing.");
}

// Quit from the demonstration: the four closing pictures, each the solved
// octahedron on the play's ground turned a little further, with a farewell.
TEST(ZtxbProgram, TheQuitShowsFourFarewellPicturesOfTheSolvedBoard) {
  TempDir dir;
  copy_ztxb_data(dir);
  std::string script = "at 3.0 key Escape\nat 10.0 key Escape\nafter 1 key y\nafter 0.5 key Return\nafter 7.5 screenshot farewell1.hash\n"
                       "screenshot farewell1.png\n";
  for (int i = 2; i <= 4; ++i)
    script += "after 0.5 key Return\nafter 0.5 screenshot farewell" + std::to_string(i) + ".hash\nscreenshot farewell" +
              std::to_string(i) + ".png\n";
  script += "after 0.5 key Return\n";
  write_file(dir / "quit.txt", script);
  auto r = run_ztxb(dir, {"--script", dir / "quit.txt", "--time-limit", "60"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::set<std::string> pictures;
  for (int i = 1; i <= 4; ++i) {
    std::string name = "farewell" + std::to_string(i);
    expect_ztxb_golden(dir, name);
    pictures.insert(read_file(dir / (name + ".hash")));
  }
  EXPECT_EQ(pictures.size(), 4u);
  // The program then ends on its closing text screen.
  EXPECT_EQ(trim(ztxb_lines(read_file(dir / "end.txt")).at(0)), ztxb_data::exit_text_first_line());
}

// The power fails before each disk call of the settings save at the end in
// turn. After a restart CONFIG.DAT holds the old or the new settings, whole,
// and no copy is left beside it.
TEST(ZtxbProgram, APowerCutAtAnyCallOfTheSettingsSaveKeepsTheOldOrTheNewSettings) {
  TempDir dir;
  copy_ztxb_data(dir);
  std::set<std::string> data;
  for (const auto& e : fs::directory_iterator(dir.path())) data.insert(e.path().filename().string());
  ztxb_data::Config c;
  c.camera_step = 30;  // taken as 100, and saved so
  ztxb_data::Bytes before = ztxb_data::config_dat(c);
  c.camera_step = 100;
  ztxb_data::Bytes after = ztxb_data::config_dat(c);
  const std::string old_config(before.begin(), before.end()), new_config(after.begin(), after.end());
  std::set<std::string> seen;
  int cut = 1;
  for (;; ++cut) {
    ASSERT_LT(cut, 40);
    put(dir, "CONFIG.DAT", before);
    std::vector<std::string> args = quit_from_demo(dir);
    args.insert(args.end(), {"--power-cut", std::to_string(cut)});
    auto r = run_ztxb(dir, args);
    bool finished = r.exit_code == 0;
    if (!finished) {
      ASSERT_EQ(r.exit_code, 137) << "cut " << cut << ": " << r.err;
    }
    auto again = run_ztxb(dir, {"--time-limit", "0.01"});  // starts, reads its settings, is stopped
    ASSERT_EQ(again.exit_code, 124) << again.err;
    std::string now = read_file(dir / "CONFIG.DAT");
    EXPECT_TRUE(now == old_config || now == new_config) << "cut " << cut << ": " << now.size() << " bytes";
    seen.insert(now == new_config ? "new" : "old");
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.insert(e.path().filename().string());
    for (const char* ours : {"trace.txt", "end.txt", "quit.txt"}) left.erase(ours);
    EXPECT_EQ(left, data) << "cut " << cut;
    if (finished) break;
  }
  EXPECT_GT(cut, 5);
  EXPECT_EQ(seen, (std::set<std::string>{"old", "new"}));
}

TEST(ZtxbProgram, WithoutAMouseTheFramedBoxShowsAndTheExitCodeIs69) {
  TempDir dir;
  copy_ztxb_data(dir);
  auto r = run_ztxb(dir, {"--mouse", "none"});
  EXPECT_EQ(r.exit_code, 69) << r.err;
  std::vector<std::string> screen = ztxb_lines(read_file(dir / "end.txt"));
  ASSERT_EQ(screen.size(), 25u);
  std::string top, bottom;
  for (int i = 0; i < 41; ++i) top += "\u2580", bottom += "\u2584";
  EXPECT_EQ(screen[6], std::string(20, ' ') + top);
  EXPECT_EQ(screen[7], std::string(20, ' ') + "Zentrix!");
  EXPECT_EQ(screen[9], std::string(20, ' ') + "   Zentrix! requires that you");
  EXPECT_EQ(screen[16], std::string(20, ' ') + "            run ZTX again.");
  EXPECT_EQ(screen[19], std::string(20, ' ') + "              TROUBLE.TXT");
  EXPECT_EQ(screen[21], std::string(20, ' ') + bottom);
  // Nothing else was started: no settings read, no keyboard handler.
  std::string trace = read_file(dir / "trace.txt");
  EXPECT_EQ(trace.find("CONFIG.DAT"), std::string::npos);
  EXPECT_EQ(trace.find("ztxb key isr"), std::string::npos);
}

TEST(ZtxbProgram, WithoutConfigDatTheSetUpProgramIsAskedForAndTheExitCodeIs1) {
  TempDir dir;
  copy_ztxb_data(dir, {"CONFIG.DAT"});
  auto r = run_ztxb(dir);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  std::vector<std::string> trace = ztxb_lines(read_file(dir / "trace.txt"));
  EXPECT_TRUE(in_order(trace, {"open CONFIG.DAT", "video mode 03", "dos exec setup.exe", "dos terminate 1"}));
  EXPECT_FALSE(in_order(trace, {"open MISC.DAT"}));
  EXPECT_FALSE(fs::exists(dir / "CONFIG.DAT"));
  // The user who sees it end at once is told why, once.
  const std::string told = "asked DOS to run SETUP.EXE, which this PC does not have";
  EXPECT_NE(r.err.find(told), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(told), r.err.rfind(told)) << r.err;
}

TEST(ZtxbProgram, ADamagedBoardsFileGivesItsMessageAndExitCode1) {
  struct Case {
    ztxb_data::BoardDamage damage;
    const char* message;
  } cases[] = {
      {ztxb_data::BoardDamage::PaletteMarker, "Error in board file at palette.\r\n"},
      {ztxb_data::BoardDamage::RotationMarker, "Error in board file at rotation information.\r\n"},
      {ztxb_data::BoardDamage::Truncated, "Error in board file at palette.\r\n"},
      {ztxb_data::BoardDamage::AdjacencyFace, "Error in board file at adjacency.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    copy_ztxb_data(dir);
    put(dir, "BRDS.DAT", ztxb_data::brds_dat({c.damage}));
    auto r = run_ztxb(dir);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    // Even this end gives the keyboard vector back.
    std::vector<std::string> vectors = keyboard_vectors(ztxb_lines(read_file(dir / "trace.txt")));
    ASSERT_EQ(vectors.size(), 3u);
    EXPECT_EQ(vectors[2], vectors[0]);
  }
}

TEST(ZtxbProgram, AMissingDataFileIsNamedAndEndsWithCode1) {
  for (const char* name : {"MISC.DAT", "BUTTONS.DAT", "HELPMSG.DAT", "BRDS.DAT", "SPRITES.DAT"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    copy_ztxb_data(dir, {name});
    auto r = run_ztxb(dir);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.out.find(std::string(name) + " not found.\r\n"), std::string::npos) << r.out;
  }
}

// A bitmap larger than the screen whose size reaches past its file's end, or
// larger than its bytes could fill, and an effect longer than 16 bits hold or
// than its file, name the file and end with code 1; such sizes asked for
// gigabytes and the game ended saying it was out of memory.
TEST(ZtxbProgram, ADamagedSizeInAPictureOrSoundFileNamesTheFile) {
  auto u32 = [](const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
  };
  auto set_u32 = [](std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i));
  };
  const uint32_t kHuge = 0x7FFFFFF0;
  struct Case {
    const char* file;
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"BUTTONS.DAT", "a glyph of 16,384 x 16,384 with 2 GB of runs",
       [&](std::string& b) {
         size_t chunk = u32(b, u32(b, 4 * 32));
         set_u32(b, chunk, kHuge);
         set_u32(b, chunk + 4, 0x40004000);
       }},
      {"BUTTONS.DAT", "a glyph larger than its runs",
       [&](std::string& b) {
         size_t chunk = u32(b, u32(b, 4 * 32));
         set_u32(b, chunk + 4, 0x7FFF7FFF);  // 32,767 x 32,767 pixels from a few bytes
       }},
      {"HELPMSG.DAT", "a help picture of 16,384 x 16,384 with 2 GB of runs",
       [&](std::string& b) {
         set_u32(b, u32(b, 0), kHuge);
         set_u32(b, u32(b, 0) + 4, 0x40004000);
       }},
      {"MISC.DAT", "a digit strip of 16,384 x 16,384 with 2 GB of runs",
       [&](std::string& b) {
         set_u32(b, u32(b, 4 * 15), kHuge);
         set_u32(b, u32(b, 4 * 15) + 4, 0x40004000);
       }},
      {"SOUNDS.DAT", "an effect's length past 16 bits", [&](std::string& b) { set_u32(b, 2, 0x10000); }},
      {"SOUNDS.DAT", "the last effect one byte longer than the file",
       [&](std::string& b) {
         size_t at = 0;
         for (int k = 0; k < 6; ++k) at += 6 + u32(b, at + 2);
         set_u32(b, at + 2, u32(b, at + 2) + 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.what);
    TempDir dir;
    copy_ztxb_data(dir);
    std::string bytes = read_file(dir / c.file);
    c.damage(bytes);
    write_file(dir / c.file, bytes);
    auto r = run_ztxb(dir, quit_from_demo(dir));
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.out.find(std::string(c.file) + " is damaged.\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("out of available memory"), std::string::npos) << r.out;
  }
}

TEST(ZtxbProgram, TheTitleShowsInMode13hUntilAKey) {
  TempDir dir;
  copy_ztxb_data(dir);
  write_file(dir / "script.txt", "at 5.0 screenshot title.hash\nat 6.0 key Escape\nat 12.0 key Escape\n" + kAnswerYes);
  auto r = run_ztxb(dir, {"--script", dir / "script.txt", "--time-limit", "30"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // A golden pyramid turning before a striped sun, the name above it.
  expect_ztxb_golden(dir, "title");
  std::vector<std::string> trace = ztxb_lines(read_file(dir / "trace.txt"));
  EXPECT_TRUE(in_order(trace, {"open TITLE.DAT", "video mode 13", "key Escape", "open BRDS.DAT"}));
}

TEST(ZtxbProgram, TheTitleSongSoundsItsScoreInTimeAndAloud) {
  TempDir dir;
  copy_ztxb_data(dir);
  write_file(dir / "script.txt", "at 50.0 " + kQuitByClicks);
  auto r = run_ztxb(dir, {"--audio-out", dir / "out.wav", "--time-limit", "100", "--script", dir / "script.txt"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> trace = ztxb_lines(read_file(dir / "trace.txt"));
  std::vector<opl_test::KeyOn> heard = fm_key_ons(trace);
  ztxb_data::Score score = ztxb_data::title_score();
  std::vector<ztxb_data::ScoreNote> notes = ztxb_data::note_on_order(score);
  const int64_t divisor = int64_t(score.tempo / 1000) * 1194 / score.division;
  // The title lasts about 40 seconds, over two rounds of the song; what comes
  // after it is the fading and the song's second start.
  size_t n = 0;
  while (n < heard.size() && heard[n].time - heard[0].time < 38 * 1193182LL) ++n;
  ASSERT_GT(n, notes.size() * 2);
  for (size_t i = 0; i < n; ++i) {
    const ztxb_data::ScoreNote& want = notes[i % notes.size()];
    ASSERT_EQ(heard[i].voice, want.channel) << i;
    if (want.channel < 6) {
      EXPECT_NEAR(heard[i].hz / opl_test::midi_hz(want.note), 1.0, 0.003) << i;
    }
    // On the beat to within 10 ms of its round's first note: the chip's
    // writes of one step come one after another, and a new round programs
    // every voice before its first notes.
    const opl_test::KeyOn& round = heard[i - i % notes.size()];
    EXPECT_NEAR(double(heard[i].time - round.time), double(int64_t(want.start) * divisor), 11932.0) << i;
  }
  EXPECT_NEAR(double(heard[notes.size()].time - heard[0].time), double(int64_t(score.length) * divisor), 2 * 11932.0);
  std::string wav = read_file(dir / "out.wav");
  EXPECT_GT(wav_peak(wav, 1.0, 38.0), 4000);
}

TEST(ZtxbProgram, WithTheNoMusicSwitchTheFmChipIsNeverWritten) {
  TempDir dir;
  copy_ztxb_data(dir);
  write_file(dir / "script.txt", "at 50.0 " + kQuitByClicks);
  auto r = run_ztxb(dir, {"--audio-out", dir / "out.wav", "--time-limit", "100", "--script", dir / "script.txt", "-ns"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string trace = read_file(dir / "trace.txt");
  EXPECT_EQ(trace.find(" out 0388 "), std::string::npos);
  EXPECT_EQ(trace.find(" out 0389 "), std::string::npos);
  EXPECT_EQ(trace.find("ztxb music timer"), std::string::npos);
  // The title is silent; the demonstration after it has its effects.
  EXPECT_EQ(wav_peak(read_file(dir / "out.wav"), 0.0, 38.0), 0);
}

// From the title through the demonstration and the hidden step to the first
// puzzle, which a person solves: the selected piece placed with a right click,
// the next one chosen on its button and placed with Enter, then turned twice
// with Q until its edges match. The solved board leads to the second puzzle,
// the octahedron: its selected pyramid turned over with W (the X buttons'
// script) and back with A (the Z buttons'), placed with Enter, the other
// placed too and turned half round with Q. After this last puzzle the
// demonstration begins again on board 0.
const char* const kSolveScript =
    "at 3.0 key Escape\n"
    "at 6.0 keydown LeftCtrl\n"
    "after 0.05 keydown LeftAlt\n"
    "after 0.05 keydown n\n"
    "after 2 keyup n\n"
    "after 0.05 keyup LeftAlt\n"
    "after 0.05 keyup LeftCtrl\n"
    "at 30 screenshot play_start.hash\n"
    "at 31 mouse 160 60 right\n"
    "at 33 screenshot play_mid.hash\n"
    "at 34 mouse 258 181 left\n"
    "at 37 key Return\n"
    "at 39 key q\n"
    "at 41 key q\n"
    "at 41.5 screenshot play_solved.hash\n"
    "at 55 key Return\n"  // past the second puzzle's card
    "at 66 key w\n"
    "at 67.5 screenshot octahedron_over.hash\n"
    "at 69 key a\n"
    "at 71 screenshot octahedron_back.hash\n"
    "at 72 key Return\n"
    "at 75 key RightBracket\n"
    "at 77 key Return\n"
    "at 80 key q\n"
    "at 81.5 screenshot octahedron_solved.hash\n"
    "at 95 key Return\n"  // past the final screen
    "at 105 quit\n";

// The puzzles menu's start entry from the demonstration, and the level card
// of the level introduction that follows, by the switch on the command line:
// "-WARP" and a level of the game starts there; 0, a negative number, one past
// the last puzzle, no number and the switch in small letters start at level 1.
TEST(ZtxbProgram, TheWarpSwitchChoosesTheLevelTheStartEntryBegins) {
  struct Case {
    std::vector<std::string> args;
    int level;
  };
  const Case cases[] = {
      {{"-WARP2"}, 2}, {{}, 1},          {{"-WARP0"}, 1}, {{"-WARP-2"}, 1},
      {{"-WARP3"}, 1}, {{"-WARP"}, 1},   {{"-warp2"}, 1}, {{"-X", "-WARP2"}, 2},
  };
  static_assert(ztxb_data::kPuzzleCount == 3, "levels 1 and 2, and 3 one past the last");
  // The card's pixels that are not transparent, and how many of them the dump shows.
  auto card_pixels_shown = [](const std::string& dump, int level) {
    constexpr size_t kHeader = 24;
    ztxb_data::Bytes card = ztxb_data::level_card(level);
    int shown = 0, opaque = 0;
    if (dump.size() < kHeader + 64000) return -1;
    for (int y = 0; y < 132; ++y)
      for (int x = 0; x < 184; ++x) {
        uint8_t v = card[size_t(y) * 184 + size_t(x)];
        if (v == 0) continue;
        ++opaque;
        shown += uint8_t(dump[kHeader + size_t(y + 34) * 320 + size_t(x + 68)]) == v;
      }
    return shown == opaque ? 1 : 0;
  };
  auto run_case = [&](const Case& c) {
    TempDir dir;
    copy_ztxb_data(dir);
    std::string script = "at 3.0 key Escape\nat 6 key n\nat 6.5 key Return\nat 9 key n\nat 9.5 key Return\n";
    for (int t = 10; t <= 30; ++t) script += "at " + std::to_string(t) + " screenshot card" + std::to_string(t) + ".bin\n";
    script += "at 31 quit\n";
    write_file(dir / "warp.txt", script);
    std::vector<std::string> args = {"--headless", "--script", dir / "warp.txt", "--time-limit", "60", "--"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run_program("ztxb", args, dir.path());
    std::string seen;
    for (int t = 10; t <= 30; ++t) {
      std::string dump = read_file(dir / ("card" + std::to_string(t) + ".bin"));
      for (int level : {1, 2})
        if (card_pixels_shown(dump, level) == 1) seen += std::to_string(level);
    }
    return std::make_pair(r, seen);
  };
  for (const Case& c : cases) {
    auto [r, seen] = run_case(c);
    std::string args;
    for (const std::string& a : c.args) args += a + " ";
    EXPECT_EQ(r.exit_code, 0) << args << r.err;
    // The card of the level, for a while, and never another's.
    EXPECT_FALSE(seen.empty()) << args;
    EXPECT_EQ(seen.find_first_not_of(std::to_string(c.level)), std::string::npos) << args << "shows " << seen;
  }
}

TEST(ZtxbProgram, AScriptedGameSolvesTheFirstPuzzleWithClicksAndKeys) {
  TempDir dir;
  copy_ztxb_data(dir);
  write_file(dir / "script.txt", kSolveScript);
  auto r = run_ztxb(dir, {"--script", dir / "script.txt", "--time-limit", "120"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The pieces thrown off the board; the first in its slot, 50 percent; both
  // in place and matched, 100 percent. The octahedron's pyramid upside down,
  // then upright again; the octahedron whole.
  for (const char* shot : {"play_start", "play_mid", "play_solved", "octahedron_over", "octahedron_back",
                           "octahedron_solved"})
    expect_ztxb_golden(dir, shot);
  std::vector<std::string> trace = ztxb_lines(read_file(dir / "trace.txt"));
  // Board 0 for the demonstration, board 1 after the hidden step, board 2
  // once it is solved, and board 0 again only once that play has ended solved.
  EXPECT_TRUE(in_order(trace, {"open BRDS.DAT", "keydown n", "open BRDS.DAT", "at 41 key q", "open BRDS.DAT", "at 80 key q",
                               "open BRDS.DAT", "quit"}));
}

TEST(ZtxbProgram, AScriptedGameRunsTheSameTwice) {
  std::vector<std::string> runs;
  for (int i = 0; i < 2; ++i) {
    TempDir dir;
    copy_ztxb_data(dir);
    write_file(dir / "script.txt", kSolveScript);
    auto r = run_ztxb(dir, {"--script", dir / "script.txt", "--time-limit", "120", "--audio-out", dir / "out.wav"});
    std::string audio = read_file(dir / "out.wav");
    ASSERT_GT(audio.size(), 44u);
    runs.push_back(std::to_string(r.exit_code) + read_file(dir / "play_start.hash") + read_file(dir / "play_mid.hash") +
                   read_file(dir / "play_solved.hash") + read_file(dir / "octahedron_solved.hash") + audio);
  }
  // Screens and sound alike.
  EXPECT_TRUE(runs[0] == runs[1]);
}

// Nobody touches the controls for ten minutes: the recorded demonstration
// plays and starts again, and never solves its board (the overlay is still
// there in its last minute, between the pictures shown when it starts again:
// a solved board would have led to the first puzzle).
TEST(ZtxbProgram, TheDemonstrationPlaysTenMinutesWithoutEndingItsBoard) {
  TempDir dir;
  copy_ztxb_data(dir);
  std::string script;
  for (int t = 541; t < 600; t += 3) script += "at " + std::to_string(t) + " screenshot end" + std::to_string(t) + ".bin\n";
  write_file(dir / "watch.txt", script);
  auto r = run_program("ztxb", {"--headless", "--time-limit", "600", "--watchdog", "0", "--script", dir / "watch.txt"},
                       dir.path());
  ASSERT_EQ(r.exit_code, 124) << r.err;
  int shown = 0;
  for (int t = 541; t < 600; t += 3) {
    std::string dump = read_file(dir / ("end" + std::to_string(t) + ".bin"));
    constexpr size_t kHeader = 24;
    ASSERT_EQ(dump.size(), kHeader + 64000 + 16 + 768) << t;
    int overlay = 0;
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 160; ++x) {
        uint8_t v = uint8_t(dump[kHeader + size_t(y) * 320 + size_t(x)]);
        overlay += v >= 160 && v <= 163;
      }
    shown += overlay > 200;
  }
  EXPECT_GE(shown, 5) << "the overlay over the demonstration's board";
}

}  // namespace

namespace {

// From the title to a play of the first puzzle by the hidden step, by 30 s.
const std::string kToFirstPuzzle =
    "at 3.0 key Escape\n"
    "at 6.0 keydown LeftCtrl\n"
    "after 0.05 keydown LeftAlt\n"
    "after 0.05 keydown n\n"
    "after 2 keyup n\n"
    "after 0.05 keyup LeftAlt\n"
    "after 0.05 keyup LeftCtrl\n";

// The main menu's save row, slot `slot` of the dialog, a name typed and kept.
std::string save_into_slot(double at, const std::string& slot, const std::string& name) {
  char s[512];
  std::snprintf(s, sizeof s,
                "at %g key o\nat %g key s\nat %g key Return\nat %g key %s\nat %g key Return\nat %g type \"%s\"\n"
                "at %g key Return\n",
                at, at + 2, at + 3, at + 5, slot.c_str(), at + 6, at + 7, name.c_str(), at + 9);
  return s;
}

// The main menu's quit row, yes, and the four goodbye screens.
std::string quit_from_menu(double at) {
  char s[256];
  std::snprintf(s, sizeof s, "at %g key q\nat %g key Return\n", at, at + 1);
  return s + kAnswerYes;
}

// A half-solved first puzzle (its first piece placed with a right click),
// saved into slot 2 as "HALF 2" at 34 s; back on the board, Esc and yes.
const std::string kSaveHalfSolved = kToFirstPuzzle + "at 31 mouse 160 60 right\n" + save_into_slot(34, "2", "HALF 2") +
                                    "at 46 key Escape\nat 49 screenshot saved.hash\nat 50 key Escape\n" + kAnswerYes;

// Slot 2 loaded from the main menu of the first puzzle; the main menu asked
// for again before the loaded play's first second has passed, and the game
// saved into the same slot under the same name.
const std::string kLoadAndSaveAgain = kToFirstPuzzle +
                                      "at 31 key o\nat 33 key l\nat 34 key Return\nat 36 key 2\nat 37 key Return\n"
                                      "at 37.3 key o\n"  // waits while the music fades and the game loads
                                      "at 47 key s\nat 48 key Return\nat 50 key 2\nat 51 key Return\n"
                                      "at 52 type \"HALF 2\"\nat 54 key Return\n" +
                                      quit_from_menu(57);

std::string bytes_of(const TempDir& dir, const std::string& name) { return read_file(dir / name); }

// The first puzzle with its first piece placed by a right click, then that
// piece taken with the left button and dragged out of its slot to the right:
// the view shows it beside the slot and the panel 00 percent again.
TEST(ZtxbProgram, APlacedPieceDraggedWithTheMouseLeavesItsSlot) {
  TempDir dir;
  copy_ztxb_data(dir);
  write_file(dir / "drag.txt", kToFirstPuzzle +
                                   "at 31 mouse 160 60 right\nat 33 screenshot play_mid.hash\n"
                                   "at 33.5 mouse 160 75 left down\nat 34 mouse 175 75 none\nat 34.5 mouse 190 75 none\n"
                                   "at 35 mouse 190 75 left up\nat 36 screenshot dragged.hash\nat 37 key Escape\n" +
                                   kAnswerYes);
  auto r = run_ztxb(dir, {"--script", dir / "drag.txt", "--time-limit", "80"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  expect_ztxb_golden(dir, "play_mid");
  expect_ztxb_golden(dir, "dragged");
  EXPECT_NE(read_file(dir / "play_mid.hash"), read_file(dir / "dragged.hash"));
}

TEST(ZtxbProgram, AGameSavedIntoASlotLoadsAfterARestartAndSavesAgainToTheSameBytes) {
  TempDir dir;
  copy_ztxb_data(dir);
  write_file(dir / "save.txt", kSaveHalfSolved);
  auto r = run_ztxb(dir, {"--script", dir / "save.txt", "--time-limit", "120"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string first = bytes_of(dir, "SAVE2.ZTX");
  ASSERT_GT(first.size(), 100u);
  EXPECT_EQ(int16_t(uint8_t(first[0]) | (uint8_t(first[1]) << 8)), 1);  // the first puzzle
  std::string names = bytes_of(dir, "SAVENAME.ZTX");
  ASSERT_EQ(names.size(), 400u);
  EXPECT_EQ(names.substr(80, 80), "HALF 2" + std::string(73, '\0') + "\1");
  EXPECT_EQ(names.substr(0, 80), std::string(80, '\0'));
  EXPECT_EQ(names.substr(160), std::string(240, '\0'));
  // Back on the board after the save, the panel shows 50 percent.
  expect_ztxb_golden(dir, "saved");
  std::vector<std::string> trace = ztxb_lines(read_file(dir / "trace.txt"));
  // The names and the game written and committed, then the record that makes
  // them one save, and only then both put in place.
  EXPECT_TRUE(in_order(trace, {"create SAVENAME.$TX", "commit", "create SAVE2.$TX", "commit", "create SAVENAME.!TX",
                               "commit", "rename SAVENAME.$TX SAVENAME.ZTX", "rename SAVE2.$TX SAVE2.ZTX",
                               "delete SAVENAME.!TX", "dos terminate 0"}));

  write_file(dir / "load.txt", kLoadAndSaveAgain);
  r = run_ztxb(dir, {"--script", dir / "load.txt", "--time-limit", "120"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  trace = ztxb_lines(read_file(dir / "trace.txt"));
  // The slot's game loaded (its board read), then saved again.
  EXPECT_TRUE(in_order(trace, {"open SAVE2.ZTX", "key Return", "open SAVE2.ZTX", "open BRDS.DAT", "create SAVE2.$TX",
                               "rename SAVE2.$TX SAVE2.ZTX"}));
  EXPECT_TRUE(bytes_of(dir, "SAVE2.ZTX") == first);
  EXPECT_EQ(bytes_of(dir, "SAVENAME.ZTX"), names);
  for (const char* left : {"SAVE2.$TX", "SAVE2.~TX", "SAVENAME.$TX", "SAVENAME.~TX"}) EXPECT_FALSE(fs::exists(dir / left)) << left;
}

// The game's folder on a read-only drive: the save cannot be written, the
// message shows in the game's glyphs, and the game goes on to a normal end.
TEST(ZtxbProgram, ASaveIntoAReadOnlyFolderShowsTheMessageAndTheGameGoesOn) {
  TempDir dir;
  copy_ztxb_data(dir);
  write_file(dir / "save.txt", kToFirstPuzzle + "at 31 mouse 160 60 right\n" + save_into_slot(34, "1", "LOST") +
                                   "at 44 screenshot refused.hash\nat 50 key Escape\nat 53 screenshot board.hash\n" +
                                   "at 54 key Escape\n" + kAnswerYes);
  std::string script = dir / "save.txt";
  auto r = run_program("ztxb", {"--headless", "--trace", "trace.txt", "--drive", "D=" + dir.path() + ":ro", "--cwd", "D:\\",
                                "--script", script, "--time-limit", "120"},
                       dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("Save file invalid!"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "SAVE1.ZTX"));
  EXPECT_FALSE(fs::exists(dir / "SAVENAME.ZTX"));
  // "SAVE FILE INVALID" over the save dialog; then the board, as it was.
  expect_ztxb_golden(dir, "refused");
  expect_ztxb_golden(dir, "board");
  std::vector<std::string> trace = ztxb_lines(read_file(dir / "trace.txt"));
  EXPECT_TRUE(in_order(trace, {"SAVE1.$TX", "at 50 key Escape", "at 54 key Escape", "dos terminate 0"}));
}

// The sample data in `dir` with an older save in slot 2, "OLD" (the first
// puzzle as it starts), and the scripts of the tests that save over it:
// new.txt saves the puzzle with its first piece placed into slot 2 as "NEW",
// read.txt reads the slots again through the load dialog (which reads the
// names and checks the slots' files).
void save_old_game(const TempDir& dir, std::string& old_save, std::string& old_names) {
  copy_ztxb_data(dir);
  write_file(dir / "old.txt", kToFirstPuzzle + save_into_slot(34, "2", "OLD") + "at 46 quit\n");
  auto r = run_ztxb(dir, {"--script", dir / "old.txt", "--time-limit", "120"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  old_save = bytes_of(dir, "SAVE2.ZTX");
  old_names = bytes_of(dir, "SAVENAME.ZTX");
  ASSERT_GT(old_save.size(), 100u);
  write_file(dir / "new.txt", kToFirstPuzzle + "at 31 mouse 160 60 right\n" + save_into_slot(34, "2", "NEW") + "at 46 quit\n");
  write_file(dir / "read.txt", kToFirstPuzzle + "at 31 key o\nat 33 key l\nat 34 key Return\nat 36 quit\n");
}

// The game's folder of save_old_game for runs copied from it: nothing in it
// but the data, the old save and the scripts.
void home_of_old_game(const TempDir& home, std::string& old_save, std::string& old_names) {
  ASSERT_NO_FATAL_FAILURE(save_old_game(home, old_save, old_names));
  fs::remove(home / "trace.txt");
  fs::remove(home / "end.txt");
}

// A save's temporary files: the new files, the old ones kept, the record
// that makes the two one save.
bool save_temporary(const std::string& name) {
  return name.ends_with("$TX") || name.ends_with("~TX") || name.ends_with("!TX");
}

// A link out of the drive (which DOS does not see) in the place of slot 1's
// file, in DOS's case or another: the save shows the message as a refused
// one does and the game goes on; the link stays the same link, what it leads
// to untouched, with no second entry of its name and nothing of the save
// beside it.
TEST(ZtxbProgram, ASaveOverALinkOutOfTheDriveShowsTheMessageAndLeavesTheLink) {
  for (const char* name : {"SAVE1.ZTX", "save1.ztx"}) {
    SCOPED_TRACE(name);
    TempDir dir, elsewhere;
    copy_ztxb_data(dir);
    const std::string target = elsewhere / "mine.ztx";
    write_file(target, "the user's own");
    fs::create_symlink(target, dir / name);
    write_file(dir / "save.txt", kToFirstPuzzle + "at 31 mouse 160 60 right\n" + save_into_slot(34, "1", "LOST") +
                                     "at 44 screenshot refused.hash\nat 50 key Escape\nat 53 screenshot board.hash\n" +
                                     "at 54 key Escape\n" + kAnswerYes);
    auto r = run_ztxb(dir, {"--script", dir / "save.txt", "--time-limit", "120"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    expect_ztxb_golden(dir, "refused");
    expect_ztxb_golden(dir, "board");
    EXPECT_TRUE(fs::is_symlink(dir / name));
    EXPECT_EQ(fs::read_symlink(dir / name), target);
    EXPECT_EQ(read_file(target), "the user's own");
    for (const std::string& left : names_in_capitals(dir.path()))
      EXPECT_TRUE(!save_temporary(left) && left != "SAVENAME.ZTX") << left << " left";
    int named = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) named += strcasecmp(e.path().filename().c_str(), name) == 0;
    EXPECT_EQ(named, 1) << "a second entry of its name";
  }
}

// The power fails before each file call of a save over an older one in
// turn; the game read again afterwards finds the old save under its old name
// or the new one under its new name, whole, and nothing left beside them.
TEST(ZtxbProgram, ASaveCutAtAnyFileCallLeavesTheOldSaveWhole) {
  TempDir dir;
  std::string old_save, old_names;
  ASSERT_NO_FATAL_FAILURE(save_old_game(dir, old_save, old_names));
  ProgramResult r;
  std::set<std::string> seen;
  std::string new_save;
  int cut = 1;
  for (;; ++cut) {
    ASSERT_LT(cut, 40);
    write_file(dir / "SAVE2.ZTX", old_save);
    write_file(dir / "SAVENAME.ZTX", old_names);
    r = run_ztxb(dir, {"--script", dir / "new.txt", "--time-limit", "120", "--power-cut", std::to_string(cut)});
    bool finished = r.exit_code == 0;
    if (!finished) {
      ASSERT_EQ(r.exit_code, 137) << "cut " << cut << ": " << r.err;
    }
    auto again = run_ztxb(dir, {"--script", dir / "read.txt", "--time-limit", "120"});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    std::string now = bytes_of(dir, "SAVE2.ZTX");
    if (finished) new_save = now;
    bool is_old = now == old_save;
    EXPECT_TRUE(is_old || now.size() == old_save.size()) << "cut " << cut << ": " << now.size() << " bytes";
    seen.insert(is_old ? "old" : "new");
    for (const char* left : {"SAVE2.$TX", "SAVE2.~TX", "SAVENAME.$TX", "SAVENAME.~TX", "SAVENAME.!TX"})
      EXPECT_FALSE(fs::exists(dir / left)) << "cut " << cut << ": " << left;
    std::string names = bytes_of(dir, "SAVENAME.ZTX");
    ASSERT_EQ(names.size(), 400u) << "cut " << cut;
    // The slot is listed under the name it was saved with.
    EXPECT_EQ(std::string(names.c_str() + 80), is_old ? "OLD" : "NEW") << "cut " << cut;
    if (finished) break;
  }
  EXPECT_GT(cut, 10);
  EXPECT_NE(new_save, old_save);
  EXPECT_EQ(seen, (std::set<std::string>{"old", "new"}));
}

// Real kills: ztxb saving into slot 2 over an older save under another name
// dies by SIGKILL just before one of its file calls, each call in turn, so
// that every moment between two steps of the save is met. Started again (its
// start-up settles what a kill left), the game finds the old game under the
// old name or the new game under the new name, and no temporary file beside
// them.
TEST(ZtxbProgram, AKillAtAnyMomentOfASaveLeavesTheOldSaveOrTheNewWhole) {
  TempDir home;
  std::string old_save, old_names;
  ASSERT_NO_FATAL_FAILURE(home_of_old_game(home, old_save, old_names));
  std::string new_save, new_names;
  {
    TempDir at;
    fs::copy(home.path(), at.path(), fs::copy_options::recursive);
    ProgramResult whole = run_program("ztxb", {"--headless", "--script", at / "new.txt"}, at.path());
    ASSERT_EQ(whole.exit_code, 0) << whole.err;
    new_save = bytes_of(at, "SAVE2.ZTX");
    new_names = bytes_of(at, "SAVENAME.ZTX");
    ASSERT_NE(new_save, old_save);
    ASSERT_EQ(std::string(new_names.c_str() + 80), "NEW");
  }

  struct Outcome {
    bool killed = false;
    ProgramResult run, again;
    std::string save, names;
    std::set<std::string> files;
  };
  auto kill_at = [&](int call) {
    TempDir at;
    fs::copy(home.path(), at.path(), fs::copy_options::recursive);
    Outcome o;
    o.run = run_program("ztxb", {"--headless", "--script", at / "new.txt", "--kill-at", std::to_string(call)}, at.path());
    o.killed = o.run.killed;
    o.again = run_ztxb(at, {"--script", at / "read.txt", "--time-limit", "120"});
    o.save = bytes_of(at, "SAVE2.ZTX");
    o.names = bytes_of(at, "SAVENAME.ZTX");
    o.files = names_in_capitals(at.path());
    return o;
  };
  constexpr int kAtOnce = 4, kMostCalls = 60;
  std::map<std::string, int> outcomes;
  int killed = 0;
  bool finished = false;
  for (int first = 1; !finished; first += kAtOnce) {
    ASSERT_LT(first, kMostCalls) << "a save of so many file calls";
    std::vector<std::future<Outcome>> runs;
    for (int k = first; k < first + kAtOnce; ++k) runs.push_back(std::async(std::launch::async, kill_at, k));
    for (int k = first; k < first + kAtOnce; ++k) {
      Outcome o = runs[size_t(k - first)].get();
      if (!o.killed) {
        // Past the save's last call the game runs to its end.
        EXPECT_EQ(o.run.exit_code, 0) << "call " << k << ": " << o.run.err;
        finished = true;
      }
      EXPECT_FALSE(finished && o.killed) << "call " << k << " killed after a run that no kill reached";
      EXPECT_EQ(o.again.exit_code, 0) << "call " << k << ": " << o.again.err;
      bool is_old = o.save == old_save && o.names == old_names;
      bool is_new = o.save == new_save && o.names == new_names;
      EXPECT_TRUE(is_old || is_new) << "call " << k << ": the game " << (o.save == old_save ? "old" : o.save == new_save ? "new" : "neither")
                                    << ", the slot named \"" << std::string(o.names.size() == 400 ? o.names.c_str() + 80 : "?") << "\"";
      for (const std::string& name : o.files) EXPECT_FALSE(save_temporary(name)) << "call " << k << " left " << name;
      if (o.killed) {
        ++killed;
        ++outcomes[is_new ? "new" : "old"];
      }
    }
  }
  // The save is many calls: the old game holds until its commit, the new one after.
  EXPECT_GE(killed, 12);
  EXPECT_GE(outcomes["old"], 1);
  EXPECT_GE(outcomes["new"], 1);
}

// A save into slot 2 over an older one, cut by a power failure before each
// file call in turn; of each cut that leaves its commit record whole, the
// names file or the slot's game then replaced by a folder or a named pipe,
// whatever stood there, before the game starts again and reads its slots
// (never waiting on the pipe); then that taken away (the file deleted)
// before two more starts. While it stands the other file is never new beside
// an old one: it goes back to its old content while every old content is at
// hand (or while the blocked file still waited for its new content), and the
// blocked file's old copy stays. Once it is gone the save settles as it does
// for a deleted file: old or new whole, or the deleted file away beside a
// new other, and no temporary file left.
TEST(ZtxbProgram, AFolderInASaveFilesPlaceAfterTheCommitNeverMixesTheSaveNorLosesAnOldCopy) {
  TempDir home;
  std::string old_save, old_names;
  ASSERT_NO_FATAL_FAILURE(home_of_old_game(home, old_save, old_names));
  // The save's files as a cut left them: host name, and bytes or "<folder>".
  using SaveFiles = std::map<std::string, std::string>;
  auto save_files_in = [](const TempDir& at) {
    SaveFiles out;
    for (const auto& e : fs::directory_iterator(at.path())) {
      std::string name = e.path().filename().string();
      if (strncasecmp(name.c_str(), "SAVE", 4) == 0) out[name] = e.is_directory() ? "<folder>" : read_file(e.path());
    }
    return out;
  };
  // The game's folder with the save's files as given.
  auto game_with = [&](const TempDir& at, const SaveFiles& files) {
    fs::copy(home.path(), at.path(), fs::copy_options::recursive);
    for (const auto& [name, data] : save_files_in(at)) fs::remove(at / name);
    for (const auto& [name, data] : files) write_file(at / name, data);
  };
  struct Cut {
    ProgramResult run;
    SaveFiles left;
  };
  auto cut_at = [&](int call) {
    TempDir at;
    fs::copy(home.path(), at.path(), fs::copy_options::recursive);
    Cut c;
    c.run = run_ztxb(at, {"--script", at / "new.txt", "--time-limit", "120", "--power-cut", std::to_string(call)});
    c.left = save_files_in(at);
    return c;
  };
  constexpr int kAtOnce = 4;
  std::vector<Cut> cuts;
  for (int first = 1; cuts.empty() || cuts.back().run.exit_code != 0; first += kAtOnce) {
    ASSERT_LT(first, 60) << "a save of so many file calls";
    std::vector<std::future<Cut>> runs;
    for (int k = first; k < first + kAtOnce; ++k) runs.push_back(std::async(std::launch::async, cut_at, k));
    for (auto& r : runs) {
      Cut c = r.get();
      if (!cuts.empty() && cuts.back().run.exit_code == 0) continue;
      if (c.run.exit_code != 0) {
        ASSERT_EQ(c.run.exit_code, 137) << "cut " << cuts.size() + 1 << ": " << c.run.err;
      }
      cuts.push_back(c);
    }
  }
  const std::string new_save = cuts.back().left["SAVE2.ZTX"], new_names = cuts.back().left["SAVENAME.ZTX"];
  ASSERT_NE(new_save, old_save);
  ASSERT_EQ(std::string(new_names.c_str() + 80), "NEW");

  struct Case {
    std::string why, member, other, old_copy;
    bool content_new, goes_back;
    SaveFiles left;
    bool pipe = false;  // else a folder
  };
  std::vector<Case> cases;
  for (size_t i = 0; i < cuts.size(); ++i) {
    const SaveFiles& left = cuts[i].left;
    auto has = [&](const char* name) { return left.count(name) > 0; };
    if (!has("SAVENAME.!TX") || !left.at("SAVENAME.!TX").ends_with("*\n")) continue;
    const bool fresh_waits = has("SAVENAME.$TX") || has("SAVE2.$TX");
    const bool every_old = has("SAVENAME.~TX") && has("SAVE2.~TX");
    for (const std::string member : {"SAVENAME.ZTX", "SAVE2.ZTX"}) {
      const std::string stem = member.substr(0, member.size() - 3);
      Case k{"cut " + std::to_string(i + 1) + ", " + member + " a folder", member,
             member == "SAVE2.ZTX" ? "SAVENAME.ZTX" : "SAVE2.ZTX", stem + "~TX", !has((stem + "$TX").c_str()), false,
             left};
      k.goes_back = k.content_new && (fresh_waits || every_old);
      cases.push_back(k);
      k.why = "cut " + std::to_string(i + 1) + ", " + member + " a named pipe";
      k.pipe = true;
      cases.push_back(k);
    }
  }
  ASSERT_GT(cases.size(), 16u) << "cuts between the commit and the record's deletion";

  // What each start found: the names file and the game ("old", "new", "<folder>", "<pipe>", "<missing>", or
  // neither).
  struct Found {
    std::string blocked, other, old_copy, errors;
    std::set<std::string> temporary;
  };
  struct Outcome {
    Found with_folder, gone[2];
  };
  auto age = [&](const TempDir& at, const std::string& name) {
    if (fs::is_directory(at / name)) return std::string("<folder>");
    if (fs::is_fifo(at / name)) return std::string("<pipe>");
    if (!fs::exists(at / name)) return std::string("<missing>");
    std::string now = bytes_of(at, name);
    const bool names = name == "SAVENAME.ZTX";
    if (now == (names ? old_names : old_save)) return std::string("old");
    if (now == (names ? new_names : new_save)) return std::string("new");
    return std::string("neither");
  };
  auto play = [&](const Case& k) {
    TempDir at;
    SaveFiles left = k.left;
    left.erase(k.member);
    game_with(at, left);
    if (k.pipe) mkfifo((at / k.member).c_str(), 0666);
    else fs::create_directory(at / k.member);
    Outcome o;
    auto start = [&](Found& f) {
      ProgramResult r = run_ztxb(at, {"--script", at / "read.txt", "--time-limit", "120"});
      if (r.exit_code != 0) f.errors = "exit " + std::to_string(r.exit_code) + ": " + r.err;
      f.blocked = age(at, k.member);
      f.other = age(at, k.other);
      f.old_copy = fs::exists(at / k.old_copy) ? bytes_of(at, k.old_copy) : "<missing>";
      for (const std::string& name : names_in_capitals(at.path()))
        if (save_temporary(name)) f.temporary.insert(name);
    };
    start(o.with_folder);
    fs::remove(at / k.member);
    for (Found& f : o.gone) start(f);
    return o;
  };
  std::set<std::string> outcomes;
  for (size_t first = 0; first < cases.size(); first += kAtOnce) {
    std::vector<std::future<Outcome>> runs;
    for (size_t i = first; i < std::min(cases.size(), first + kAtOnce); ++i)
      runs.push_back(std::async(std::launch::async, play, cases[i]));
    for (size_t i = first; i < std::min(cases.size(), first + kAtOnce); ++i) {
      const Case& k = cases[i];
      Outcome o = runs[i - first].get();
      const Found& f = o.with_folder;
      EXPECT_EQ(f.errors, "") << k.why;
      EXPECT_EQ(f.blocked, k.pipe ? "<pipe>" : "<folder>") << k.why;
      const bool other_old = !k.content_new || k.goes_back;
      EXPECT_EQ(f.other, other_old ? "old" : "new") << k.why << ": the other file";
      outcomes.insert(other_old ? "old beside the folder" : "new beside the folder");
      if (k.left.count(k.old_copy)) {
        EXPECT_TRUE(f.old_copy == k.left.at(k.old_copy)) << k.why << ": its old copy";
      }
      for (int n = 0; n < 2; ++n) {
        const Found& g = o.gone[n];
        const std::string when = k.why + ", the folder gone" + (n ? ", the start after" : "");
        EXPECT_EQ(g.errors, "") << when;
        const std::string want_blocked = !k.content_new ? "new" : k.goes_back ? "old" : "<missing>";
        const std::string want_other = k.goes_back ? "old" : "new";
        EXPECT_EQ(g.blocked + ", " + g.other, want_blocked + ", " + want_other) << when << ": " << k.member << ", "
                                                                              << k.other;
        EXPECT_TRUE(g.temporary.empty()) << when << " left " << *g.temporary.begin();
      }
    }
  }
  EXPECT_EQ(outcomes, (std::set<std::string>{"old beside the folder", "new beside the folder"}));
}

}  // namespace

namespace {

// The preview of the upper boards from a game whose folder is read-only: the
// game waits in C:\TMP$$$.ZTX instead, comes back after both boards, and the
// file goes at quit.
TEST(ZtxbProgram, APreviewFromAReadOnlyFolderKeepsTheGameOnDriveC) {
  TempDir dir, drive_c;
  copy_ztxb_data(dir);
  write_file(dir / "preview.txt", kToFirstPuzzle +
                                      "at 31 key o\nat 33 key n\nat 34 key Return\nat 36 key u\nat 37 key Return\n"
                                      // each board's music fades out before the next is shown
                                      "at 41 key Return\nat 52 key Return\nat 62 key Escape\nat 65 key Escape\n"
                                      "at 68 key Escape\n" + kAnswerYes);
  std::string script = dir / "preview.txt";
  auto r = run_program("ztxb", {"--headless", "--trace", "trace.txt", "--drive", "D=" + dir.path() + ":ro", "--drive",
                                "C=" + drive_c.path(), "--cwd", "D:\\", "--script", script, "--time-limit", "120"},
                       dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> trace = ztxb_lines(read_file(dir / "trace.txt"));
  EXPECT_TRUE(in_order(trace, {"create TMP$$$.$TX -> error", "create C:\\TMP$$$.$TX", "rename C:\\TMP$$$.$TX C:\\TMP$$$.ZTX",
                               "open BRDS.DAT", "open BRDS.DAT", "open C:\\TMP$$$.ZTX", "at 68 key Escape",
                               "dos terminate 0"}));
  EXPECT_FALSE(fs::exists(fs::path(drive_c.path()) / "TMP$$$.ZTX"));
}

// Started from a shell, ztxb's closing screen, which it writes straight into
// text memory and then moves the cursor below with line feeds, reaches the
// terminal as its lines of text instead of those line feeds.
TEST(ZtxbProgram, OnATerminalTheClosingScreenShowsInPlaceOfTheLineFeedsPrintedUnderIt) {
  TempDir dir;
  copy_ztxb_data(dir);
  std::vector<std::string> args = {"--headless", "--dump-screen", dir / "end.txt"};
  for (const std::string& a : quit_from_demo(dir)) args.push_back(a);
  auto r = run_program_on_terminal("ztxb", args, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> shown = ztxb_lines(r.out);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(trim(shown.front()), ztxb_data::exit_text_first_line());
  EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                          [](const std::string& l) { return trim(l) == "Thank you for playing."; }),
            1);
  EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](const std::string& l) { return trim(l).empty(); }), 0)
      << r.out;
}

}  // namespace
