/*
 * Tests the installer's parts one at a time on the fixture's simulated PC: the -C switch, the
 * medium probe, the target-directory checks and prompt, the critical-error box, the archive
 * message routine and whole install_set runs. screen_while_waiting captures the screen while the
 * code waits and types the given keys then, and KeyFeeder types longer sequences. InstallSetTest
 * writes a FULL.VNT set built from the game tree. It also routes archive messages through
 * logging_handler, which types Enter before each boxed message so that runs do not block.
 */
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "install/tests/installer_fixture.h"
#include "platform/devices/vga.h"
#include "platform/services/dos.h"

namespace install_test {
namespace {

using install::ArchiveEntryRecord;

// --- command line and medium --------------------------------------------------------------

TEST_F(InstallerTest, TheCSwitchIsAnyArgumentStartingWithDashAndCInEitherCase) {
  struct Case {
    std::vector<const char*> args;
    int expected;
  };
  const Case cases[] = {
      {{"D:\\INSTALL.EXE"}, 0},
      {{"D:\\INSTALL.EXE", "-C"}, 1},
      {{"D:\\INSTALL.EXE", "-c"}, 1},
      {{"D:\\INSTALL.EXE", "-CDROM"}, 1},
      {{"-C"}, 1},  // the program path is looked at too
      {{"D:\\INSTALL.EXE", "/C"}, 0},
      {{"D:\\INSTALL.EXE", "C"}, 0},
      {{"D:\\INSTALL.EXE", "-X", "-c"}, 1},
  };
  // Each case builds a char* array from literals because read_c_switch takes char pointers, as
  // main does; a failure names the last argument.
  for (const Case& k : cases) {
    std::vector<char*> argv;
    for (const char* a : k.args) argv.push_back(const_cast<char*>(a));
    EXPECT_EQ(install::read_c_switch(int(argv.size()), argv.data()), k.expected) << k.args.back();
  }
}

TEST_F(InstallerTest, TheMediumProbeTellsWritableReadOnlyAndWriteProtectedMedia) {
  // Only R: (when it shows the r folder) and W: carry MINIMAL.VNT; R: swaps to the empty folder
  // for the case that expects 0.
  put_file(r + "/MINIMAL.VNT", "x");
  put_file(w + "/MINIMAL.VNT", "x");
  std::string empty_ro = root + "/e";
  fs::create_directory(empty_ro);
  struct Case {
    // Drive numbers count from A = 1, so char('@' + drive) prints the letter: '@' + 3 is 'C'.
    int drive;  // 3 = C: writable, 18 = R: read-only, 23 = W: write-protected
    int c_switch;
    bool minimal_set;
    int expected;
  };
  const Case cases[] = {
      {3, 0, false, 0}, {3, 1, false, 1}, {18, 0, true, 1}, {18, 0, false, 0}, {23, 0, true, 1}, {23, 1, true, 1},
  };
  for (const Case& k : cases) {
    // The R: medium is swapped before each R: case, so whether the minimal set is present is
    // decided per case.
    if (k.drive == 18) pc::dos_change_medium('R', k.minimal_set ? r : empty_ro);
    ASSERT_EQ(crt::_chdrive(k.drive), 0);
    // On C: the mode follows the switch; on R: it is 1 only when MINIMAL.VNT is present; on W: it
    // is 1 whatever the switch.
    std::string shown = screen_while_waiting([&] { install::detect_install_medium(k.c_switch); });
    EXPECT_EQ(install::cd_install_mode, k.expected) << "drive " << char('@' + k.drive) << " switch " << k.c_switch;
    // The probe never asks the user, and leaves no probe file behind.
    EXPECT_EQ(shown, "");
    EXPECT_FALSE(exists(c + "/DUMMY.CDR"));
    // Only the write-protected drive leaves critical_error_flag at 1, and yet no box is shown.
    EXPECT_EQ(install::critical_error_flag, k.drive == 23 ? 1 : 0);
  }
  // Returns to C:, the drive the fixture saved as current.
  crt::_chdrive(3);
}

// --- target checks ----------------------------------------------------------------------------

TEST_F(InstallerTest, TheTargetChecksGiveTheFirstFailingMessage) {
  struct Case {
    const char* text;
    int expected;  // 0 accepted, else the language text shown
  };
  // 6 is shown for an empty text, 7 for a malformed path, including relative, root-only, dot,
  // wildcard and doubled-separator forms, and 8 for a drive that cannot take the installation.
  const Case cases[] = {
      {"", 6},
      {"C:", 7},
      {"\\GAMES", 7},
      {"C:\\", 7},
      {"C:GAMES", 7},
      {"C:\\..\\GAMES", 7},
      {"C:\\GAMES\\..\\..\\X", 7},
      {"C:\\GAMES\\.\\X", 7},
      {"C:\\GA*ES", 7},
      {"C:\\GAMES\\\\X", 7},
      {"1:\\GAMES", 7},
      {"Q:\\GAMES", 8},  // a drive the PC does not have
      {"R:\\GAMES", 8},  // a read-only medium has no free space
      {"C:\\GAMES", 0},
      {"C:\\GAMES\\VANTLE\\", 0},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(install::check_target_text(k.text), k.expected) << k.text;
    // Whatever happened, the saved drive and directory are current again.
    EXPECT_EQ(current_directory(), "C:\\") << k.text;
  }
  // An accepted target is created at every level, and a trailing backslash is accepted.
  EXPECT_TRUE(fs::is_directory(c + "/GAMES/VANTLE"));
  // Nothing appears beside the C: folder, so no dot-dot case escaped the drive.
  EXPECT_FALSE(fs::exists(root + "/GAMES"));
}

// Every character DOS refuses in a name, a control character and the blank
// (32) refuse the target with the message for a path without a directory;
// "!" (33) and the other signs DOS takes make a folder of that name.
TEST_F(InstallerTest, ACharacterDosRefusesInANameRefusesTheTarget) {
  const std::string refused = "\"*+,/:;<=>?[]| \x01\x1F";
  for (char bad : refused) {
    std::string target = std::string("C:\\GA") + bad + "ES";
    EXPECT_EQ(install::check_target_text(target.c_str()), 7) << "character " << int(uint8_t(bad));
  }
  std::vector<std::string> made;
  for (const auto& e : fs::directory_iterator(c))
    if (e.is_directory()) made.push_back(e.path().filename().string());
  // The streamed front() runs only when the check fails, that is when made is not empty.
  EXPECT_TRUE(made.empty()) << made.front();

  for (char good : std::string("!#$%&'()-@^_`{}~")) {
    std::string name = std::string("GA") + good + "ES";
    // Each accepted sign leaves a folder of that exact name.
    EXPECT_EQ(install::check_target_text(("C:\\" + name).c_str()), 0) << "character " << int(uint8_t(good));
    EXPECT_TRUE(fs::is_directory(c + "/" + name)) << name;
  }
}

TEST_F(InstallerTest, TheTargetDriveNeedsNineMillionFreeBytes) {
  struct Case {
    uint16_t ax, bx, cx;
    int expected;
  };
  // 8,999,999 = 2999 x 3001; 9,000,000 = 3000 x 3000; 128 x 65535 x 512 is
  // past 2^31 and must not wrap to a negative count.
  const Case cases[] = {{1, 2999, 3001, 8}, {1, 3000, 3000, 0}, {0xFFFF, 0, 0, 8}, {128, 65535, 512, 0}};
  for (const Case& k : cases) {
    ASSERT_TRUE(pc::dos_set_free_space_raw('C', k.ax, k.bx, k.cx));
    EXPECT_EQ(install::check_target_text("C:\\VANTLE"), k.expected) << k.bx << " x " << k.cx;
  }
}

TEST_F(InstallerTest, CreatingATargetMakesEveryLevelAndVerifyingReturnsToTheSavedDirectory) {
  fs::create_directory(c + "/START");
  ASSERT_EQ(crt::chdir("\\START"), 0);
  textui::copy_text(install::saved_directory, sizeof install::saved_directory, "\\START");
  // The path is built from \START, and the current directory is restored afterwards.
  EXPECT_EQ(install::create_directory_path("C:\\GAMES\\VANTLE\\DATA"), 1);
  EXPECT_TRUE(fs::is_directory(c + "/GAMES/VANTLE/DATA"));
  EXPECT_EQ(current_directory(), "C:\\START");
  EXPECT_EQ(install::verify_target_directory("C:\\GAMES\\VANTLE\\"), 1);
  // Verification accepts a trailing backslash and lower case, and refuses a missing folder, a
  // missing drive and an empty text.
  EXPECT_EQ(install::verify_target_directory("c:\\games\\vantle"), 1);
  EXPECT_EQ(install::verify_target_directory("C:\\NOWHERE"), 0);
  EXPECT_EQ(install::verify_target_directory("Q:\\GAMES"), 0);
  EXPECT_EQ(install::verify_target_directory(""), 0);
  EXPECT_EQ(current_directory(), "C:\\START");
}

TEST_F(InstallerTest, AMinimalInstallationFromAReadOnlyMediumWritesTheMediumsDriveLetter) {
  install::cd_install_mode = 1;
  install::minimal_install = 1;
  install::saved_drive = 4;  // started on D:
  EXPECT_EQ(install::check_target_text("C:\\VANTLE"), 0);
  // saved_drive 4 is D:, so the CDROM file holds the single letter D.
  EXPECT_EQ(file(c + "/VANTLE/CDROM"), "D");
  // Not for a full installation, nor outside read-only-medium mode.
  install::minimal_install = 0;
  EXPECT_EQ(install::check_target_text("C:\\FULL"), 0);
  EXPECT_FALSE(exists(c + "/FULL/CDROM"));
  install::minimal_install = 1;
  install::cd_install_mode = 0;
  EXPECT_EQ(install::check_target_text("C:\\DISK"), 0);
  EXPECT_FALSE(exists(c + "/DISK/CDROM"));
}

TEST_F(InstallerTest, ThePromptUpperCasesTheTextAndAsksAgainAfterAMessage) {
  std::vector<uint16_t> keys;
  for (int i = 0; i < 9; ++i) keys.push_back(kBackspace);
  for (char ch_ : std::string("c:")) keys.push_back(ch(ch_));
  // The prompt upper-cases the typed "c:"; "C:" has no directory part, so it is refused with a
  // message.
  keys.push_back(kEnter);  // "c:": no directory part
  keys.push_back(kEnter);  // dismisses the message
  // After Enter closes the message, the field still holds "C:", so "\games" completes it to
  // C:\GAMES.
  for (char ch_ : std::string("\\games")) keys.push_back(ch(ch_));
  keys.push_back(kEnter);
  KeyFeeder feeder(keys);
  EXPECT_EQ(install::prompt_target_directory(), 1);
  EXPECT_STREQ(install::target_directory, "C:\\GAMES");
  EXPECT_TRUE(fs::is_directory(c + "/GAMES"));
}

TEST_F(InstallerTest, EscInThePromptGivesUpWithItsMessage) {
  std::string shown = screen_while_waiting([] {
    pc::bios_store_key(kEsc);
    EXPECT_EQ(install::prompt_target_directory(), 0);
  });
  EXPECT_NE(shown.find(text_of(5)), std::string::npos) << shown;
  // Esc leaves target_directory at "!!", the value this test requires.
  EXPECT_STREQ(install::target_directory, "!!");
}

// --- critical errors --------------------------------------------------------------------------

TEST_F(InstallerTest, TheCriticalErrorBoxRetriesOnAnyKeyAndFailsOnEsc) {
  struct Case {
    unsigned device_error, error_code;
    uint16_t key;
    int answer, flag;
  };
  // Every key except Esc retries and leaves the flag clear. Esc answers ignore and sets
  // CRITICAL_ESCAPE, also for 0x8000, whose top bit marks a non-disk device in the DOS
  // critical-error convention.
  const Case cases[] = {
      {0x0102, 0x00, kEnter, crt::_HARDERR_RETRY, 0},
      {0x0102, 0x02, ch('r'), crt::_HARDERR_RETRY, 0},
      {0x0102, 0x00, kEsc, crt::_HARDERR_IGNORE, install::CRITICAL_ESCAPE},
      {0x8000, 0x00, kEsc, crt::_HARDERR_IGNORE, install::CRITICAL_ESCAPE},
  };
  for (const Case& k : cases) {
    install::critical_error_flag = 0;
    int answer = -1;
    Shown s = shown_while_waiting(
        [&] { answer = install::install_critical_error_handler(k.device_error, k.error_code, 0); }, {k.key});
    EXPECT_EQ(answer, k.answer);
    EXPECT_EQ(install::critical_error_flag, k.flag);
    ASSERT_FALSE(s.bytes.empty());
    EXPECT_NE(s.row(10).find(text_of(77)), std::string::npos);
    EXPECT_NE(s.row(12).find(text_of(78)), std::string::npos);
    EXPECT_EQ(s.attr(1, 12), 0x47);  // red
  }
}

TEST_F(InstallerTest, AfterEscEveryLaterCriticalErrorFailsWithoutABox) {
  install::critical_error_flag = install::CRITICAL_ESCAPE;
  int answer = -1;
  // Once Esc has been pressed, the handler fails at once and never waits for a key.
  std::string shown = screen_while_waiting([&] { answer = install::install_critical_error_handler(0x0100, 0, 0); });
  EXPECT_EQ(shown, "");
  EXPECT_EQ(answer, crt::_HARDERR_IGNORE);
  EXPECT_EQ(install::critical_error_flag, install::CRITICAL_ESCAPE);
}

TEST_F(InstallerTest, AWriteToAProtectedDiskAsksAndEscFailsTheDosCall) {
  int handle = 0;
  // creat reaches the handler through the _harderr hook the fixture installs; Esc makes the DOS
  // call fail, so no handle and no file result.
  std::string shown = screen_while_waiting([&] { handle = crt::creat("W:\\FILE.DAT", crt::kIREAD | crt::kIWRITE); },
                                           {kEsc});
  EXPECT_NE(shown.find(text_of(77)), std::string::npos);
  EXPECT_LT(handle, 0);
  EXPECT_EQ(install::critical_error_flag, install::CRITICAL_ESCAPE);
  EXPECT_FALSE(exists(w + "/FILE.DAT"));
}

TEST_F(InstallerTest, EscDuringAnExtractionLeavesTheBoxOnTheScreenUntilTheNextMessage) {
  install::open_progress_window();
  // 4000 bytes is the 80 × 25 text screen at two bytes per cell.
  std::string before(reinterpret_cast<const char*>(pc::vga().text()), 4000);
  shown_while_waiting([] { install::install_critical_error_handler(0x0100, 0, 0); }, {kEsc});
  std::string after(reinterpret_cast<const char*>(pc::vga().text()), 4000);
  // After Esc, the error box stays on the visible screen while the back buffer already holds the
  // progress window again.
  EXPECT_NE(after, before);  // not presented after closing
  EXPECT_NE(row(10).find(text_of(11)), std::string::npos);  // the back buffer has the progress window again
  textui::close_progress_box();
}

// --- archive messages ---------------------------------------------------------------------------

TEST_F(InstallerTest, ArchiveMessagesShowTheirBoxesOrNothing) {
  struct Case {
    int32_t value, code;
    std::string expected;  // "" no box
  };
  const std::string path = "C:\\VANTLE\\GAME.DAT";
  const std::string named = ": " + path;  // an error box names the entry it concerns
  // Boxes come for codes 8, 30, 31, 48 only with value 1, 49, and every negative code except -1,
  // the same set logging_handler answers with Enter; error boxes append ": " and the entry's name.
  const Case cases[] = {
      {0, 8, text_of(80) + path},
      {0, 30, text_of(81)},
      {0, 31, text_of(81)},
      {0, 48, ""},
      {1, 48, text_of(79) + path},
      {0, 49, text_of(59) + named},
      {0, -3, text_of(46) + named},
      {0x1234, -7, text_of(50) + named},
      {0, -12, text_of(55) + named},
      {0, -13, text_of(56) + named},
      {0, -15, text_of(58) + named},
      {3, -16, text_of(59) + named},
      {0, -18, text_of(61) + named},
      {0, -28, text_of(71) + named},
      {0, -29, text_of(72) + named},
      {0, -31, text_of(74) + named},
      {0, -32, text_of(75) + named},
      {2, -33, text_of(76) + named},
      {0, -1, ""},
      {0, 5, ""},
      {0, 46, ""},
  };
  for (const Case& k : cases) {
    ArchiveEntryRecord record{};
    std::strcpy(record.name, path.c_str());
    std::string shown =
        screen_while_waiting([&] { install::archive_message_handler(k.value, k.code, &record); });
    if (k.expected.empty()) {
      EXPECT_EQ(shown, "") << k.code;
    } else {
      EXPECT_NE(shown.find(k.expected), std::string::npos) << k.code << "\n" << shown;
    }
    // Only Enter is typed, so no case sets a stop status.
    EXPECT_EQ(record.status, 0) << k.code;
  }
}

TEST_F(InstallerTest, AFailedWriteAfterEscInTheCriticalErrorBoxShowsNoSecondBox) {
  install::critical_error_flag = install::CRITICAL_ESCAPE;
  ArchiveEntryRecord record{};
  // After Esc in the critical-error box, a write error shows no second box.
  EXPECT_EQ(screen_while_waiting([&] { install::archive_message_handler(2, install::ARCHIVE_ERR_WRITE, &record); }),
            "");
}

TEST_F(InstallerTest, ProgressMessagesFillTheBarAndShowTheOutputPath) {
  install::open_progress_window();
  int w = textui::progress_window;
  auto filled = [&] {
    int n = 0;
    // A filled bar cell has attribute 0x77; the bar is 64 cells wide on row 12.
    for (int x = 0; x < 80; ++x) n += attr(x, 12) == 0x77;
    return n;
  };
  ArchiveEntryRecord record{};
  std::strcpy(record.name, "C:\\VANTLE\\DATA\\LEVEL1.DAT");
  record.uncompressed_size = 3000;
  install::archive_message_handler(0, install::ARCHIVE_MSG_ENTRY_START, &record);
  EXPECT_NE(row(13).find("C:\\VANTLE\\DATA\\LEVEL1.DAT"), std::string::npos);
  EXPECT_EQ(filled(), 0);
  install::archive_message_handler(1000, install::ARCHIVE_MSG_PROGRESS, &record);
  // 1000 of 3000 bytes is 33 percent, and 33 × 64 / 100 truncates to 21.
  EXPECT_EQ(filled(), 21);  // 33 % of 64 cells
  install::archive_message_handler(0, install::ARCHIVE_MSG_ENTRY_DONE, &record);
  EXPECT_EQ(filled(), 64);
  // The next entry starts with an empty bar and its own name; an empty file fills it at once.
  std::strcpy(record.name, "C:\\VANTLE\\E.DAT");
  record.uncompressed_size = 0;
  install::archive_message_handler(0, install::ARCHIVE_MSG_ENTRY_START, &record);
  EXPECT_EQ(filled(), 0);
  EXPECT_EQ(row(13).find("LEVEL1"), std::string::npos);
  // With a zero size, PROGRESS gives no error, and DONE fills the whole bar.
  install::archive_message_handler(0, install::ARCHIVE_MSG_PROGRESS, &record);
  install::archive_message_handler(0, install::ARCHIVE_MSG_ENTRY_DONE, &record);
  EXPECT_EQ(filled(), 64);
  // The screen shows what the back buffer holds.
  EXPECT_EQ(pc::vga_read16(textui::TEXT_MEMORY + (12 * 80 + 10) * 2), textui::text_back_buffer[12 * 80 + 10]);
  // Messages redraw into the same window and never open a new one.
  EXPECT_EQ(textui::progress_window, w);
  textui::close_progress_box();
}

TEST_F(InstallerTest, AProgressMessageAfterACriticalErrorStopsTheRun) {
  install::open_progress_window();
  ArchiveEntryRecord record{};
  record.uncompressed_size = 100;
  install::critical_error_flag = install::CRITICAL_ESCAPE;
  install::archive_message_handler(50, install::ARCHIVE_MSG_PROGRESS, &record);
  EXPECT_EQ(record.status, install::ARCHIVE_STATUS_STOP);
  textui::close_progress_box();
}

TEST_F(InstallerTest, EscWaitingAtAnyMessageStopsTheRunAndOtherKeysAreDropped) {
  ArchiveEntryRecord record{};
  pc::bios_store_key(ch('a'));
  // A waiting key that is not Esc is read and discarded, and the run goes on.
  install::archive_message_handler(0, install::ARCHIVE_MSG_STORED_COPY, &record);
  EXPECT_EQ(record.status, 0);
  EXPECT_FALSE(pc::bios_key_available());
  pc::bios_store_key(kEsc);
  install::archive_message_handler(0, install::ARCHIVE_MSG_STORED_COPY, &record);
  EXPECT_EQ(record.status, install::ARCHIVE_STATUS_STOP);
  // A message without a record reads no key.
  pc::bios_store_key(kEsc);
  // Without a record the routine reads no key, so Esc stays in the buffer.
  install::archive_message_handler(0, install::ARCHIVE_MSG_OPENED, nullptr);
  EXPECT_TRUE(pc::bios_key_available());
}

TEST_F(InstallerTest, TheDiskPromptNamesTheDiskAndEscGivesUp) {
  for (uint16_t key : {kEnter, kEsc}) {
    ArchiveEntryRecord record{};
    std::string shown = screen_while_waiting(
        [&] { install::archive_message_handler(2, install::ARCHIVE_MSG_INSERT_DISK, &record); }, {key});
    // The value is the disk number, shown between texts 82 and 83; Esc sets the stop status and
    // Enter leaves it at 0.
    EXPECT_NE(shown.find(text_of(82) + "2" + text_of(83)), std::string::npos) << shown;
    EXPECT_EQ(record.status, key == kEsc ? install::ARCHIVE_STATUS_STOP : 0);
  }
}

// --- extraction -----------------------------------------------------------------------------------

class InstallSetTest : public InstallerTest {
 protected:
  std::vector<tools::InstallFile> tree = tools::install_game_tree();

