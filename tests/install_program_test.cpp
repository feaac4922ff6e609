// install run headless from its generated medium: full and minimal
// installations, a write-protected target, too little free space, the
// progress bar during an extraction, and setup starting in the installed folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tools/install/install_data.h"
#include "tools/setup/setup_texts.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// An English text of the installer's library as the screen shows it, without
// a closing new line (printed ones end in CR LF on the console).
std::string text(int slot) {
  std::string t = tools::setup_text(1, slot, tools::LidFor::Install);
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return t;
}

class InstallProgram : public ::testing::Test {
 protected:
  TempDir medium, cdrive, work;
  std::vector<tools::InstallFile> tree = tools::install_game_tree();
  std::vector<std::string> host_options;  // before the program's own words

  void SetUp() override {
    std::string data = sample_dir("install");
    for (const char* name : {"SETUP.LID", "INSTALL.EXE", "MINIMAL.VNT", "FULL.VNT"}) {
      std::string from = data + "/" + name;
      ASSERT_TRUE(fs::exists(from)) << from << " (build the sample data)";
      fs::copy_file(from, medium / name);
    }
  }

  // Runs install from the medium in D:\ with drive C: on `cdrive`.
  ProgramResult run(const std::string& script, const std::string& c_options = "", const std::string& d_options = "",
                    const std::vector<std::string>& program_args = {}) {
    write_file(work / "script.txt", script);
    std::vector<std::string> args = {"--headless",  "--drive",       "C=" + cdrive.path() + c_options,
                                     "--drive",     "D=" + medium.path() + d_options,
                                     "--cwd",       "D:\\",          "--script",
                                     work / "script.txt", "--dump-screen", work / "screen.txt",
                                     "--time-limit", "120"};
    args.insert(args.end(), host_options.begin(), host_options.end());
    args.push_back("--");
    args.insert(args.end(), program_args.begin(), program_args.end());
    return run_program("install", args, medium.path());
  }

  std::string shot(const std::string& name) { return read_file(work / name); }

  void expect_installed(bool minimal) {
    for (const tools::InstallFile& f : tree) {
      std::string path = cdrive / ("VANTLE/" + f.name);
      if (minimal && !f.minimal) {
        EXPECT_FALSE(fs::exists(path)) << f.name;
        continue;
      }
      ASSERT_TRUE(fs::exists(path)) << f.name;
      EXPECT_EQ(read_file(path), std::string(f.data.begin(), f.data.end())) << f.name;
    }
    for (auto& e : fs::recursive_directory_iterator(cdrive.path()))
      EXPECT_NE(e.path().extension(), ".$$$") << e.path();
  }

  // setup started in C:\VANTLE reaches its main menu: it found SETUP.LID, could
  // open VANTLE.EXE for update and read the CDROM file if there is one.
  void expect_setup_starts() {
    write_file(work / "setup.txt",
               "at 0.5 key Return\n"
               "wait-text \"Main menu\" 30\n"
               "after 0.2 quit\n");
    ProgramResult r = run_program("setup",
                                  {"--headless", "--drive", "C=" + cdrive.path(), "--cwd", "C:\\VANTLE", "--script",
                                   work / "setup.txt", "--dump-screen", work / "setup_screen.txt", "--time-limit", "60"},
                                  cdrive / "VANTLE");
    ASSERT_EQ(r.exit_code, 0) << r.err << shot("setup_screen.txt");
    EXPECT_NE(shot("setup_screen.txt").find("Main menu"), std::string::npos) << shot("setup_screen.txt");
  }

  // FULL.VNT on the medium holds `files` of the game tree, in that order.
  void write_full_set(const std::vector<tools::InstallFile>& files) {
    std::vector<uint8_t> bytes = tools::install_set_bytes(files, false);
    write_file(medium / "FULL.VNT", std::string(bytes.begin(), bytes.end()));
  }

  tools::InstallFile game_file(const std::string& name) const {
    for (const tools::InstallFile& f : tree)
      if (f.name == name) return f;
    ADD_FAILURE() << name;
    return {};
  }

  // Every file and folder below C:, relative, "/" separated, sorted.
  std::vector<std::string> c_drive() const {
    std::vector<std::string> v;
    for (auto& e : fs::recursive_directory_iterator(cdrive.path()))
      v.push_back(fs::relative(e.path(), cdrive.path()).generic_string());
    std::sort(v.begin(), v.end());
    return v;
  }

