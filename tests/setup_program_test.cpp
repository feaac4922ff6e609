// setup end to end: the program on the headless PC in its sample game folder,
// driven by input scripts, checked by its screen dumps, what it printed and
// the files it left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <strings.h>
#include <sys/stat.h>

#include "tests/support/golden.h"
#include "tests/support/program_runner.h"
#include "tools/formats/lid_writer.h"
#include "tools/setup/setup_texts.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// A text-mode screen from a .bin dump: characters (code page 437), attributes, cursor.
struct TextScreen {
  std::vector<uint8_t> chars, attrs;
  int cursor_x = -1, cursor_y = -1;
  bool ok = false;

  explicit TextScreen(const std::string& bin) {
    if (bin.size() < 24 + 4000 || bin.compare(0, 8, "PCVIDEO1") != 0 || bin[10] != 0) return;
    auto u16 = [&](size_t at) { return int(uint8_t(bin[at]) | (uint8_t(bin[at + 1]) << 8)); };
    if (u16(12) != 80 || u16(14) != 25) return;
    cursor_x = u16(16) == 0xFFFF ? -1 : u16(16);
    cursor_y = u16(18) == 0xFFFF ? -1 : u16(18);
    for (int i = 0; i < 2000; ++i) {
      chars.push_back(uint8_t(bin[24 + 2 * i]));
      attrs.push_back(uint8_t(bin[25 + 2 * i]));
    }
    ok = true;
  }
  // Row y in code page 437 bytes.
  std::string row(int y) const { return std::string(chars.begin() + y * 80, chars.begin() + y * 80 + 80); }
  uint8_t attr(int x, int y) const { return attrs[size_t(y * 80 + x)]; }
  int count_attr(int y, uint8_t a) const {
    int n = 0;
    for (int x = 0; x < 80; ++x) n += attr(x, y) == a;
    return n;
  }
};

std::string cp437(const std::string& utf8) { return tools::to_cp437(utf8); }
// Our text of a slot, as the screen shows it.
std::string text(int language, int slot) { return cp437(tools::setup_text(language, slot)); }

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  size_t a = 0;
  for (size_t b; (b = s.find('\n', a)) != std::string::npos; a = b + 1) out.push_back(s.substr(a, b - a));
  return out;
}

// Compares a text dump with the committed one.
void expect_golden(const std::string& name, const std::string& got) {
  testing_support::expect_golden(got, "setup", name);
}

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

class SetupProgram : public ::testing::Test {
 protected:
  TempDir game;

  void SetUp() override {
    std::string data = sample_dir("setup");
    for (const char* name : {"SETUP.LID", "VANTLE.EXE"}) {
      std::string from = data + "/" + name;
      ASSERT_TRUE(fs::exists(from)) << from << " (build the sample data)";
      fs::copy_file(from, game / name);
    }
  }

  ProgramResult run(const std::string& script, std::vector<std::string> options = {}) {
    write_file(game / "script.txt", script);
    std::vector<std::string> args = {"--headless", "--script", game / "script.txt", "--dump-screen",
                                     game / "end.txt", "--time-limit", "600", "--sound", "none"};
    args.insert(args.end(), options.begin(), options.end());
    return run_program("setup", args, game.path());
  }
  TextScreen shot(const std::string& name) { return TextScreen(read_file(game / name)); }
  std::string file(const std::string& name) {
    std::string p = find_file_nocase(game.path(), name);
    return p.empty() ? "<missing>" : read_file(p);
  }
  bool has(const std::string& name) { return !find_file_nocase(game.path(), name).empty(); }

  // In English to the settings summary, its picture as summary.bin, and out
  // without saving.
  static constexpr char kSummaryScript[] =
      "wait-text \"Deutsch\" 10\nkey Return\nwait-text \"Main menu\" 20\n"
      "key Down\nkey Down\nkey Down\nkey Down\nkey Return\n"
      "wait-text \"Settings\" 10\nscreenshot summary.bin\nkey Return\n"
      "wait-text \"Main menu\" 10\nkey Down\nkey Down\nkey Return\nwait-text \"Leave setup? (Y/N)\" 10\ntype \"y\"\n";

  // param.cfg as setup writes it, with keyboard control and no sound card.
  static std::string param_record(uint8_t control_mode = 1) {
    std::string r(572, '\0');
    r[0] = 1;
    r[1] = char(control_mode);
    const char keys[] = {0x48, 0x50, 0x4B, 0x4D, 0x38, 0x1D};
    for (int i = 0; i < 6; ++i) r[size_t(2 + i)] = keys[i];
    for (int i = 0x08; i < 0x18; ++i) r[size_t(i)] = '\xFF';
    r[0x18] = 77;
    for (int i = 0x1C; i < 0x34; ++i) r[size_t(i)] = '\xFF';
    r[0x34] = 127, r[0x38] = 80, r[0x3C] = 1, r[0x40] = 1;
    r[0x48] = 1;
    r[0x4C] = 0x2A;
    return r;
  }
};