  void SetUp() override {
    InstallerTest::SetUp();
    // Every InstallSetTest starts with C:\FULL.VNT built from the whole tree.
    put_set(c + "/FULL.VNT", tools::install_set_entries(tree, false));
    install::archive_set_callback(logging_handler, install::ARCHIVE_CALLBACK_MESSAGE);
  }

  // install_set with the progress window open, as the installer calls it.
  int run_set(const std::string& set, const std::string& target) {
    message_log().clear();
    char t[install::TARGET_DIRECTORY_SIZE];
    textui::copy_text(t, sizeof t, target.c_str());
    install::open_progress_window();
    int rc = install::install_set(set.c_str(), t);
    textui::close_progress_box();
    grown_target = t;
    return rc;
  }

  void expect_tree_in(const std::string& dir) {
    for (const tools::InstallFile& f : tree) EXPECT_EQ(bytes_of_file(dir + "/" + f.name), f.data) << f.name;
  }

  // Counts files with the .$$$ extension anywhere below dir.
  static int temporary_files(const std::string& dir) {
    int n = 0;
    for (auto& e : fs::recursive_directory_iterator(dir))
      if (e.path().extension() == ".$$$") ++n;
    return n;
  }

  std::string grown_target;
};

TEST_F(InstallSetTest, TheWholeSetIsExtractedAndTheTargetBecomesCurrent) {
  fs::create_directory(c + "/VANTLE");
  EXPECT_EQ(run_set("FULL.VNT", "C:\\VANTLE"), 1);
  expect_tree_in(c + "/VANTLE");
  EXPECT_EQ(grown_target, "C:\\VANTLE\\");
  EXPECT_EQ(current_directory(), "C:\\VANTLE");
  EXPECT_EQ(temporary_files(c), 0);
  // No error message was logged: every logged code is zero or above.
  for (auto& m : message_log()) EXPECT_GE(m.second, 0) << "message " << m.second;
}

TEST_F(InstallSetTest, AFileThatCannotBeReplacedFailsTheInstallation) {
  fs::create_directories(c + "/VANTLE");
  put_file(c + "/VANTLE/README.TXT", "old");
  fs::permissions(c + "/VANTLE/README.TXT", fs::perms::owner_read);
  EXPECT_EQ(run_set("FULL.VNT", "C:\\VANTLE\\"), 0);
  // The read-only README.TXT brings a READ_ONLY_FILE message with value 1, which shows a box that
  // logging_handler dismisses with Enter; the old contents stay.
  EXPECT_TRUE(logged(install::ARCHIVE_MSG_READ_ONLY_FILE, 1));
  EXPECT_EQ(file(c + "/VANTLE/README.TXT"), "old");
  EXPECT_TRUE(exists(c + "/VANTLE/DATA/LEVELS/LEVEL2.DAT"));  // the rest was extracted
  EXPECT_EQ(current_directory(), "C:\\");  // not changed into a target that failed
}

// Presses Esc just before the first entry's "done" message reaches the installer.
int32_t esc_after_first_entry(int32_t value, int32_t code, ArchiveEntryRecord* record) {
  static bool pressed = false;
  // The flag is reset at each run start, so every run gets exactly one Esc.
  if (code == install::ARCHIVE_MSG_RUN_START) pressed = false;
  if (code == install::ARCHIVE_MSG_ENTRY_DONE && !pressed) {
    pressed = true;
    pc::bios_store_key(0x011B);  // Esc
  }
  return InstallerTest::logging_handler(value, code, record);
}

TEST_F(InstallSetTest, ARunStoppedBetweenEntriesFailsTheInstallation) {
  fs::create_directory(c + "/VANTLE");
  install::archive_set_callback(esc_after_first_entry, install::ARCHIVE_CALLBACK_MESSAGE);
  EXPECT_EQ(run_set("FULL.VNT", "C:\\VANTLE"), 0);
  EXPECT_TRUE(logged(install::ARCHIVE_MSG_STOPPED));
  // Esc arrives before the first entry's done message, so VANTLE.EXE is kept and SETUP.LID is
  // never written.
  EXPECT_TRUE(exists(c + "/VANTLE/VANTLE.EXE"));
  EXPECT_FALSE(exists(c + "/VANTLE/SETUP.LID"));
}

// An entry the reader passes by leaves the set incomplete: the entries around
// it are extracted, and the installation is reported as failed.
TEST_F(InstallSetTest, AnEntryPassedByFailsTheInstallation) {
  struct Case {
    const char* what;
    std::function<void(tools::VntEntry&)> spoil;
    int32_t code;
  };
  const Case cases[] = {
      {"enciphered", [](tools::VntEntry& e) { e.flags |= tools::VNT_FLAG_ENCIPHERED; }, install::ARCHIVE_ERR_ENCIPHERED},
      {"unsupported method", [](tools::VntEntry& e) { e.method = 3; }, install::ARCHIVE_MSG_METHOD_UNSUPPORTED},
      {"name above the target", [](tools::VntEntry& e) { e.name = "../SETUP.LID"; }, install::ARCHIVE_ERR_UNSAFE_NAME},
      {"device name", [](tools::VntEntry& e) { e.name = "AUX.LID"; }, install::ARCHIVE_ERR_UNSAFE_NAME},
  };
  const std::string library = file(c + "/SETUP.LID");
  int variant = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto entries = tools::install_set_entries(tree, true);
    // Entry 1 is spoiled, so VANTLE.EXE and README.TXT lie around it.
    ASSERT_EQ(entries[1].name, "SETUP.LID");
    k.spoil(entries[1]);
    put_set(c + "/ODD.VNT", entries);
    // Each case gets its own ODD0 to ODD3 folder so that files from an earlier case cannot satisfy
    // a later one.
    std::string dir = "ODD" + std::to_string(variant++);
    fs::create_directory(c + "/" + dir);
    EXPECT_EQ(run_set("ODD.VNT", "C:\\" + dir), 0);
    EXPECT_TRUE(logged(k.code));
    // The entries around it are there, and nothing landed beside the target.
    EXPECT_TRUE(exists(c + "/" + dir + "/VANTLE.EXE"));
    EXPECT_TRUE(exists(c + "/" + dir + "/README.TXT"));
    EXPECT_FALSE(exists(c + "/" + dir + "/SETUP.LID"));
    EXPECT_EQ(file(c + "/SETUP.LID"), library);
    EXPECT_EQ(current_directory(), "C:\\");  // not changed into a target that failed
  }
}

TEST_F(InstallSetTest, AMissingOrDamagedSetFailsAndAGoodOneWorksAfterwards) {
  fs::create_directory(c + "/VANTLE");
  // A missing set and 3000 bytes of junk both return 0; the good run after them still extracts the
  // whole tree, so failed runs leave nothing that blocks the next one.
  EXPECT_EQ(run_set("NONE.VNT", "C:\\VANTLE"), 0);
  put_file(c + "/JUNK.VNT", std::string(3000, 'x'));
  EXPECT_EQ(run_set("JUNK.VNT", "C:\\VANTLE"), 0);
  EXPECT_EQ(run_set("FULL.VNT", "C:\\VANTLE"), 1);
  expect_tree_in(c + "/VANTLE");
}

TEST_F(InstallSetTest, AnEmptyTargetIsRefusedWithItsMessage) {
  std::string shown = screen_while_waiting([] {
    char empty[install::TARGET_DIRECTORY_SIZE] = {};
    // An all-zero target buffer is refused with language text 1, and install_set returns 0.
    EXPECT_EQ(install::install_set("FULL.VNT", empty), 0);
  });
  EXPECT_NE(shown.find(text_of(1)), std::string::npos);
}

}  // namespace
}  // namespace install_test