  // The files (not folders) below C:, relative, "/" separated, sorted.
  std::vector<std::string> c_drive_files() const {
    std::vector<std::string> v = c_drive();
    std::erase_if(v, [&](const std::string& p) { return !fs::is_regular_file(cdrive / p); });
    return v;
  }

  // A full installation into C:\VANTLE that shows the box holding `box`, then
  // fails; the program ends from the menu that comes back.
  ProgramResult run_failing(const std::string& box) {
    return run(script("after 0.1 key Return\n"
                      "wait-text \"Folder:\" 10\n"
                      "after 0.1 key Return\n"
                      "wait-text \"" + box + "\" 60\n"
                      "after 0.1 screenshot {work}/box.txt\n"
                      "after 0.1 key Return\n"
                      "wait-text \"Full installation failed\" 60\n"
                      "after 0.1 key Return\n"
                      "wait-text \"Installation\" 10\n"
                      "after 0.1 key Escape\n"
                      "wait-text \"Quit the installer?\" 10\n"
                      "after 0.1 key y\n"));
  }

  static constexpr const char* kChooseEnglish =
      "at 0.5 key Return\n"
      "wait-text \"Installation\" 10\n"
      "after 0.1 screenshot {work}/menu.txt\n";

  std::string script(std::string s) {
    s = std::string(kChooseEnglish) + s;
    for (size_t at; (at = s.find("{work}")) != std::string::npos;) s.replace(at, 6, work.path());
    return s;
  }
};

TEST_F(InstallProgram, AFullInstallationFromAWritableMediumFillsCVantleAndSetupStartsThere) {
  ProgramResult r = run(script(
      "after 0.1 key Return\n"          // the full installation, the menu's only one
      "wait-text \"Folder:\" 10\n"
      "after 0.1 key Return\n"          // C:\VANTLE as offered
      "wait-text \"Full installation done\" 60\n"
      "after 0.1 screenshot {work}/done.txt\n"
      "after 0.1 key Return\n"));
  ASSERT_EQ(r.exit_code, 0) << r.err << shot("screen.txt");
  // The closing box is titled as the installation it announces.
  std::string done = shot("done.txt");
  size_t message = done.find(text(19)), title = done.rfind(text(92), message);
  ASSERT_NE(message, std::string::npos) << done;
  ASSERT_NE(title, std::string::npos) << done;
  EXPECT_EQ(std::count(done.begin() + long(title), done.begin() + long(message), '\n'), 1) << done;
  EXPECT_EQ(done.find("Question"), std::string::npos) << done;
  std::string menu = shot("menu.txt");
  EXPECT_NE(menu.find(text(26)), std::string::npos) << menu;
  EXPECT_NE(menu.find(text(28)), std::string::npos);
  EXPECT_EQ(menu.find(text(24)), std::string::npos);  // no minimal installation from a writable medium
  EXPECT_NE(menu.find(text(37)), std::string::npos);
  EXPECT_NE(r.out.find(text(43)), std::string::npos) << r.out;
  expect_installed(false);
  EXPECT_FALSE(fs::exists(cdrive / "VANTLE/CDROM"));
  expect_setup_starts();
}

TEST_F(InstallProgram, AMinimalInstallationFromAReadOnlyMediumWritesTheCdromFile) {
  ProgramResult r = run(script(
                            "after 0.1 key Return\n"  // minimal, the first of three
                            "wait-text \"Folder:\" 10\n"
                            "after 0.1 key Return\n"
                            "wait-text \"Minimal installation done\" 60\n"
                            "after 0.1 key Return\n"),
                        "", ":ro");
  ASSERT_EQ(r.exit_code, 0) << r.err << shot("screen.txt");
  std::string menu = shot("menu.txt");
  for (int item : {24, 25, 28, 29, 35}) EXPECT_NE(menu.find(text(item)), std::string::npos) << item << "\n" << menu;
  EXPECT_NE(r.out.find(text(43)), std::string::npos) << r.out;
  expect_installed(true);
  EXPECT_EQ(read_file(cdrive / "VANTLE/CDROM"), "D");
  expect_setup_starts();
}