// A walk in French: the language menu, the main menu in French from
// SETUP.LID, the quit question and the final screen, each as committed.
TEST_F(SetupProgram, FrenchFromTheLanguageMenuToTheQuitQuestionAndTheEnd) {
  ProgramResult r = run(
      "wait-text \"Deutsch\" 10\n"
      "screenshot lang.txt\n"
      "screenshot lang.bin\n"
      "key Down\n"
      "key Return\n"
      "wait-text \"Menu principal\" 20\n"
      "screenshot main.bin\n"
      "key Up\n"
      "key Return\n"
      "wait-text \"Quitter ? (O/N)\" 10\n"
      "screenshot quit.bin\n"
      "type \"o\"\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;

  expect_golden("language_menu.txt", read_file(game / "lang.txt"));
  TextScreen lang = shot("lang.bin");
  ASSERT_TRUE(lang.ok);
  EXPECT_EQ(lang.row(11).substr(34, 12), "\xBA English  \xBA");
  EXPECT_EQ(lang.row(12).substr(36, 8), "Fran\x87" "ais");
  for (int x = 35; x <= 44; ++x) EXPECT_EQ(lang.attr(x, 11), 0x70) << x;  // English, highlighted
  EXPECT_EQ(lang.attr(36, 12), 0x17);
  EXPECT_EQ(lang.attr(5, 5), 0x17);
  EXPECT_EQ(lang.cursor_x, -1);  // hidden

  TextScreen main = shot("main.bin");
  ASSERT_TRUE(main.ok);
  EXPECT_NE(main.row(0).find(text(2, 171)), std::string::npos);
  EXPECT_NE(main.row(8).find(" " + text(2, 183) + " "), std::string::npos);
  const int items[7] = {173, 174, 175, 177, 178, 179, 180};
  for (int i = 0; i < 7; ++i) EXPECT_NE(main.row(9 + i).find(text(2, items[i])), std::string::npos) << i;
  EXPECT_EQ(main.row(16).find('\xC8'), main.row(8).find('\xC9'));  // rows 8 to 16
  EXPECT_GT(main.count_attr(9, 0x70), 20);  // item 0 highlighted
  EXPECT_EQ(main.count_attr(10, 0x70), 0);
  EXPECT_NE(main.row(21).find(" " + text(2, 12) + " "), std::string::npos);  // the help window
  EXPECT_NE(main.row(22).find(text(2, 181)), std::string::npos);
  EXPECT_EQ(main.row(21).substr(0, 2), "\xB2\xC9");
  EXPECT_EQ(main.row(24).substr(78, 2), "\xBC\xB2");

  TextScreen quit = shot("quit.bin");
  ASSERT_TRUE(quit.ok);
  EXPECT_EQ(quit.row(10).substr(15, 2), "\xC9\xCD");
  EXPECT_EQ(quit.row(14).substr(64, 2), "\xBC\xB2");
  EXPECT_EQ(quit.row(12).substr(17, text(2, 130).size()), text(2, 130));
  EXPECT_EQ(quit.cursor_x, 17 + int(text(2, 130).size()));  // shown, just after the question
  EXPECT_EQ(quit.cursor_y, 12);

  std::vector<std::string> end = lines(read_file(game / "end.txt"));
  ASSERT_EQ(end.size(), 25u);
  EXPECT_EQ(end[0], "Configuration terminée.");
  EXPECT_FALSE(has("temp.cfg"));
  EXPECT_FALSE(has("param.cfg"));  // leaving without saving writes nothing
  EXPECT_FALSE(has("sdrive.cfg"));
}

TEST_F(SetupProgram, EscInTheLanguageMenuEndsInTextMode) {
  ProgramResult r = run("wait-text \"Deutsch\" 10\nkey Escape\n", {"--dump-screen", game / "end.bin"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  TextScreen end = shot("end.bin");
  ASSERT_TRUE(end.ok);
  for (int y = 0; y < 25; ++y) EXPECT_EQ(end.row(y), std::string(80, ' ')) << y;
  EXPECT_EQ(end.attr(0, 0), 0x07);
  EXPECT_NE(end.cursor_x, -1);
}

TEST_F(SetupProgram, WithoutSetupLidARedBoxSaysSoAndAKeyEnds) {
  fs::remove(game / "SETUP.LID");
  ProgramResult r = run(
      "wait-text \"Deutsch\" 10\n"
      "key Return\n"
      "wait-text \"Cannot find SETUP.LID\" 10\n"
      "screenshot box.txt\n"
      "screenshot box.bin\n"
      "key Space\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  expect_golden("no_setup_lid.txt", read_file(game / "box.txt"));
  TextScreen box = shot("box.bin");
  ASSERT_TRUE(box.ok);
  for (int y = 10; y <= 14; ++y) EXPECT_EQ(box.count_attr(y, 0x47), 80) << y;
  EXPECT_EQ(box.attr(0, 9), 0x17);
  EXPECT_EQ(lines(read_file(game / "end.txt"))[0], "");
}

// Damaged or incomplete SETUP.LID files and a game folder setup cannot use:
// each ends with the failure the program names and exit code 0.
TEST_F(SetupProgram, DamagedLibrariesAndAMissingGameEndWithTheirMessages) {
  struct Case {
    const char* what;
    std::vector<std::string> omit;
    bool lower_case = false;
    int64_t header_offset = -1;
    std::string truncate;
    bool no_game_exe = false;
    const char* screen;  // shown before the key that ends it (or "")
    const char* printed;  // on the console at the end
    std::string english = "";  // in place of our SETUP.EN
  } cases[] = {
      {"names in lower case", {}, true, -1, "", false, "Cannot load language file", ""},
      {"header offset 8000h", {}, false, 0x8000, "", false, "Cannot find SETUP.LID", ""},
      {"English texts cut short", {}, false, -1, "SETUP.EN", false, "",
       "Error: Error reading from library\r\nProgram ended.\r\n"},
      {"cut short before the error texts", {}, false, -1, "SETUP.EN", false, "",
       "Error reading from library\r\n", "Instr_1\"one\"\nInstr_2\"two\"\n"},
      {"no end line: runs on to the end of the file", {}, false, -1, "", false, "", "Error reading from library\r\n",
       "Instr_1\"one\"\nInstr_2\"two\"\n"},
      {"no key names", {"KEYBOARD.EN"}, false, -1, "", false, "Cannot load language for keyboard",
       "Setup finished.\r\n"},
      {"no game executable", {}, false, -1, "", true, "",
       "Error: Run setup in the game folder (C:\\VANTLE)\r\nProgram ended.\r\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<tools::LidMember> members;
    for (tools::LidMember m : tools::setup_lid_members()) {
      bool skip = false;
      for (const std::string& o : k.omit) skip = skip || o == m.name;
      if (skip) continue;
      if (k.lower_case)
        for (char& ch : m.name) ch = char(std::tolower(uint8_t(ch)));
      if (!k.english.empty() && m.name == "SETUP.EN") m.data = k.english;
      members.push_back(m);
    }
    tools::LidOptions o;
    o.header_offset = k.header_offset;
    o.truncate_member = k.truncate;
    o.last_member = "SETUP.EN";
    write_file(game / "SETUP.LID", tools::build_lid(members, o));
    if (k.no_game_exe) fs::remove(game / "VANTLE.EXE");
    std::string script = "wait-text \"Deutsch\" 10\nkey Return\n";
    if (*k.screen) script += std::string("wait-text \"") + k.screen + "\" 20\nkey Return\n";
    ProgramResult r = run(script);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, k.printed);
    EXPECT_FALSE(has("temp.cfg"));
    if (k.no_game_exe) fs::copy_file(sample_dir("setup") + "/VANTLE.EXE", game / "VANTLE.EXE");
  }
}

TEST_F(SetupProgram, AReadOnlyGameExecutableIsRefused) {
  fs::permissions(game / "VANTLE.EXE", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ProgramResult r = run("wait-text \"Deutsch\" 10\nkey Return\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Error: " + text(1, 297)), std::string::npos) << r.out;
}

// --- settings, summary and saving -------------------------------------------------------

TEST_F(SetupProgram, TheSummaryShowsTheStoredSettings) {
  struct Case {
    const char* sdrive;
    int top, bottom;  // the window's frame rows
  } cases[] = {{nullptr, 5, 18}, {"midi=mpu401\r\nwave=none\r\n", 3, 20}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sdrive ? k.sdrive : "no sdrive.cfg");
    std::string param = param_record();
    param[0x24] = 0x30, param[0x25] = 0x03, param[0x26] = 0, param[0x27] = 0;  // port 330h
    param[0x48] = 0;                                                           // option no
    param[0x2 + 4] = 0x1E;                                                     // key 5: A
    write_file(game / "param.cfg", param);
    fs::remove(game / "sdrive.cfg");
    if (k.sdrive) write_file(game / "sdrive.cfg", k.sdrive);
    ProgramResult r = run(kSummaryScript);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    TextScreen s = shot("summary.bin");
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.row(k.top)[0], '\xC9');
    EXPECT_EQ(s.row(k.bottom)[0], '\xC8');
    EXPECT_NE(s.row(k.top).find(" " + text(1, 110) + " "), std::string::npos);
    std::vector<std::pair<std::string, std::string>> rows = {{text(1, 111), text(1, 109)}};
    if (k.sdrive) {
      rows.push_back({text(1, 112), text(1, 99)});
      rows.push_back({text(1, 113), "330"});
      rows.push_back({text(1, 114), text(1, 109)});
      rows.push_back({text(1, 115), text(1, 109)});
      rows.push_back({text(1, 294), text(1, 295)});
    } else {
      rows.push_back({text(1, 112), text(1, 109)});
    }
    rows.push_back({text(1, 116), text(1, 117)});
    rows.push_back({text(1, 120), text(1, 121)});
    const char* keys[7] = {"Up", "Down", "Left", "Right", "Ctrl", "A", "Left Shift"};
    const int labels[7] = {122, 123, 124, 125, 126, 127, 298};
    for (int i = 0; i < 7; ++i) rows.push_back({" " + text(1, labels[i]), keys[i]});
    for (size_t i = 0; i < rows.size(); ++i) {
      std::string line = s.row(k.top + 1 + int(i));
      EXPECT_EQ(line.substr(2, rows[i].first.size()), rows[i].first) << i;
      EXPECT_EQ(line.substr(51, 3 + rows[i].second.size()), " : " + rows[i].second) << i;
    }
    EXPECT_NE(s.row(k.bottom - 1).find(text(1, 91)), std::string::npos);
  }
}

// Port, IRQ, DMA and high DMA all different, so each row shows its own.
TEST_F(SetupProgram, TheSummaryShowsEachSoundNumberOnItsOwnRow) {
  std::string param = param_record();
  auto put = [&](size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) param[at + size_t(i)] = char(uint32_t(v) >> (8 * i));
  };
  put(0x20, 7);      // IRQ
  put(0x24, 0x240);  // port
  put(0x28, 0x330);  // MIDI port
  put(0x2C, 1);      // DMA
  put(0x30, 5);      // high DMA
  write_file(game / "param.cfg", param);
  write_file(game / "sdrive.cfg", "midi=none\r\nwave=blaster\r\n");
  ProgramResult r = run(kSummaryScript);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  TextScreen s = shot("summary.bin");
  ASSERT_TRUE(s.ok);
  const std::pair<int, std::string> rows[] = {{113, "240"}, {114, "7"}, {115, "1"}};
  for (const auto& [label, value] : rows) {
    int y = 0;
    while (y < 25 && s.row(y).find(text(1, label)) == std::string::npos) ++y;
    ASSERT_LT(y, 25) << text(1, label);
    EXPECT_EQ(s.row(y).substr(51, 3 + value.size() + 1), " : " + value + " ") << text(1, label);
  }
}

TEST_F(SetupProgram, EscAndYesSavesBothFilesWithTheCdromLetter) {
  write_file(game / "CDROM", "D");
  ProgramResult r = run(
      "wait-text \"Deutsch\" 10\nkey Down\nkey Down\nkey Return\nwait-text \"Hauptmenü\" 20\n"
      "key Escape\nwait-text \"Beenden? (J/N)\" 10\ntype \"n\"\n"  // no: back to the menu
      "wait-text \"Pfeile wählen, Eingabe bestätigt\" 10\nkey Escape\nwait-text \"Beenden? (J/N)\" 10\ntype \"j\"\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string param = file("param.cfg");
  ASSERT_EQ(param.size(), 572u);
  EXPECT_EQ(param[0x00], 3);  // German
  EXPECT_EQ(param[0x01], 1);
  EXPECT_EQ(param.substr(0x02, 6), "\x48\x50\x4B\x4D\x38\x1D");
  EXPECT_EQ(param.substr(0x08, 16), std::string(16, '\xFF'));
  EXPECT_EQ(param[0x18], 77);
  EXPECT_EQ(param[0x44], 'D');
  EXPECT_EQ(param[0x4C], 0x2A);
  EXPECT_EQ(param.substr(0x4D), std::string(572 - 0x4D, '\0'));
  EXPECT_EQ(file("sdrive.cfg"), "fmspeed=128\r\n16bit=1\r\nmidi=none\r\nwave=none\r\n");
  EXPECT_FALSE(has("temp.cfg"));
  EXPECT_EQ(lines(read_file(game / "end.txt"))[0], "Einrichtung beendet.");
}

// --- the saved pair under power cuts and kills --------------------------------------------------

// param.cfg and sdrive.cfg are one set-up: the card and its resources in one,
// the sound library's lines for that card in the other.
struct SettingsPair {
  std::string param, sdrive;
  bool operator==(const SettingsPair&) const = default;
};

std::string file_in(const std::string& dir, const std::string& name) {
  std::string p = find_file_nocase(dir, name);
  if (p.empty()) return "<missing>";
  if (fs::is_fifo(p)) return "<pipe>";  // never opened: it would wait for a writer
  return read_file(p);
}

SettingsPair pair_in(const std::string& dir) { return {file_in(dir, "param.cfg"), file_in(dir, "sdrive.cfg")}; }

// What the summary shows of a pair: the digital audio device (sdrive.cfg's)
// and the card's port (param.cfg's; "-" when the summary has no port row).
std::string shown_pair(const std::string& summary) {
  auto value = [](const std::string& line) {
    std::string v = line.substr(line.rfind(" : ") + 3);
    return v.substr(0, v.find("  "));
  };
  std::string wave = "?", port = "-";
  for (const std::string& line : lines(summary)) {
    if (line.find(tools::setup_text(1, 111)) != std::string::npos) wave = value(line);
    if (line.find(tools::setup_text(1, 113) + " ") != std::string::npos) port = value(line);
  }
  return wave + ", port " + port;
}

// The save of a set-up whose card is gone: the stored Sound Blaster settings
// do not start, become none, and Esc and yes (in German) save that; then
// the next start, with the card fitted, shows the summary and leaves without
// saving.
class SetupSavedPair : public SetupProgram {
 protected:
  SettingsPair old_pair, new_pair;
  const std::string old_shown = "Sound Blaster, port 220", new_shown = "None, port -";

  void SetUp() override {
    SetupProgram::SetUp();
    old_pair.param = param_record();
    auto put32 = [&](size_t at, uint32_t v) {
      for (size_t i = 0; i < 4; ++i) old_pair.param[at + i] = char(v >> (8 * i));
    };
    old_pair.param[0x18] = 'A';
    put32(0x1C, 4), put32(0x20, 5), put32(0x24, 0x220), put32(0x28, 0x330), put32(0x2C, 1), put32(0x30, 5);
    old_pair.sdrive = "blaster=A220 I5 D1 H5 T6\r\nawe=0\r\nfmspeed=128\r\n16bit=1\r\nmidi=blaster\r\nwave=blaster\r\n";
    new_pair.param = old_pair.param;
    new_pair.param[0x00] = 3;   // German
    new_pair.param[0x18] = 77;  // no sound: the card's resources stay as they were
    new_pair.sdrive = "fmspeed=128\r\n16bit=1\r\nmidi=none\r\nwave=none\r\n";
  }

  // A game folder holding the sample data and the old pair.
  void prepare(const std::string& dir) {
    for (const std::string& name : names_in_capitals(dir)) fs::remove_all(dir + "/" + name);
    for (const char* name : {"SETUP.LID", "VANTLE.EXE"}) fs::copy_file(sample_dir("setup") + "/" + name, dir + "/" + name);
    write_file(dir + "/param.cfg", old_pair.param);
    write_file(dir + "/sdrive.cfg", old_pair.sdrive);
    write_file(dir + "/save.txt",
               "wait-text \"Deutsch\" 10\nkey Down\nkey Down\nkey Return\n"
               "wait-text \"Gespeicherter Ton startet nicht\" 20\nkey Return\nwait-text \"Hauptmenü\" 20\n"
               "key Escape\nwait-text \"Beenden? (J/N)\" 10\ntype \"j\"\n");
    write_file(dir + "/again.txt",
               "wait-text \"Deutsch\" 10\nkey Return\nwait-text \"Main menu\" 20\n"
               "key Down\nkey Down\nkey Down\nkey Down\nkey Return\n"
               "wait-text \"Settings\" 10\nscreenshot summary.txt\nkey Return\n"
               "wait-text \"Main menu\" 10\nkey Down\nkey Down\nkey Return\n"
               "wait-text \"Leave setup? (Y/N)\" 10\ntype \"y\"\n");
  }
  static std::vector<std::string> args(const std::string& dir, const std::string& script, const std::string& sound) {
    return {"--headless", "--script", dir + "/" + script, "--time-limit", "600", "--sound", sound};
  }

  struct Outcome {
    ProgramResult save, again;
    SettingsPair pair;
    std::string shown;
    std::set<std::string> left;  // anything beside the game's files
  };
  // The next start in `dir` after a save that may have been cut: what it
  // finds, what it shows, and what is left.
  Outcome start_again(const std::string& dir) {
    Outcome o;
    o.again = run_program("setup", args(dir, "again.txt", pc_default_sound), dir);
    o.pair = pair_in(dir);
    o.shown = shown_pair(file_in(dir, "summary.txt"));
    o.left = names_in_capitals(dir);
    for (const char* ours : {"SETUP.LID", "VANTLE.EXE", "SAVE.TXT", "AGAIN.TXT", "SUMMARY.TXT", "PARAM.CFG", "SDRIVE.CFG"})
      o.left.erase(ours);
    return o;
  }
  // Both files old or both new, and the summary shows the card of the pair found.
  std::string judge(const Outcome& o, const std::string& which) {
    EXPECT_EQ(o.again.exit_code, 0) << which << ": " << o.again.err;
    bool is_old = o.pair == old_pair, is_new = o.pair == new_pair;
    EXPECT_TRUE(is_old || is_new) << which << ": param.cfg "
                                  << (o.pair.param == old_pair.param ? "old" : o.pair.param == new_pair.param ? "new" : "neither")
                                  << ", sdrive.cfg "
                                  << (o.pair.sdrive == old_pair.sdrive ? "old" : o.pair.sdrive == new_pair.sdrive ? "new" : "neither");
    EXPECT_EQ(o.shown, is_new ? new_shown : old_shown) << which;
    EXPECT_TRUE(o.left.empty()) << which << " left " << *o.left.begin();
    return is_new ? "new" : is_old ? "old" : "mixed";
  }

  // The save struck by `strike` (--power-cut or --kill-at) before each of
  // its file calls in turn, `at_once` at a time, each in a game folder of its
  // own, until a save gets through; each followed by the next start.
  std::vector<Outcome> strike_each_call(const std::string& strike, int at_once) {
    return for_each_file_call(
        at_once, 80,
        [&](int call) {
          TempDir at;
          prepare(at.path());
          std::vector<std::string> a = args(at.path(), "save.txt", "none");
          a.insert(a.end(), {strike, std::to_string(call)});
          ProgramResult save = run_program("setup", a, at.path());
          Outcome o = start_again(at.path());
          o.save = save;
          return o;
        },
        [](const Outcome& o) { return o.save.exit_code == 0; });
  }

  // What a cut left in the game folder: host name, and bytes or "<folder>".
  using Folder = std::map<std::string, std::string>;
  struct Cut {
    ProgramResult save;
    Folder left;
  };
  // The save cut by a power failure before each of its file calls in turn,
  // until one gets through, and what each cut left.
  std::vector<Cut> power_cut_each_call() {
    return for_each_file_call(
        1, 80,
        [&](int call) {
          TempDir at;
          prepare(at.path());
          std::vector<std::string> a = args(at.path(), "save.txt", "none");
          a.insert(a.end(), {"--power-cut", std::to_string(call)});
          Cut c{run_program("setup", a, at.path()), {}};
          for (const auto& e : fs::directory_iterator(at.path()))
            c.left[e.path().filename().string()] = e.is_directory() ? "<folder>" : read_file(e.path().string());
          return c;
        },
        [](const Cut& c) { return c.save.exit_code == 0; });
  }
  static bool record_whole(const Folder& f) {
    for (const auto& [name, data] : f)
      if (strcasecmp(name.c_str(), "PARAM.!FG") == 0) return data.ends_with("*\n");
    return false;
  }

  static constexpr const char* pc_default_sound = "sb16:220:5:1:5,opl3:388,mpu:330";
};

// The power fails before each disk call of the save in turn (and of the
// start before it). The next start finds both files old or both new, shows
// that pair's card, and nothing is left beside them.
TEST_F(SetupSavedPair, APowerCutAtAnyCallOfTheSaveKeepsBothFilesOldOrBothNew) {
  std::vector<Outcome> cuts = strike_each_call("--power-cut", 1);
  std::set<std::string> outcomes;
  for (size_t i = 0; i < cuts.size(); ++i) {
    const std::string which = "cut " + std::to_string(i + 1);
    const bool finished = cuts[i].save.exit_code == 0;
    if (!finished) {
      EXPECT_EQ(cuts[i].save.exit_code, 137) << which << ": " << cuts[i].save.err;
    }
    std::string outcome = judge(cuts[i], which);
    outcomes.insert(outcome);
    if (finished) {
      EXPECT_EQ(outcome, "new");
    }
  }
  ASSERT_EQ(cuts.back().save.exit_code, 0) << "a save of so many file calls";
  EXPECT_GT(cuts.size(), 12u);
  EXPECT_EQ(outcomes, (std::set<std::string>{"old", "new"}));
}

// Real kills: setup dies by SIGKILL just before one of its file calls, each
// call of the start and the save in turn, with the files holding all it wrote
// before. The next start finds both files old or both new (old up to the
// save's commit, new from there on), shows that pair's card, and nothing is
// left beside them.
TEST_F(SetupSavedPair, AKillAtAnyMomentOfTheSaveKeepsBothFilesOldOrBothNew) {
  std::vector<Outcome> kills = strike_each_call("--kill-at", 1);
  ASSERT_EQ(kills.back().save.exit_code, 0) << "a save of so many file calls: " << kills.back().save.err;
  std::vector<std::string> outcomes;
  for (size_t i = 0; i + 1 < kills.size(); ++i) {
    const std::string which = "kill " + std::to_string(i + 1);
    EXPECT_TRUE(kills[i].save.killed) << which << ": " << kills[i].save.err;
    outcomes.push_back(judge(kills[i], which));
  }
  EXPECT_EQ(judge(kills.back(), "the whole save"), "new");
  EXPECT_GT(kills.size(), 12u);
  // Every kill before the commit keeps the old pair, every kill after it the new.
  auto first_new = std::find(outcomes.begin(), outcomes.end(), "new");
  EXPECT_NE(first_new, outcomes.begin()) << "a kill at the first call keeps the old pair";
  EXPECT_NE(first_new, outcomes.end()) << "a kill after the commit keeps the new pair";
  EXPECT_EQ(std::count(first_new, outcomes.end(), "new"), outcomes.end() - first_new);
}

// Every power cut of the save that leaves its commit record whole, then one
// saved file made read-only, or a folder put where a file still waits for
// its new content, before the next start. That start finds both files old
// or both new (beside a folder: the other file old), never a mix, and shows
// the card of what it found; a save made then fails whole, with both
// messages. Once the file is writable again (the folder gone), the next
// start finds the pair of the cut save and nothing beside it.
TEST_F(SetupSavedPair, ACommittedSaveMeetingABlockedFileIsNeverLeftMixed) {
  std::vector<Cut> cuts = power_cut_each_call();
  ASSERT_EQ(cuts.back().save.exit_code, 0) << "a save of so many file calls";

  // A later save, in English: were it to take, the pair would not be the cut save's.
  const std::string later_save =
      "wait-text \"Deutsch\" 10\nkey Return\nwait-text \"" + tools::setup_text(1, 172) + "\" 20\nkey Return\n"
      "wait-text \"Main menu\" 20\nkey Escape\nwait-text \"Leave setup? (Y/N)\" 10\ntype \"y\"\n"
      "wait-text \"" + tools::setup_text(1, 153) + "\" 10\nkey Return\n"
      "wait-text \"" + tools::setup_text(1, 269) + "\" 10\nkey Return\n";
  int committed = 0, blocked_cases = 0, later_saves = 0;
  for (size_t i = 0; i < cuts.size(); ++i) {
    if (!record_whole(cuts[i].left)) continue;
    ++committed;
    for (const auto& [member, fresh] : {std::pair{"param.cfg", "param.$fg"}, std::pair{"sdrive.cfg", "sdrive.$fg"}}) {
      for (bool folder : {false, true}) {
        const std::string why =
            "cut " + std::to_string(i + 1) + ", " + member + (folder ? " a folder" : " read-only");
        TempDir at;
        for (const auto& [name, data] : cuts[i].left) {
          if (data == "<folder>") fs::create_directory(at / name);
          else write_file(at / name, data);
        }
        std::string blocked = find_file_nocase(at.path(), member);
        const bool waiting = !find_file_nocase(at.path(), fresh).empty();
        if (folder) {
          // Only where the new content has yet to come: a folder over a file in
          // place would throw the saved content away.
          if (!waiting) continue;
          if (blocked.empty()) blocked = at / member;
          fs::remove(blocked);
          fs::create_directory(blocked);
        } else {
          if (blocked.empty()) continue;  // nothing there to make read-only
          fs::permissions(blocked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        }
        ++blocked_cases;
        Outcome o = start_again(at.path());
        EXPECT_EQ(o.again.exit_code, 0) << why << ": " << o.again.err;
        const bool param_blocked = std::string(member) == "param.cfg";
        auto age = [](const std::string& now, const std::string& old_one, const std::string& new_one) {
          return std::string(now == old_one ? "old" : now == new_one ? "new" : "neither");
        };
        const std::string ages = "param.cfg " + age(o.pair.param, old_pair.param, new_pair.param) + ", sdrive.cfg " +
                                 age(o.pair.sdrive, old_pair.sdrive, new_pair.sdrive);
        if (folder) {
          EXPECT_TRUE(fs::is_directory(blocked)) << why;
          EXPECT_TRUE(param_blocked ? o.pair.sdrive == old_pair.sdrive : o.pair.param == old_pair.param)
              << why << ": " << ages;
        } else {
          const bool is_old = o.pair == old_pair, is_new = o.pair == new_pair;
          EXPECT_TRUE(is_old || is_new) << why << ": " << ages;
          EXPECT_EQ(o.shown, is_new ? new_shown : old_shown) << why;
          if (is_old) {
            ++later_saves;
            write_file(at / "later.txt", later_save);
            ProgramResult later = run_program("setup", args(at.path(), "later.txt", "none"), at.path());
            EXPECT_EQ(later.exit_code, 0) << why << ", a later save: " << later.err;
            EXPECT_TRUE(pair_in(at.path()) == old_pair) << why << ", a later save";
            fs::remove(at / "later.txt");
          }
        }
        if (folder) fs::remove(blocked);
        else fs::permissions(blocked, fs::perms::owner_read | fs::perms::owner_write);
        Outcome writable = start_again(at.path());
        EXPECT_EQ(judge(writable, why + ", writable again"), "new") << why;
      }
    }
  }
  EXPECT_GT(committed, 4) << "cuts between the commit and the record's deletion";
  EXPECT_GT(blocked_cases, 2 * committed);
  EXPECT_GT(later_saves, 2);
}

// Every power cut of the save that leaves its commit record whole, then one
// saved file deleted before the next start. That start never finds one file
// old and the other new: while every old copy is at hand both files go back
// to their old content; once old copies were being deleted the other file
// keeps its new content and the deleted one stays deleted. A file deleted
// before its new content reached it takes that content with the other.
// Nothing is left beside them, and a start after that finds the same.
TEST_F(SetupSavedPair, ACommittedSaveThatLostAFileIsNeverLeftMixed) {
  std::vector<Cut> cuts = power_cut_each_call();
  ASSERT_EQ(cuts.back().save.exit_code, 0) << "a save of so many file calls";

  int committed = 0, cases = 0;
  std::set<std::string> outcomes;
  for (size_t i = 0; i < cuts.size(); ++i) {
    const Folder& left = cuts[i].left;
    // The host names as the cut left them; DOS sees them in capitals.
    auto has = [&](const char* dos_name) {
      for (const auto& [name, data] : left)
        if (strcasecmp(name.c_str(), dos_name) == 0) return true;
      return false;
    };
    if (!record_whole(left)) continue;
    ++committed;
    const bool fresh_waits = has("PARAM.$FG") || has("SDRIVE.$FG");
    const bool every_old = has("PARAM.~FG") && has("SDRIVE.~FG");
    for (const std::string member : {"PARAM.CFG", "SDRIVE.CFG"}) {
      if (!has(member.c_str())) continue;
      const std::string why = "cut " + std::to_string(i + 1) + ", " + member + " deleted";
      const bool content_new = !has(member == "PARAM.CFG" ? "PARAM.$FG" : "SDRIVE.$FG");
      ++cases;
      TempDir at;
      for (const auto& [name, data] : left)
        if (strcasecmp(name.c_str(), member.c_str()) != 0) write_file(at / name, data);
      for (int start = 0; start < 2; ++start) {
        const std::string when = why + (start ? ", the start after" : "");
        Outcome o = start_again(at.path());
        EXPECT_EQ(o.again.exit_code, 0) << when << ": " << o.again.err;
        EXPECT_TRUE(o.left.empty()) << when << " left " << *o.left.begin();
        const std::string& gone = member == "PARAM.CFG" ? o.pair.param : o.pair.sdrive;
        const std::string& other = member == "PARAM.CFG" ? o.pair.sdrive : o.pair.param;
        const std::string& other_new = member == "PARAM.CFG" ? new_pair.sdrive : new_pair.param;
        auto age = [](const std::string& now, const std::string& old_one, const std::string& new_one) {
          return std::string(now == old_one ? "old" : now == new_one ? "new" : now);
        };
        const std::string ages = "param.cfg " + age(o.pair.param, old_pair.param, new_pair.param) +
                                 ", sdrive.cfg " + age(o.pair.sdrive, old_pair.sdrive, new_pair.sdrive);
        if (!content_new) {
          EXPECT_TRUE(o.pair == new_pair) << when << ": " << ages;
          EXPECT_EQ(o.shown, new_shown) << when;
          outcomes.insert("new");
        } else if (fresh_waits || every_old) {
          EXPECT_TRUE(o.pair == old_pair) << when << ": " << ages;
          EXPECT_EQ(o.shown, old_shown) << when;
          outcomes.insert("old");
        } else {
          EXPECT_EQ(gone, "<missing>") << when << ": " << ages;
          EXPECT_EQ(other, other_new) << when << ": " << ages;
          outcomes.insert("new, one deleted");
        }
      }
    }
  }
  EXPECT_GT(committed, 4) << "cuts between the commit and the record's deletion";
  EXPECT_GT(cases, committed) << "a file in place in most cut states";
  EXPECT_EQ(outcomes, (std::set<std::string>{"new", "old", "new, one deleted"}));
}

// Every power cut of the save that leaves its commit record whole, then one
// saved file replaced by a folder or a named pipe, whatever stood there,
// before the next start; then that taken away (the file deleted) before the
// start after. While it stands the other file is never the new one beside
// an old: it goes back to its old content while every old content is at hand
// (or while the blocked file still waited for its new content), and the
// blocked file's old copy stays; setup starts without waiting on the pipe.
// Once it is gone the pair settles as it does for a deleted file, with
// nothing beside it.
TEST_F(SetupSavedPair, AFolderInAFilesPlaceAfterTheCommitNeverMixesThePairNorLosesAnOldCopy) {
  std::vector<Cut> cuts = power_cut_each_call();
  ASSERT_EQ(cuts.back().save.exit_code, 0) << "a save of so many file calls";

  int committed = 0;
  std::set<std::string> outcomes;
  for (size_t i = 0; i < cuts.size(); ++i) {
    const Folder& left = cuts[i].left;
    // The host name as the cut left it, or "" where it left none.
    auto host_name = [&](const std::string& dos_name) {
      for (const auto& [name, data] : left)
        if (strcasecmp(name.c_str(), dos_name.c_str()) == 0) return name;
      return std::string();
    };
    if (!record_whole(left)) continue;
    ++committed;
    const bool fresh_waits = !host_name("PARAM.$FG").empty() || !host_name("SDRIVE.$FG").empty();
    const bool every_old = !host_name("PARAM.~FG").empty() && !host_name("SDRIVE.~FG").empty();
    const std::pair<std::string, bool> blocked_members[] = {
        {"PARAM.CFG", false}, {"PARAM.CFG", true}, {"SDRIVE.CFG", false}, {"SDRIVE.CFG", true}};
    for (const auto& [member, pipe] : blocked_members) {
      const bool is_param = member == "PARAM.CFG";
      const std::string old_copy = is_param ? "PARAM.~FG" : "SDRIVE.~FG";
      const bool content_new = host_name(is_param ? "PARAM.$FG" : "SDRIVE.$FG").empty();
      const bool goes_back = content_new && (fresh_waits || every_old);
      const std::string why = "cut " + std::to_string(i + 1) + ", " + member + (pipe ? " a named pipe" : " a folder");
      TempDir at;
      for (const auto& [name, data] : left)
        if (strcasecmp(name.c_str(), member.c_str()) != 0) write_file(at / name, data);
      const std::string folder = at / (host_name(member).empty() ? member : host_name(member));
      if (pipe) ASSERT_EQ(mkfifo(folder.c_str(), 0666), 0);
      else fs::create_directory(folder);

      Outcome o = start_again(at.path());
      EXPECT_EQ(o.again.exit_code, 0) << why << ": " << o.again.err;
      EXPECT_TRUE(pipe ? fs::is_fifo(folder) : fs::is_directory(folder)) << why;
      const std::string& other = is_param ? o.pair.sdrive : o.pair.param;
      const std::string& other_old = is_param ? old_pair.sdrive : old_pair.param;
      const std::string& other_new = is_param ? new_pair.sdrive : new_pair.param;
      if (!content_new || goes_back) {
        EXPECT_EQ(other, other_old) << why << ": the other file " << (other == other_new ? "new" : other);
        outcomes.insert("old beside the folder");
      } else {
        EXPECT_EQ(other, other_new) << why << ": the other file " << (other == other_old ? "old" : other);
        outcomes.insert("new beside the folder");
      }
      if (!host_name(old_copy).empty()) {
        EXPECT_EQ(file_in(at.path(), old_copy), left.at(host_name(old_copy))) << why << ": its old copy";
      }

      fs::remove(folder);
      for (int start = 0; start < 2; ++start) {
        const std::string when = why + ", the folder gone" + (start ? ", the start after" : "");
        Outcome w = start_again(at.path());
        if (!content_new) {
          EXPECT_EQ(judge(w, when), "new");
        } else if (goes_back) {
          EXPECT_EQ(judge(w, when), "old");
        } else {
          EXPECT_EQ(w.again.exit_code, 0) << when << ": " << w.again.err;
          EXPECT_EQ(is_param ? w.pair.param : w.pair.sdrive, "<missing>") << when;
          EXPECT_EQ(is_param ? w.pair.sdrive : w.pair.param, other_new) << when;
          EXPECT_TRUE(w.left.empty()) << when << " left " << *w.left.begin();
        }
      }
    }
  }
  EXPECT_GT(committed, 4) << "cuts between the commit and the record's deletion";
  EXPECT_EQ(outcomes, (std::set<std::string>{"old beside the folder", "new beside the folder"}));
}

// A folder, a named pipe or a read-only file in the place of either saved
// file: setup starts (a pipe read as a file it cannot open, without waiting
// on it), the save shows both failure messages and keeps both files as they
// were, with nothing beside them; the next start, the folder or pipe gone,
// finds them so too.
TEST_F(SetupProgram, AFolderOrAReadOnlyFileInPlaceOfEitherSavedFileKeepsBoth) {
  const std::string old_param = param_record(), old_sdrive = "midi=none\r\nwave=none\r\n";
  enum Blocker { kFolder, kPipe, kReadOnly, kLinkOut };
  const struct {
    const char* name;
    Blocker blocker;
  } cases[] = {{"param.cfg", kFolder}, {"sdrive.cfg", kFolder},   {"param.cfg", kPipe},
               {"sdrive.cfg", kPipe},  {"param.cfg", kReadOnly}, {"sdrive.cfg", kReadOnly},
               {"param.cfg", kLinkOut}, {"PARAM.CFG", kLinkOut}, {"sdrive.cfg", kLinkOut}};
  TempDir elsewhere;  // what a link out of the drive leads to
  const std::string target = elsewhere / "mine.cfg";
  for (const auto& k : cases) {
    const bool removable = k.blocker != kReadOnly;  // a folder, a pipe or a link, which holds no content
    const std::string why = std::string(k.name) + (k.blocker == kFolder ? " a folder"
                                                   : k.blocker == kPipe ? " a named pipe"
                                                   : k.blocker == kLinkOut ? " a link out of the drive"
                                                                        : " read-only");
    const std::string blocked = game / k.name;
    write_file(game / "param.cfg", old_param);
    write_file(game / "sdrive.cfg", old_sdrive);
    if (k.blocker == kLinkOut) {
      // DOS does not see it: the save makes the file anew, and must neither
      // put it over the link nor beside it in DOS's case.
      for (const char* n : {"param.cfg", "sdrive.cfg"})
        if (strcasecmp(n, k.name) == 0) fs::remove(game / n);
      write_file(target, "the user's own");
      fs::create_symlink(target, blocked);
    } else if (k.blocker == kFolder) {
      fs::remove(blocked);
      fs::create_directory(blocked);
    } else if (k.blocker == kPipe) {
      fs::remove(blocked);
      ASSERT_EQ(mkfifo(blocked.c_str(), 0666), 0);
    } else {
      fs::permissions(blocked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    ProgramResult r = run("wait-text \"Deutsch\" 10\nkey Down\nkey Down\nkey Return\nwait-text \"Hauptmenü\" 20\n"
                          "key Escape\nwait-text \"Beenden? (J/N)\" 10\ntype \"j\"\n"
                          "wait-text \"" + tools::setup_text(3, 153) + "\" 10\nkey Return\n"
                          "wait-text \"" + tools::setup_text(3, 269) + "\" 10\nkey Return\n");
    EXPECT_EQ(r.exit_code, 0) << why << ": " << r.err;
    EXPECT_EQ(lines(read_file(game / "end.txt"))[0], "Einrichtung beendet.") << why;
    const char* other = strcasecmp(k.name, "param.cfg") == 0 ? "sdrive.cfg" : "param.cfg";
    auto old_of = [&](const char* name) { return strcasecmp(name, "param.cfg") == 0 ? old_param : old_sdrive; };
    // `blocked_there`: the folder or the read-only file still in its place.
    auto expect_kept = [&](const std::string& when, bool blocked_there) {
      if (k.blocker == kFolder && blocked_there) EXPECT_TRUE(fs::is_directory(blocked)) << why << when;
      else if (k.blocker == kPipe && blocked_there) EXPECT_TRUE(fs::is_fifo(blocked)) << why << when;
      else if (k.blocker == kLinkOut && blocked_there) {
        EXPECT_TRUE(fs::is_symlink(blocked)) << why << when;
        EXPECT_EQ(read_file(target), "the user's own") << why << when;
        int named = 0;
        for (const auto& e : fs::directory_iterator(game.path()))
          named += strcasecmp(e.path().filename().c_str(), k.name) == 0;
        EXPECT_EQ(named, 1) << why << when << ": a second entry of its name";
      }
      else if (removable) EXPECT_FALSE(has(k.name)) << why << when << ": the save the user was told had failed";
      else EXPECT_EQ(file(k.name), old_of(k.name)) << why << when;
      EXPECT_EQ(file(other), old_of(other)) << why << when;
      std::set<std::string> left = names_in_capitals(game.path());
      for (const char* ours : {"SETUP.LID", "VANTLE.EXE", "SCRIPT.TXT", "END.TXT", "PARAM.CFG", "SDRIVE.CFG"}) left.erase(ours);
      EXPECT_TRUE(left.empty()) << why << when << " left " << *left.begin();
    };
    expect_kept("", true);
    // The next start, leaving without saving, with the folder gone or the file writable again.
    if (removable) fs::remove(blocked);
    else fs::permissions(blocked, fs::perms::owner_read | fs::perms::owner_write);
    r = run("wait-text \"Deutsch\" 10\nkey Return\nwait-text \"Main menu\" 20\n"
            "key Up\nkey Return\nwait-text \"Leave setup? (Y/N)\" 10\ntype \"y\"\n");
    EXPECT_EQ(r.exit_code, 0) << why << ": " << r.err;
    expect_kept(", the next start", false);
  }
}

// Commit records no save writes, beside a lone fresh copy of either saved
// file: names outside the game folder, with a drive, with "..", too long, of
// no file, random bytes. A start settles the pair without them: both files
// old, nothing renamed, and the files outside the folder (and in it) that
// the records name, each beside a fresh copy planted for it, stay byte for
// byte. The record under the pair's own record name is cleaned away.
TEST_F(SetupProgram, CraftedCommitRecordsRenameNothingAndKeepThePair) {
  std::string random;
  for (uint32_t x = 83, i = 0; i < 400; ++i) {
    x = x * 1103515245u + 12345u;
    random += char(x >> 16);
  }
  random += "\n*\n";
  const struct {
    const char* why;
    std::string names;  // after the saved file's own name
  } cases[] = {
      {"a name outside the folder", "\\X.CFG\n*\n"}, {"a drive", "C:\\Y\n*\n"},
      {"..", "..\\X.CFG\n*\n"},                      {"a name too long", "TOOLONGNAME.CFG\n*\n"},
      {"names of no file", "NOSUCH.CFG\n*\n"},        {"random bytes", random},
  };
  const std::string old_param = param_record(), old_sdrive = "midi=none\r\nwave=none\r\n";
  const std::map<std::string, std::string> planted = {
      {"X.CFG", "x kept"}, {"X.$FG", "x planted"}, {"Y", "y kept"}, {"Y.$", "y planted"},
      {"GAME/TOOLONGN.CFG", "kept"}, {"GAME/TOOLONGN.$FG", "planted"}};
  for (const auto& c : cases) {
    for (const char* saved : {"PARAM", "SDRIVE"}) {
      const std::string why = std::string(c.why) + " in " + saved + ".!FG";
      TempDir root;
      const std::string dir = root / "GAME";
      fs::create_directory(dir);
      for (const char* name : {"SETUP.LID", "VANTLE.EXE"}) fs::copy_file(sample_dir("setup") + "/" + name, dir + "/" + name);
      for (const auto& [name, data] : planted) write_file(root / name, data);
      write_file(dir + "/PARAM.CFG", old_param);
      write_file(dir + "/SDRIVE.CFG", old_sdrive);
      write_file(dir + "/" + saved + ".$FG", "fresh");
      write_file(dir + "/" + saved + ".!FG", std::string(saved) + ".CFG\n" + c.names);
      write_file(dir + "/script.txt", "wait-text \"Deutsch\" 10\nkey Return\nwait-text \"Main menu\" 20\n"
                                      "key Up\nkey Return\nwait-text \"Leave setup? (Y/N)\" 10\ntype \"y\"\n");
      ProgramResult r = run_program("setup",
                                    {"--headless", "--script", dir + "/script.txt", "--time-limit", "600", "--sound",
                                     "none", "--drive", "C=" + root.path()},
                                    dir);
      EXPECT_EQ(r.exit_code, 0) << why << ": " << r.err;
      EXPECT_EQ(file_in(dir, "param.cfg"), old_param) << why;
      EXPECT_EQ(file_in(dir, "sdrive.cfg"), old_sdrive) << why;
      for (const auto& [name, data] : planted) EXPECT_EQ(read_file(root / name), data) << why << ": " << name;
      std::set<std::string> left = names_in_capitals(dir);
      for (const char* ours : {"SETUP.LID", "VANTLE.EXE", "SCRIPT.TXT", "PARAM.CFG", "SDRIVE.CFG", "TOOLONGN.CFG", "TOOLONGN.$FG"})
        left.erase(ours);
      // Only the pair's own record is known to be a save's; another is set aside.
      if (std::string(saved) == "SDRIVE") left.erase("SDRIVE.!FG");
      EXPECT_TRUE(left.empty()) << why << " left " << *left.begin();
    }
  }
}

TEST_F(SetupProgram, LeavingWithoutSavingKeepsTheStoredFiles) {
  std::string param = param_record();
  param[0x4D] = 0x5A;
  write_file(game / "param.cfg", param);
  write_file(game / "sdrive.cfg", "midi=none\r\nwave=none\r\n");
  ProgramResult r = run(
      "wait-text \"Deutsch\" 10\nkey Return\nwait-text \"Main menu\" 20\n"
      "key Up\nkey Return\nwait-text \"Leave setup? (Y/N)\" 10\ntype \"y\"\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(file("param.cfg"), param);
  EXPECT_EQ(file("sdrive.cfg"), "midi=none\r\nwave=none\r\n");
  EXPECT_FALSE(has("temp.cfg"));
}

// --- controls ---------------------------------------------------------------------------------

TEST_F(SetupProgram, KeysAreDefinedAndADuplicateBeepsAndIsAskedAgain) {
  std::string trace = game / "trace.txt";
  ProgramResult r = run(
      "wait-text \"Deutsch\" 10\nkey Return\nwait-text \"Main menu\" 20\n"
      "key Down\nkey Down\nkey Return\n"
      "wait-text \"Define keys\" 10\nscreenshot first.bin\n"
      "key Return\n"          // key 1: keeps Up
      "key a\n"               // key 2: A
      "key a\nkey b\n"        // key 3: A again is refused, then B
      "key Return\n"          // key 4: keeps Right
      "key Up\nkey c\n"       // key 6: Up is key 1's, then C
      "key Return\n"          // key 5: keeps Alt
      "key Return\n"          // key 7: keeps Left Shift
      "wait-text \"Enter stores, Esc cancels\" 10\nscreenshot last.bin\nkey Return\n"
      "wait-text \"Arrows choose, Enter confirms\" 10\nkey Down\nkey Down\nkey Down\nkey Return\n",  // save and leave
      {"--trace", trace});
  ASSERT_EQ(r.exit_code, 0) << r.err;

  TextScreen first = shot("first.bin");
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.row(7)[0], '\xC9');
  EXPECT_EQ(first.row(8).substr(2, text(1, 122).size()), text(1, 122));
  EXPECT_EQ(first.row(8).substr(59, 4), ": Up");
  EXPECT_EQ(first.row(8).substr(76, 3), "<--");
  EXPECT_EQ(first.row(9).substr(1, 78), std::string(78, ' '));  // later rows come one by one
  EXPECT_NE(first.row(16).find(text(1, 131)), std::string::npos);

  TextScreen last = shot("last.bin");
  ASSERT_TRUE(last.ok);
  const char* names[7] = {"Up", "A", "B", "Right", "C", "Alt", "Left Shift"};
  const int labels[7] = {122, 123, 124, 125, 126, 127, 298};
  for (int row = 0; row < 7; ++row) {
    std::string line = last.row(8 + row);
    EXPECT_EQ(line.substr(2, text(1, labels[row]).size()), text(1, labels[row])) << row;
    EXPECT_EQ(line.substr(61, 18), std::string(names[row]) + std::string(18 - std::string(names[row]).size(), ' '))
        << row;  // the marker went with the choice
  }
  EXPECT_NE(last.row(16).find(text(1, 133)), std::string::npos);

  std::string param = file("param.cfg");
  ASSERT_EQ(param.size(), 572u);
  EXPECT_EQ(param.substr(0x02, 6), "\x48\x1E\x30\x4D\x38\x2E");
  EXPECT_EQ(param[0x4C], 0x2A);
  EXPECT_EQ(count(read_file(trace), "dos beep"), 3u);  // two refusals and the end of the rows
}

// Enter keeps a row's old key only while no row above has taken it: key 1
// takes Down, so Enter on key 2 (Down) beeps and waits for another key.
TEST_F(SetupProgram, EnterKeepingAKeyTakenAboveBeepsAndIsAskedAgain) {
  std::string trace = game / "trace.txt";
  ProgramResult r = run(
      "wait-text \"Deutsch\" 10\nkey Return\nwait-text \"Main menu\" 20\n"
      "key Down\nkey Down\nkey Return\n"
      "wait-text \"Define keys\" 10\n"
      "key Down\n"                // key 1: Down
      "key Return\n"              // key 2 keeps Down: refused
      "after 0.5 screenshot refused.bin\nkey a\n"  // then A
      "key Return\nkey Return\nkey Return\nkey Return\nkey Return\n"
      "wait-text \"Enter stores, Esc cancels\" 10\nkey Return\n"
      "wait-text \"Arrows choose, Enter confirms\" 10\nkey Down\nkey Down\nkey Down\nkey Return\n",  // save and leave
      {"--trace", trace});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  TextScreen refused = shot("refused.bin");
  ASSERT_TRUE(refused.ok);
  EXPECT_EQ(refused.row(9).substr(59, 20), ": Down" + std::string(11, ' ') + "<--");  // still asking, the old key shown
  EXPECT_EQ(refused.row(10).substr(1, 78), std::string(78, ' '));
  std::string param = file("param.cfg");
  ASSERT_EQ(param.size(), 572u);
  EXPECT_EQ(param.substr(0x02, 6), "\x50\x1E\x4B\x4D\x38\x1D");
  EXPECT_EQ(param[0x4C], 0x2A);
  EXPECT_EQ(count(read_file(trace), "dos beep"), 2u);  // the refusal and the end of the rows
}

// Esc on the first row, on a later one, or at the last prompt after all
// seven keys were chosen: the keys stay as they were, with a beep for an Esc
// past the first row and one for the end of the rows.
TEST_F(SetupProgram, EscOnTheKeyScreenKeepsTheKeys) {
  const struct {
    const char* when;
    const char* keys;
    size_t beeps;
  } cases[] = {
      {"on the first row", "key Escape\n", 0},
      {"on the third row", "key a\nkey b\nkey Escape\n", 1},
      {"at the last prompt",
       "key a\nkey b\nkey c\nkey d\nkey e\nkey f\nkey g\n"
       "wait-text \"Enter stores, Esc cancels\" 10\nkey Escape\n",
       1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.when);
    std::string trace = game / "trace.txt";
    std::error_code none;
    fs::remove(trace, none);
    fs::remove(find_file_nocase(game.path(), "param.cfg"), none);
    ProgramResult r = run(std::string("wait-text \"Deutsch\" 10\nkey Return\nwait-text \"Main menu\" 20\n"
                                      "key Down\nkey Down\nkey Return\nwait-text \"Define keys\" 10\n") +
                              k.keys +
                              "wait-text \"Arrows choose, Enter confirms\" 10\nkey Down\nkey Down\nkey Down\nkey Return\n",
                          {"--trace", trace});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string param = file("param.cfg");
    ASSERT_EQ(param.size(), 572u);
    EXPECT_EQ(param.substr(0x02, 6), "\x48\x50\x4B\x4D\x38\x1D");
    EXPECT_EQ(param[0x4C], 0x2A);
    EXPECT_EQ(count(read_file(trace), "dos beep"), k.beeps);
  }
}

TEST_F(SetupProgram, AJoystickIsCalibratedAndTestedThroughTheGamePort) {
  write_file(game / "param.cfg", param_record(0));
  ProgramResult r = run(
      "wait-text \"Deutsch\" 10\nkey Return\nwait-text \"Main menu\" 20\n"
      // Control mode: joystick again, which takes the centre at once.
      "key Down\nkey Return\nwait-text \"Joystick\" 10\nkey Return\n"
      "wait-text \"Centre taken, press a key\" 10\nscreenshot centre.txt\nkey Return\n"
      // Define controls: the joystick menu, range calibration.
      "wait-text \"Arrows choose, Enter confirms\" 10\nkey Down\nkey Return\nwait-text \"Centre\" 10\nkey Down\nkey Return\n"
      "wait-text \"Stick centred, press a button\" 10\njoystick 0 0 1\nafter 0.2 joystick 0 0 0\n"
      "wait-text \"Stick top left, press a button\" 10\njoystick -127 -127 1\nafter 0.2 joystick -127 -127 0\n"
      "wait-text \"Stick bottom right, press a button\" 10\njoystick 127 127 1\nafter 0.2 joystick 127 127 0\n"
      // The test: left and button 1.
      "wait-text \"Test\" 10\nkey Down\nkey Return\nwait-text \"A key ends the test\" 10\n"
      "joystick -127 0 1\nafter 0.3 screenshot test.txt\nkey Return\n"
      "joystick 0 0 0\nwait-text \"Test\" 10\nkey Down\nkey Return\n"
      // Save and leave.
      "wait-text \"Arrows choose, Enter confirms\" 10\nkey Down\nkey Down\nkey Down\nkey Return\n",
      {"--joystick", "1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string test = read_file(game / "test.txt");
  EXPECT_NE(test.find(tools::setup_text(1, 143)), std::string::npos) << test;
  EXPECT_NE(test.find(tools::setup_text(1, 147)), std::string::npos) << test;
  EXPECT_EQ(test.find(tools::setup_text(1, 144)), std::string::npos) << test;

  // The user's file keeps its own name, as it was spelt.
  EXPECT_TRUE(fs::exists(game / "param.cfg"));
  EXPECT_FALSE(fs::exists(game / "PARAM.CFG"));
  std::string param = file("param.cfg");
  ASSERT_GE(param.size(), 572u);
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(param[at])) | uint32_t(uint8_t(param[at + 1])) << 8 |
           uint32_t(uint8_t(param[at + 2])) << 16 | uint32_t(uint8_t(param[at + 3])) << 24;
  };
  EXPECT_EQ(param[0x01], 0);  // joystick
  uint32_t x_low = u32(0x08), x_high = u32(0x0C), y_low = u32(0x10), y_high = u32(0x14);
  EXPECT_LT(x_low, 100u);  // the corners, 10 counts inside
  EXPECT_GT(x_high, 500u);
  EXPECT_LT(y_low, 100u);
  EXPECT_GT(y_high, 500u);
  EXPECT_GT(x_low, 10u);
}

// Each corner of the range calibration is where the stick is when the button
// is let go, the last measurement before the next prompt.
TEST_F(SetupProgram, TheRangeCalibrationTakesEachCornerWhereTheButtonIsLetGo) {
  write_file(game / "param.cfg", param_record(0));
  ProgramResult r = run(
      "wait-text \"Deutsch\" 10\nkey Return\nwait-text \"Main menu\" 20\n"
      "key Down\nkey Down\nkey Return\nwait-text \"Centre\" 10\nkey Down\nkey Return\n"
      "wait-text \"Stick centred, press a button\" 10\njoystick 0 0 1\nafter 0.2 joystick 0 0 0\n"
      // Pressed in the middle, let go in the corner.
      "wait-text \"Stick top left, press a button\" 10\njoystick 0 0 1\nafter 0.2 joystick -127 -127 1\nafter 0.2 joystick -127 -127 0\n"
      "wait-text \"Stick bottom right, press a button\" 10\njoystick 0 0 1\nafter 0.2 joystick 127 127 1\nafter 0.2 joystick 127 127 0\n"
      "wait-text \"Test\" 10\nscreenshot menu.txt\nkey Escape\n"
      "wait-text \"Arrows choose, Enter confirms\" 10\nkey Down\nkey Down\nkey Down\nkey Return\n",
      {"--joystick", "1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string menu = read_file(game / "menu.txt");
  EXPECT_EQ(menu.find(tools::setup_text(1, 140)), std::string::npos) << menu;  // accepted at once
  std::string param = file("param.cfg");
  ASSERT_GE(param.size(), 572u);
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(param[at])) | uint32_t(uint8_t(param[at + 1])) << 8 |
           uint32_t(uint8_t(param[at + 2])) << 16 | uint32_t(uint8_t(param[at + 3])) << 24;
  };
  EXPECT_LT(u32(0x08), 100u);  // x low and y low from the top left corner
  EXPECT_LT(u32(0x10), 100u);
  EXPECT_GT(u32(0x0C), 500u);  // x high and y high from the bottom right one
  EXPECT_GT(u32(0x14), 500u);
}

// Corners within half the centre count of the centre are refused with a
// message and the calibration starts again; a key then leaves it and the
// stored limits stay as they were.
TEST_F(SetupProgram, ARangeTooSmallIsRefusedAndAskedAgain) {
  write_file(game / "param.cfg", param_record(0));
  ProgramResult r = run(
      "wait-text \"Deutsch\" 10\nkey Return\nwait-text \"Main menu\" 20\n"
      "key Down\nkey Down\nkey Return\nwait-text \"Centre\" 10\nkey Down\nkey Return\n"
      "wait-text \"Stick centred, press a button\" 10\njoystick 0 0 1\nafter 0.2 joystick 0 0 0\n"
      "wait-text \"Stick top left, press a button\" 10\njoystick -60 -60 1\nafter 0.2 joystick -60 -60 0\n"
      "wait-text \"Stick bottom right, press a button\" 10\njoystick 60 60 1\nafter 0.2 joystick 60 60 0\n"
      "wait-text \"Range too small, once more\" 10\nscreenshot refused.txt\nkey Return\n"
      "wait-text \"Stick centred, press a button\" 10\nscreenshot again.txt\nkey Escape\n"
      "wait-text \"Test\" 10\nkey Escape\n"
      "wait-text \"Arrows choose, Enter confirms\" 10\nkey Down\nkey Down\nkey Down\nkey Return\n",  // save and leave
      {"--joystick", "1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(read_file(game / "again.txt").find(tools::setup_text(1, 137)), std::string::npos);
  std::string param = file("param.cfg");
  ASSERT_EQ(param.size(), 572u);
  EXPECT_EQ(param.substr(0x08, 16), std::string(16, '\xFF'));  // the limits as they were
}

// One corner short of half the centre count on one axis only is enough to
// refuse the calibration: each of the four limits is checked on its own.
TEST_F(SetupProgram, ARangeTooSmallOnOneSideOfOneAxisIsRefused) {
  const struct {
    const char* side;
    const char* top_left;
    const char* bottom_right;
  } cases[] = {
      {"top", "-127 -60", "127 127"},
      {"bottom", "-127 -127", "127 30"},
      {"left", "-60 -127", "127 127"},
      {"right", "-127 -127", "30 127"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.side);
    std::error_code none;
    fs::remove(find_file_nocase(game.path(), "param.cfg"), none);  // the last case's save
    write_file(game / "param.cfg", param_record(0));
    std::string tl = k.top_left, br = k.bottom_right;
    ProgramResult r = run(
        "wait-text \"Deutsch\" 10\nkey Return\nwait-text \"Main menu\" 20\n"
        "key Down\nkey Down\nkey Return\nwait-text \"Centre\" 10\nkey Down\nkey Return\n"
        "wait-text \"Stick centred, press a button\" 10\njoystick 0 0 1\nafter 0.2 joystick 0 0 0\n"
        "wait-text \"Stick top left, press a button\" 10\njoystick " + tl + " 1\nafter 0.2 joystick " + tl + " 0\n"
        "wait-text \"Stick bottom right, press a button\" 10\njoystick " + br + " 1\nafter 0.2 joystick " + br + " 0\n"
        "after 1.0 screenshot after.txt\nkey Return\n"
        "wait-text \"Stick centred, press a button\" 10\nkey Escape\n"
        "wait-text \"Test\" 10\nkey Escape\n"
        "wait-text \"Arrows choose, Enter confirms\" 10\nkey Down\nkey Down\nkey Down\nkey Return\n",  // save and leave
        {"--joystick", "1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string after = read_file(game / "after.txt");
    EXPECT_NE(after.find(tools::setup_text(1, 140)), std::string::npos) << after;
    std::string param = file("param.cfg");
    ASSERT_EQ(param.size(), 572u);
    EXPECT_EQ(param.substr(0x08, 16), std::string(16, '\xFF'));  // the limits as they were
  }
}

TEST_F(SetupProgram, WithoutAJoystickChoosingItShowsTheMessageAndKeepsTheKeyboard) {
  ProgramResult r = run(
      "wait-text \"Deutsch\" 10\nkey Return\nwait-text \"Main menu\" 20\n"
      "key Down\nkey Return\nwait-text \"Joystick\" 10\nkey Up\nkey Return\n"
      "wait-text \"No game port answers\" 10\nscreenshot box.bin\nkey Return\n"
      "wait-text \"Arrows choose, Enter confirms\" 10\nkey Return\nwait-text \"Joystick\" 10\nkey Escape\n"  // Esc keeps the mode
      "wait-text \"Arrows choose, Enter confirms\" 10\nkey Down\nkey Down\nkey Down\nkey Down\nkey Return\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  TextScreen box = shot("box.bin");
  ASSERT_TRUE(box.ok);
  EXPECT_NE(box.row(11).find(text(1, 96)), std::string::npos);
  EXPECT_EQ(box.count_attr(11, 0x47), 80);
  std::string param = file("param.cfg");
  ASSERT_EQ(param.size(), 572u);
  EXPECT_EQ(param[0x01], 1);
}

TEST_F(SetupProgram, CtrlCAndCtrlBreakInAMenuDoNotEndTheProgram) {
  ProgramResult r = run(
      "wait-text \"Deutsch\" 10\nkey Return\nwait-text \"Main menu\" 20\n"
      "key LeftCtrl+c\nkey LeftCtrl+Pause\nafter 1.0 key Down\nafter 0.5 screenshot menu.bin\n"
      "key Up\nkey Up\nkey Return\nwait-text \"Leave setup? (Y/N)\" 10\ntype \"y\"\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  TextScreen menu = shot("menu.bin");
  ASSERT_TRUE(menu.ok);
  EXPECT_GT(menu.count_attr(10, 0x70), 20);  // the menu answered the next key
  EXPECT_EQ(lines(read_file(game / "end.txt"))[0], "Setup finished.");
}

}  // namespace
