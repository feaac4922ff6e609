/*
 * Tests the language text loader and the key name loader against libraries built by the library
 * writer. Each test writes SETUP.LID into the fixture's drive folder, opens it, sets
 * current_language and then loads and checks the results. The real members are compared with their
 * source texts for both setup and install. Hand-written members cover escapes, duplicate lines,
 * end lines, values that are cut, and members without an end. A missing member is reported in a
 * window that waits for a key.
 */
#include <string>
#include <vector>

#include "textui/tests/textui_fixture.h"
#include "tools/formats/lid_writer.h"
#include "tools/setup/setup_texts.h"

namespace textui::testing {
namespace {

class LanguageTextsTest : public TextUiTest {
 protected:
  // A failed ASSERT inside this helper returns only from the helper, not from the calling test.
  void open_library(const std::vector<tools::LidMember>& members, const tools::LidOptions& o = {}) {
    put_file(c + "/SETUP.LID", tools::build_lid(members, o));
    ASSERT_GE(library_open("SETUP.LID"), 0);
  }
  static std::vector<tools::LidMember> ours() { return tools::setup_lid_members(); }
  // All rows are joined with newlines, so a search finds text on any row.
  static std::string screen() {
    std::string s;
    for (int y = 0; y < SCREEN_ROWS; ++y) s += row(y) + "\n";
    return s;
  }
};

TEST_F(LanguageTextsTest, OurMembersFillAllThreeHundredSlotsInEachLanguage) {
  for (tools::LidFor program : {tools::LidFor::Setup, tools::LidFor::Install}) {
    // library_open is fatal when a library is already open, so the previous one is closed first.
    library_close();
    open_library(tools::setup_lid_members(program));
    for (int language = 1; language <= 3; ++language) {
      current_language = language;
      ASSERT_EQ(load_language_texts(), 1);
      for (int slot = 1; slot <= LANGUAGE_TEXTS; ++slot)
        ASSERT_EQ(std::string(language_text(slot)), tools::to_cp437(tools::setup_text(language, slot, program)))
            << "language " << language << " slot " << slot;
    }
  }
  // The installer's library speaks of its own target folder where setup's has a notice.
  EXPECT_STREQ(language_text(3), "Zielordner");
}

TEST_F(LanguageTextsTest, KeysEscapesDuplicatesAndTheEndLine) {
  open_library(ours());
  current_language = 2;
  ASSERT_EQ(load_language_texts(), 1);
  EXPECT_STREQ(language_text(12), "Aide");                   // "  instr_12 " fills slot 12
  EXPECT_STREQ(language_text(173), "Carte son");            // the later of two lines
  EXPECT_STREQ(language_text(171), "Vantle! Programme de configuration");  // \V is V
  EXPECT_STREQ(language_text(297), "Lancez dans le dossier du jeu (C:\\VANTLE)");
  EXPECT_STREQ(language_text(84), "Erreur : %s\n");
  EXPECT_STREQ(language_text(188), "Choisissez \"Jouer MIDI\" ou \"Jouer WAV\"");
  EXPECT_STREQ(language_text(1), "Aucun dossier cible");     // not the line after END
  EXPECT_STREQ(language_text(111), "Audio num\x82rique");   // code page 437
  EXPECT_EQ(language_text(290)[0], 'O');
  // Slots 0 and 301 lie outside slots 1 to 300 and give the empty string.
  EXPECT_STREQ(language_text(0), "");
  EXPECT_STREQ(language_text(301), "");
}

// Checks that slot names match in any case and may follow leading blanks. Text after the closing
// quote and a CR before the newline are ignored. A number with a leading zero names no slot, and
// 301 lies beyond the table. A 200-character value is cut to LANGUAGE_VALUE_LENGTH. Lines after a
// lower-case end line are not read.
TEST_F(LanguageTextsTest, HandWrittenMemberFormat) {
  std::string text =
      "Instr_1\"one\"\n"
      "  INSTR_2 \"two \\\"quoted\\\" \\\\ \\n\\b\\f\\r\\x\" trailing words\r\n"
      "Instr_02\"leading zero: no slot\"\n"
      "Instr_300\"the last slot\"\n"
      "Instr_301\"beyond the table\"\n"
      "Instr_3\"" + std::string(200, 'v') + "\"\n"
      "end\n"
      "Instr_4\"after the end\"\n";
  open_library({{"SETUP.EN", text}});
  ASSERT_EQ(load_language_texts(), 1);
  EXPECT_STREQ(language_text(1), "one");
  EXPECT_STREQ(language_text(2), "two \"quoted\" \\ \n\b\f\rx");
  EXPECT_EQ(std::string(language_text(3)), std::string(LANGUAGE_VALUE_LENGTH, 'v'));  // cut
  EXPECT_STREQ(language_text(300), "the last slot");
  EXPECT_STREQ(language_text(301), "");
  // Slot 4 is named only after the end line, and slot 5 is never named.
  EXPECT_FALSE(language_text_loaded(4));
  EXPECT_FALSE(language_text_loaded(5));
}

// The second load, for language 3, discards the English text that filled slot 5.
TEST_F(LanguageTextsTest, LoadingReplacesEveryEarlierText) {
  open_library({{"SETUP.EN", "Instr_5\"english\"\nEND\n"}, {"SETUP.GE", "Instr_6\"deutsch\"\nEND\n"}});
  ASSERT_EQ(load_language_texts(), 1);
  current_language = 3;
  ASSERT_EQ(load_language_texts(), 1);
  EXPECT_FALSE(language_text_loaded(5));
  EXPECT_STREQ(language_text(6), "deutsch");
}

// The library holds only SETUP.FR, so the member for the current language is missing. The load
// returns 0 and shows its message, and the queued Enter is used up by the wait.
TEST_F(LanguageTextsTest, AMissingMemberShowsItsWindowAndWaitsForAKey) {
  open_library({{"SETUP.FR", "END\n"}});
  keys({kEnter});
  ASSERT_EQ(load_language_texts(), 0);
  EXPECT_NE(screen().find("Cannot load language file"), std::string::npos);
  EXPECT_EQ(attr(1, 11), 0x47);
  EXPECT_FALSE(pc::bios_key_available());
}

// SETUP.EN has no end line, so the loader reads on into KEYBOARD.EN and fills slot 2 from it.
// Reading past the end of the file is then fatal.
TEST_F(LanguageTextsTest, AMemberWithoutItsEndRunsOnIntoTheNextAndEndsAtTheFilesEnd) {
  tools::LidOptions o;
  open_library({{"SETUP.EN", "Instr_1\"one\"\n"}, {"KEYBOARD.EN", "Instr_2\"two\"\n"}}, o);
  try {
    load_language_texts();
    FAIL() << "no fatal error";
  } catch (const Fatal& f) {
    EXPECT_EQ(f.message, "Error reading from library");
  }
  EXPECT_STREQ(language_text(2), "two");  // read from the member behind it
}

TEST_F(LanguageTextsTest, ProgressBarFillsWhileLoading) {
  open_library(ours());
  show_loading_box();
  // The box is 68 wide and starts at column 6. The message goes on client row 2, which is screen
  // row 13. Row 12 holds only the bar.
  EXPECT_EQ(row(12).substr(6, 68).find("Loading - Please wait!"), std::string::npos);
  EXPECT_NE(row(13).find("Loading - Please wait!"), std::string::npos);
  ASSERT_EQ(load_language_texts(), 1);
  int filled = 0;
  // The 64 bar cells run from column 8 to column 71. A cell filled with colours 7 on 7 has
  // attribute 0x77.
  for (int x = 8; x <= 71; ++x) filled += attr(x, 12) == 0x77;
  EXPECT_EQ(filled, 64);  // 300 lines and more: the bar is full
}

TEST_F(LanguageTextsTest, OurKeyNamesNameEveryScanCode) {
  open_library(ours());
  for (int language = 1; language <= 3; ++language) {
    current_language = language;
    ASSERT_EQ(load_key_names(), 1);
    for (int code = 0; code < KEY_NAMES; ++code)
      EXPECT_EQ(std::string(key_name(code)), tools::to_cp437(tools::setup_key_name(language, code)))
          << "language " << language << " code " << code;
  }
  current_language = 1;
  ASSERT_EQ(load_key_names(), 1);
  EXPECT_STREQ(key_name(0x2A), "Left Shift");  // quoted: its blank kept
  EXPECT_STREQ(key_name(0x10), "Q");           // a single token is code and name
  // A line of a single token stores that token's first character as the code.
  EXPECT_EQ(key_name_table[0x10].code, 'Q');
  EXPECT_STREQ(key_name(0x27), ";");           // blanks before it: an entry
  EXPECT_EQ(key_name_table[0x48].code, '4');
  EXPECT_STREQ(key_name(128), "");
  EXPECT_STREQ(key_name(-1), "");
}

// Checks that comment lines, empty lines and blank-only lines are skipped. A quoted name is cut to
// 77 characters, and a single token is both code and name. Only the first word after the code is
// kept. An *END line in any case ends the table.
TEST_F(LanguageTextsTest, HandWrittenKeyNameMember) {
  std::string long_name(80, 'n');
  std::string text =
      "; comment\r\n"
      "\r\n"
      "00 zero\r\n"
      "   \t\r\n"
      "01 \"" + long_name + "\"\r\n"
      "02\r\n"  // a line of one token
      "03 three extra words\r\n"
      "x *end\r\n"
      "04 never\r\n"
      "Z *END\r\n";
  open_library({{"KEYBOARD.EN", text}});
  ASSERT_EQ(load_key_names(), 1);
  EXPECT_STREQ(key_name(0), "zero");
  EXPECT_EQ(std::string(key_name(1)), long_name.substr(0, 77));
  EXPECT_STREQ(key_name(2), "02");
  EXPECT_STREQ(key_name(3), "three");
  EXPECT_EQ(key_name_table[4].code, 'x');  // the *END line's code is stored, its name is not
  EXPECT_STREQ(key_name(4), "");
  EXPECT_STREQ(key_name(5), "");
}

TEST_F(LanguageTextsTest, TheMembersLastLineIsNeverAnEntry) {
  // With two lines, only the first becomes an entry.
  open_library({{"KEYBOARD.EN", "00 a\r\n01 b\r\n"}});
  ASSERT_EQ(load_key_names(), 1);
  EXPECT_STREQ(key_name(0), "a");
  EXPECT_STREQ(key_name(1), "");
}

TEST_F(LanguageTextsTest, ALastLineWithoutItsCrEndsWithTheMember) {
  // The unterminated line "02 c" is dropped. It is not extended into the next member's bytes.
  open_library({{"KEYBOARD.EN", "00 a\r\n01 b\r\n02 c"}, {"SETUP.EN", "behind\r\n"}});
  ASSERT_EQ(load_key_names(), 1);
  EXPECT_STREQ(key_name(1), "b");
  EXPECT_STREQ(key_name(2), "");
}

TEST_F(LanguageTextsTest, AMissingKeyNameMemberIsReportedInAMessageBox) {
  open_library({{"SETUP.EN", "END\n"}});
  keys({kEnter});
  // With no key name member, the load returns 0, and the queued Enter answers the message box.
  EXPECT_EQ(load_key_names(), 0);
  EXPECT_FALSE(pc::bios_key_available());
}

}  // namespace
}  // namespace textui::testing