TEST_F(InstallProgram, TheCSwitchOffersTheMinimalInstallationAndANoToTheQuitQuestionKeepsTheMenu) {
  ProgramResult r = run(script(
                            "after 0.1 key Escape\n"
                            "wait-text \"Quit the installer?\" 10\n"
                            "after 0.1 key n\n"
                            "after 0.3 screenshot {work}/again.txt\n"
                            "after 0.1 key Escape\n"
                            "wait-text \"Quit the installer?\" 10\n"
                            "after 0.1 key y\n"),
                        "", "", {"-c"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(shot("menu.txt").find(text(24)), std::string::npos) << shot("menu.txt");
  std::string again = shot("again.txt");
  EXPECT_NE(again.find(text(24)), std::string::npos) << again;
  EXPECT_EQ(again.find(text(21)), std::string::npos) << again;
  EXPECT_EQ(r.out.find(text(43)), std::string::npos);
  EXPECT_EQ(r.out.find(text(44)), std::string::npos);
}

TEST_F(InstallProgram, AWriteProtectedTargetAsksAndARetryAfterTheProtectionIsLiftedCompletes) {
  ProgramResult r = run(script(
                            "after 0.1 key Return\n"
                            "wait-text \"Folder:\" 10\n"
                            "after 0.1 key Return\n"
                            "wait-text \"Disk error\" 10\n"
                            "after 0.1 screenshot {work}/box.txt\n"
                            "after 0.1 protect C off\n"
                            "after 0.1 key Return\n"
                            "wait-text \"Full installation done\" 60\n"
                            "after 0.1 key Return\n"),
                        ":wp");
  ASSERT_EQ(r.exit_code, 0) << r.err << shot("screen.txt");
  EXPECT_NE(shot("box.txt").find(text(78)), std::string::npos) << shot("box.txt");
  EXPECT_NE(r.out.find(text(43)), std::string::npos) << r.out;
  expect_installed(false);
}

TEST_F(InstallProgram, EscInTheCriticalErrorBoxDuringAnExtractionFailsTheInstallation) {
  ProgramResult r = run(script(
      "after 0.1 key Return\n"
      "wait-text \"Folder:\" 10\n"
      "after 0.1 keydown Return\n"  // held, so that the next lines run during the extraction
      "wait-text \"LEVEL1.DAT\" 30\n"
      "protect C on\n"
      "keyup Return\n"
      "wait-text \"Disk error\" 10\n"
      "after 0.1 key Escape\n"
      "wait-text \"Full installation failed\" 10\n"
      "after 0.1 screenshot {work}/failed.txt\n"
      "after 0.1 key Return\n"
      "wait-text \"Installation\" 10\n"  // the menu comes back after a failure
      "after 0.1 key Escape\n"
      "wait-text \"Quit the installer?\" 10\n"
      "after 0.1 key y\n"));
  ASSERT_EQ(r.exit_code, 0) << r.err << shot("screen.txt");
  EXPECT_NE(r.out.find(text(44)), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(text(43)), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(cdrive / "VANTLE/VANTLE.EXE"));
  EXPECT_FALSE(fs::exists(cdrive / "VANTLE/DATA/LEVELS/LEVEL1.DAT"));
  EXPECT_FALSE(fs::exists(cdrive / "VANTLE/DATA/LEVELS/LEVEL2.DAT"));
  // The failed write after Esc needs no box of its own.
  EXPECT_EQ(shot("failed.txt").find(text(59)), std::string::npos);
}

TEST_F(InstallProgram, TooLittleFreeSpaceOnTheTargetIsRefused) {
  ProgramResult r = run(script(
                            "after 0.1 key Return\n"
                            "wait-text \"Folder:\" 10\n"
                            "after 0.1 key Return\n"
                            "wait-text \"Not enough free space\" 10\n"
                            "after 0.1 screenshot {work}/free.txt\n"
                            "after 0.1 key Return\n"
                            "after 0.3 key Escape\n"  // gives up at the prompt
                            "wait-text \"Installation cancelled\" 10\n"
                            "after 0.1 key Return\n"),  // and the program ends
                        ":free=8999999");
  ASSERT_EQ(r.exit_code, 0) << r.err << shot("screen.txt");
  std::string free = shot("free.txt");
  EXPECT_NE(free.find(text(8)), std::string::npos) << free;
  EXPECT_NE(free.find(text(90)), std::string::npos);  // in a message box
  EXPECT_FALSE(fs::exists(cdrive / "VANTLE"));
  EXPECT_EQ(r.out.find(text(43)), std::string::npos);
  EXPECT_EQ(r.out.find(text(44)), std::string::npos);
}

// The screen's cells from a .bin dump: (character, attribute) pairs.
std::string cells_of(const std::string& bin) { return bin.size() >= 24 + 4000 ? bin.substr(24, 4000) : ""; }

TEST_F(InstallProgram, TheProgressBarGrowsUnderTheNameOfTheFileBeingExtracted) {
  std::string shots;
  for (int i = 0; i < 6; ++i) shots += "after 0.01 screenshot {work}/p" + std::to_string(i) + ".bin\n";
  ProgramResult r = run(script("after 0.1 key Return\n"
                               "wait-text \"Folder:\" 10\n"
                               "after 0.1 keydown Return\n"
                               "wait-text \"LEVEL1.DAT\" 30\n"
                               "screenshot {work}/progress.txt\n" +
                               shots +
                               "keyup Return\n"
                               "wait-text \"Full installation done\" 60\n"
                               "after 0.1 key Return\n"));
  ASSERT_EQ(r.exit_code, 0) << r.err << shot("screen.txt");
  std::string progress = shot("progress.txt");
  EXPECT_NE(progress.find(text(11)), std::string::npos) << progress;  // the progress window's title
  EXPECT_NE(progress.find(text(17)), std::string::npos);               // the status line below
  int last = 0, growing = 0;
  for (int i = 0; i < 6; ++i) {
    std::string cells = cells_of(shot("p" + std::to_string(i) + ".bin"));
    ASSERT_EQ(cells.size(), 4000u);
    // Client row 1 of the 68 x 5 window at (6, 10): 64 cells at columns 8-71 of row 12.
    int filled = 0, empty = 0;
    for (int x = 8; x < 72; ++x) {
      uint8_t attr = uint8_t(cells[size_t(12 * 80 + x) * 2 + 1]);
      filled += attr == 0x77;
      empty += attr == 0x00;
    }
    EXPECT_EQ(filled + empty, 64) << i;
    for (int x = filled; x < 64; ++x) EXPECT_EQ(uint8_t(cells[size_t(12 * 80 + 8 + x) * 2 + 1]), 0x00) << i;
    EXPECT_GE(filled, last) << i;
    if (filled > last && filled < 64) ++growing;
    last = filled;
    std::string name_row;
    for (int x = 0; x < 80; ++x) name_row += cells[size_t(13 * 80 + x) * 2];
    EXPECT_NE(name_row.find("C:\\VANTLE\\DATA\\LEVELS\\LEVEL1.DAT"), std::string::npos) << i << ": " << name_row;
  }
  EXPECT_GE(growing, 3);
}

TEST_F(InstallProgram, AMediumWithoutTheLibraryOrTheInstallerSaysSo) {
  fs::remove(medium / "SETUP.LID");
  ProgramResult r = run(
      "at 0.5 key Return\n"
      "wait-text \"Cannot find SETUP.LID\" 10\n"
      "after 0.1 key Return\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;

  fs::copy_file(sample_dir("install") + "/SETUP.LID", medium / "SETUP.LID");
  fs::remove(medium / "INSTALL.EXE");
  r = run("at 0.5 key Return\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(text(297)), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(text(85)), std::string::npos) << r.out;
}

// An entry DOS could not hold (a name or path too long for DOS, a name of
// dots) gets the box that names it and why; the rest of the set is extracted,
// the installation is reported failed and nothing is left for the entry.
TEST_F(InstallProgram, AnEntryDosCannotHoldIsNamedInABoxAndLeavesNothingBehind) {
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "D/";
  for (const std::string& bad : {std::string(200, 'N'), deep + "F.DAT", std::string("...")}) {
    SCOPED_TRACE(bad.substr(0, 20));
    fs::remove_all(cdrive / "VANTLE");
    tools::InstallFile odd = game_file("README.TXT");
    odd.name = bad;
    write_full_set({game_file("VANTLE.EXE"), odd, game_file("README.TXT")});
    ProgramResult r = run_failing(text(56));
    ASSERT_EQ(r.exit_code, 0) << r.err << shot("screen.txt");
    std::string shown = bad.substr(0, 40);
    std::replace(shown.begin(), shown.end(), '/', '\\');
    EXPECT_NE(shot("box.txt").find(text(56) + ": " + shown), std::string::npos) << shot("box.txt");
    EXPECT_NE(r.out.find(text(44)), std::string::npos) << r.out;
    EXPECT_EQ(c_drive(), (std::vector<std::string>{"VANTLE", "VANTLE/README.TXT", "VANTLE/VANTLE.EXE"}));
  }
}

// The file layer fails the rename that would put the new file in place: the
// old file is put back, the box names the entry, the rest is installed and the
// installation is reported failed. Without an old file there is nothing to
// put back and nothing is left.
TEST_F(InstallProgram, AFailedRenameKeepsTheOldFileAndNamesTheEntry) {
  struct Case {
    bool old_file;
    const char* rename;  // the old file is moved aside by the first
  };
  for (const Case& k : {Case{true, "rename:2"}, Case{false, "rename:1"}}) {
    SCOPED_TRACE(k.rename);
    fs::remove_all(cdrive / "VANTLE");
    if (k.old_file) {
      fs::create_directories(cdrive / "VANTLE");
      write_file(cdrive / "VANTLE/VANTLE.EXE", "the old game");
    }
    host_options = {"--fail-call", k.rename};
    ProgramResult r = run_failing(text(59));
    ASSERT_EQ(r.exit_code, 0) << r.err << shot("screen.txt");
    EXPECT_NE(shot("box.txt").find(text(59) + ": C:\\VANTLE\\VANTLE.EXE"), std::string::npos) << shot("box.txt");
    EXPECT_NE(r.out.find(text(44)), std::string::npos) << r.out;
    if (k.old_file) EXPECT_EQ(read_file(cdrive / "VANTLE/VANTLE.EXE"), "the old game");
    else EXPECT_FALSE(fs::exists(cdrive / "VANTLE/VANTLE.EXE"));
    std::erase_if(tree, [](const tools::InstallFile& f) { return f.name == "VANTLE.EXE"; });
    expect_installed(false);
    tree = tools::install_game_tree();
  }
}

// The file layer fails the close of the first file extracted: the entry is not
// counted as extracted, its box says so, the run ends there and the old file stays.
TEST_F(InstallProgram, AFailedCloseFailsTheEntryAndKeepsTheOldFile) {
  fs::create_directories(cdrive / "VANTLE");
  write_file(cdrive / "VANTLE/VANTLE.EXE", "the old game");
  // The first two files closed are the probes of the medium and of the target.
  host_options = {"--fail-call", "close:3"};
  ProgramResult r = run_failing(text(59));
  ASSERT_EQ(r.exit_code, 0) << r.err << shot("screen.txt");
  EXPECT_NE(shot("box.txt").find(text(59) + ": C:\\VANTLE\\VANTLE.EXE"), std::string::npos) << shot("box.txt");
  EXPECT_NE(r.out.find(text(44)), std::string::npos) << r.out;
  EXPECT_EQ(c_drive(), (std::vector<std::string>{"VANTLE", "VANTLE/VANTLE.EXE"}));
  EXPECT_EQ(read_file(cdrive / "VANTLE/VANTLE.EXE"), "the old game");
}

// A folder where an entry's file would go, the user's own or one the set made
// for an earlier entry, is never moved aside: the box names the entry and says
// a folder has its name, the folder keeps what it holds, the rest of the set
// is installed and the installation is reported failed.
TEST_F(InstallProgram, AFolderInAnEntrysPlaceIsNamedAndKeptWithWhatItHolds) {
  tools::InstallFile sub_file = game_file("README.TXT"), sub_entry = game_file("VANTLE.EXE");
  sub_file.name = "SUB2/X.TXT";
  sub_entry.name = "SUB2";
  struct Case {
    const char* what;
    std::vector<tools::InstallFile> set;  // empty: the sample's FULL.VNT
    std::string entry;
    std::vector<std::string> users_files;  // below C:\VANTLE before the run
  };
  const Case cases[] = {
      {"the user's folder in the sample set", {}, "README.TXT", {"README.TXT/NOTE.TXT"}},
      {"the set's own folder of an earlier entry",
       {game_file("VANTLE.EXE"), sub_file, sub_entry, game_file("README.TXT")},
       "SUB2",
       {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fs::remove_all(cdrive / "VANTLE");
    fs::create_directories(cdrive / "VANTLE");
    for (const std::string& f : k.users_files) {
      fs::create_directories(fs::path(cdrive / ("VANTLE/" + f)).parent_path());
      write_file(cdrive / ("VANTLE/" + f), "the user's own " + f);
    }
    const std::vector<tools::InstallFile> set = k.set.empty() ? tree : k.set;
    if (!k.set.empty()) write_full_set(k.set);
    ProgramResult r = run_failing(text(55));
    ASSERT_EQ(r.exit_code, 0) << r.err << shot("screen.txt");
    EXPECT_NE(shot("box.txt").find(text(55) + ": C:\\VANTLE\\" + k.entry), std::string::npos) << shot("box.txt");
    EXPECT_NE(r.out.find(text(44)), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(text(43)), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_directory(cdrive / ("VANTLE/" + k.entry)));
    std::vector<std::string> expected;
    for (const tools::InstallFile& f : set) {
      if (f.name == k.entry) continue;
      expected.push_back("VANTLE/" + f.name);
      EXPECT_EQ(read_file(cdrive / ("VANTLE/" + f.name)), std::string(f.data.begin(), f.data.end())) << f.name;
    }
    for (const std::string& f : k.users_files) {
      expected.push_back("VANTLE/" + f);
      EXPECT_EQ(read_file(cdrive / ("VANTLE/" + f)), "the user's own " + f);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(c_drive_files(), expected);  // nothing moved aside, no temporary left
  }
}

// An entry's name in the target folder is a link to the user's file in
// another folder of the drive: the installation replaces the link with the
// entry and the user's file stays where it was, byte for byte.
TEST_F(InstallProgram, ALinkInAnEntrysPlaceIsReplacedAndWhatItLeadsToStays) {
  const std::string users = "the user's own text, not the game's\r\n";
  fs::create_directories(cdrive / "OTHER");
  fs::create_directories(cdrive / "VANTLE");
  write_file(cdrive / "OTHER/X.TXT", users);
  ASSERT_EQ(symlink("../OTHER/X.TXT", (cdrive / "VANTLE/README.TXT").c_str()), 0);
  ProgramResult r = run(script(
      "after 0.1 key Return\n"
      "wait-text \"Folder:\" 10\n"
      "after 0.1 key Return\n"
      "wait-text \"Full installation done\" 60\n"
      "after 0.1 key Return\n"));
  ASSERT_EQ(r.exit_code, 0) << r.err << shot("screen.txt");
  EXPECT_NE(r.out.find(text(43)), std::string::npos) << r.out;
  expect_installed(false);
  EXPECT_FALSE(fs::is_symlink(cdrive / "VANTLE/README.TXT"));
  EXPECT_EQ(read_file(cdrive / "OTHER/X.TXT"), users);
  std::vector<std::string> expected = {"OTHER/X.TXT"};
  for (const tools::InstallFile& f : tree) expected.push_back("VANTLE/" + f.name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(c_drive_files(), expected);  // nothing moved aside, no temporary left
}

// A set damaged inside an entry's header: the box names the set and says what
// is wrong with it, the entries before it are installed, none after it.
TEST_F(InstallProgram, ADamagedHeaderNamesTheSetAndSaysWhy) {
  struct Case {
    const char* what;
    void (*spoil)(tools::VntEntry&);
    int text;
  };
  const Case cases[] = {
      {"name length past its limit", [](tools::VntEntry& e) { e.name_length_override = 255; }, 49},
      {"needs a newer version", [](tools::VntEntry& e) { e.version_needed = 0x32; }, 52},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fs::remove_all(cdrive / "VANTLE");
    std::vector<tools::VntEntry> entries = tools::install_set_entries(tree, false);
    ASSERT_EQ(entries[2].name, "README.TXT");
    k.spoil(entries[2]);
    std::vector<uint8_t> bytes = tools::vnt_write(entries).at(0);
    write_file(medium / "FULL.VNT", std::string(bytes.begin(), bytes.end()));
    ProgramResult r = run_failing(text(k.text));
    ASSERT_EQ(r.exit_code, 0) << r.err << shot("screen.txt");
    EXPECT_NE(shot("box.txt").find(text(k.text) + ": FULL.VNT"), std::string::npos) << shot("box.txt");
    EXPECT_NE(r.out.find(text(44)), std::string::npos) << r.out;
    EXPECT_EQ(c_drive_files(), (std::vector<std::string>{"VANTLE/SETUP.LID", "VANTLE/VANTLE.EXE"}));
  }
}

}  // namespace
