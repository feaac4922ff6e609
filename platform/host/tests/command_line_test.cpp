/*
 * Checks how the host reads its command line and maps host folders to drive letters. The local
 * parse() builds a C-style argv for parse_host_options, which fills a Config and returns Ok, Help
 * or Error with a message. parse_seconds and parse_drive_spec are tested on their own. The
 * HostPaths fixture makes a fresh temporary root holding games/vorlan, where resolve_host_paths
 * picks drive C: and turns the host's current directory into a DOS drive and path.
 */
#include "platform/host/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace pc {
namespace {
namespace fs = std::filesystem;

// The words are taken by value so the inserted "prog" and the char pointers into these strings
// stay valid for the call; argc counts "prog" but not the closing null pointer.
ParseStatus parse(std::vector<std::string> words, Config& c, std::string& error) {
  words.insert(words.begin(), "prog");
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return parse_host_options(int(words.size()), argv.data(), c, error);
}

TEST(HostCommandLine, HostOptionsEndAtTheProgramsFirstWordWhichIsKeptExactly) {
  Config c;
  std::string err;
  // "-level" is the first word that is not a host option, so it and every word after it, including
  // the second --headless and "/help", go to args unchanged; 2.5 seconds becomes 2 * kPitHz +
  // kPitHz / 2 ticks.
  ASSERT_EQ(parse({"--headless", "--time-limit", "2.5", "-level", "3", "--headless", "/help"}, c, err),
            ParseStatus::Ok)
      << err;
  EXPECT_TRUE(c.headless);
  EXPECT_EQ(c.time_limit_ticks, 2 * kPitHz + kPitHz / 2);
  EXPECT_EQ(c.args, (std::vector<std::string>{"-level", "3", "--headless", "/help"}));
}

TEST(HostCommandLine, DoubleDashAloneEndsHostOptions) {
  Config c;
  std::string err;
  // An option's value may also follow an equals sign, and the "--" itself is dropped rather than
  // passed on in args.
  ASSERT_EQ(parse({"--mouse=none", "--", "--headless", "x"}, c, err), ParseStatus::Ok) << err;
  EXPECT_FALSE(c.mouse);
  EXPECT_FALSE(c.headless);
  EXPECT_EQ(c.args, (std::vector<std::string>{"--headless", "x"}));
}

TEST(HostCommandLine, EveryOptionOfTheTableFillsItsSetting) {
  Config c;
  std::string err;
  // "a:/games" comes back as "A:\\games", with the letter upper-cased and the slash turned round.
  // --watchdog takes 0, while --time-limit refuses 0 in the cases below.
  ASSERT_EQ(parse({"--headless", "--script", "s.txt", "--dump-screen", "d.png", "--audio-out", "a.wav",
                   "--time-limit", "10", "--watchdog", "0", "--drive", "a=floppy:wp", "--cwd", "a:/games",
                   "--mouse", "none", "--joystick", "2", "--memory", "32", "--cpu", "4", "--sound", "sb:220:7:1",
                   "--scale", "3", "--fullscreen", "--speed", "0", "--trace", "t.log", "--env", "BLASTER=A220 I7"},
                  c, err),
            ParseStatus::Ok)
      << err;
  EXPECT_EQ(c.script, "s.txt");
  EXPECT_EQ(c.dump_screen, "d.png");
  EXPECT_EQ(c.audio_out, "a.wav");
  EXPECT_EQ(c.time_limit_ticks, 10 * kPitHz);
  EXPECT_EQ(c.watchdog_ticks, 0);
  ASSERT_TRUE(c.drives.count('A'));
  EXPECT_EQ(c.drives['A'].host_dir, "floppy");
  EXPECT_TRUE(c.drives['A'].write_protected);
  EXPECT_EQ(c.cwd, "A:\\games");
  EXPECT_FALSE(c.mouse);
  EXPECT_EQ(c.joysticks, 2);
  EXPECT_EQ(c.memory_mb, 32);
  EXPECT_EQ(c.cpu_family, 4);
  EXPECT_EQ(c.sound, "sb:220:7:1");
  EXPECT_EQ(c.scale, 3);
  EXPECT_TRUE(c.fullscreen);
  EXPECT_EQ(c.speed, 0);
  EXPECT_EQ(c.trace, "t.log");
  EXPECT_EQ(c.env, (std::vector<std::string>{"BLASTER=A220 I7"}));
  EXPECT_TRUE(c.args.empty());
}

TEST(HostCommandLine, HelpIsRecognisedAnywhereAmongHostOptions) {
  Config c;
  std::string err;
  // The same "--help" is the program's own word once "-x" has ended the host options.
  EXPECT_EQ(parse({"--headless", "--help"}, c, err), ParseStatus::Help);
  EXPECT_EQ(parse({"-x", "--help"}, c, err), ParseStatus::Ok);  // the program's own word
  EXPECT_NE(host_usage("ztxb").find("--time-limit"), std::string::npos);
}

// Each case checks its words against a fresh Config, expecting Error and a message holding the
// given fragment. The length cases agree with counting a space before each program word: " x" plus
// 125 y makes 127, and " a" plus " " and 124 b makes 127.
TEST(HostCommandLine, BadOptionsAreRefusedWithAMessageNamingThem) {
  struct Case {
    std::vector<std::string> words;
    const char* expect;  // part of the message
  } cases[] = {
      {{"--fly"}, "--fly"},
      {{"--time-limit"}, "needs a value"},
      {{"--time-limit", "soon"}, "time limit"},
      {{"--time-limit", "0"}, "time limit"},
      {{"--time-limit", "-3"}, "time limit"},
      {{"--headless=yes"}, "takes no value"},
      {{"--joystick", "3"}, "none, 1 or 2"},
      {{"--mouse", "two"}, "none"},
      {{"--memory", "1"}, "2 to 256"},
      {{"--memory", "512"}, "2 to 256"},
      {{"--cpu", "7"}, "3 to 6"},
      {{"--scale", "x"}, "scale"},
      {{"--drive", "C:/tmp"}, "X=DIR"},
      {{"--drive", "1=/tmp"}, "X=DIR"},
      {{"--drive", "C="}, "X=DIR"},
      {{"--drive", "C=/tmp:free=lots"}, "free space"},
      {{"--cwd", "games"}, "X:\\PATH"},
      {{"--cwd", "C:games"}, "X:\\PATH"},
      {{"--dump-screen", "shot.gif"}, ".png"},
      {{"--env", "=x"}, "NAME=VALUE"},
      {{"--watchdog", "1e3"}, "watchdog"},
      {{"--time-limit", "1000000000"}, "at most 999999999"},
      {{"--watchdog", "5000000000"}, "at most 999999999"},
      {{"--power-cut", "0"}, "file call"},
      {{"--kill-at", "0"}, "file call"},
      {{"--fail-call", "rename:0"}, "rename:N or close:N"},
      {{"--fail-call", "open:3"}, "rename:N or close:N"},
      {{"--fail-call", "close"}, "rename:N or close:N"},
      {{"x" + std::string(125, 'y')}, "127 characters long; DOS holds at most 126"},
      {{"--", "a", std::string(124, 'b')}, "127 characters long"},
  };
  for (const Case& k : cases) {
    Config c;
    std::string err;
    EXPECT_EQ(parse(k.words, c, err), ParseStatus::Error) << k.words[0];
    EXPECT_NE(err.find(k.expect), std::string::npos) << k.words[0] << ": " << err;
  }
}

TEST(HostCommandLine, ACommandLineOfAsMuchAsDosHoldsIsTaken) {
  Config c;
  std::string err;
  // By the same count " -level" and a space before 118 x make 126, the most DOS holds, so the line
  // is taken.
  ASSERT_EQ(parse({"--headless", "-level", std::string(118, 'x')}, c, err), ParseStatus::Ok) << err;
  EXPECT_EQ(c.args.size(), 2u);
  // This reuses the Config from the call above. --power-cut 7 is taken here, while 0 is refused
  // above, and --fail-call may be given twice to set both counters.
  ASSERT_EQ(parse({"--power-cut", "7"}, c, err), ParseStatus::Ok) << err;
  EXPECT_EQ(c.power_cut_at, 7);
  ASSERT_EQ(parse({"--kill-at", "9"}, c, err), ParseStatus::Ok) << err;
  EXPECT_EQ(c.kill_at, 9);
  ASSERT_EQ(parse({"--fail-call", "rename:3", "--fail-call", "close:4"}, c, err), ParseStatus::Ok) << err;
  EXPECT_EQ(c.fail_rename_at, 3);
  EXPECT_EQ(c.fail_close_at, 4);
}

TEST(HostCommandLine, SecondsBecomeWholePitTicks) {
  struct Case {
    const char* text;
    bool ok;
    Ticks ticks;
  } cases[] = {
      {"1", true, kPitHz},           {"1.0", true, kPitHz},       {"0.5", true, kPitHz / 2},
      {"2.25", true, 2 * kPitHz + kPitHz / 4}, {"0.001", true, 1193}, {"600", true, 600 * kPitHz},
      {".5", true, kPitHz / 2},      {"", false, 0},              {".", false, 0},
      {"-1", false, 0},              {"1e3", false, 0},           {"1.2.3", false, 0},
      {"0.1234567891", true, 147306}, {"1 ", false, 0},            {"999999999", true, 999999999 * kPitHz},
      {"1000000000", false, 0},       {"99999999999999999999999", false, 0},
  };
  for (const Case& k : cases) {
    // t starts at -1 and is only compared when the text parses, so a refused text may leave it
    // anything.
    Ticks t = -1;
    // Seconds become whole ticks with the fraction dropped: 0.001 gives 1193, not 1194. Digits
    // past the ninth decimal are taken, while a trailing space, a sign, an exponent or a second
    // dot is refused. 999999999 is the largest whole value accepted.
    EXPECT_EQ(parse_seconds(k.text, t), k.ok) << k.text;
    if (k.ok) {
      EXPECT_EQ(t, k.ticks) << k.text;
    }
  }
}

TEST(HostCommandLine, DriveSuffixesComeOffTheRightSoFoldersMayHoldColons) {
  char letter;
  DriveSetting d;
  std::string err;
  // The suffixes ro, free=123456 and wp are taken off from the right until none is left, so
  // "/media/a:b" keeps its colon; the letter e is upper-cased.
  ASSERT_TRUE(parse_drive_spec("e=/media/a:b:ro:free=123456:wp", letter, d, err)) << err;
  EXPECT_EQ(letter, 'E');
  EXPECT_EQ(d.host_dir, "/media/a:b");
  EXPECT_TRUE(d.read_only);
  EXPECT_TRUE(d.write_protected);
  EXPECT_EQ(d.free_bytes, 123456);

  // "none" leaves the folder empty, a drive with no medium. free_bytes is back at -1 although d
  // still held 123456, so each call starts from a fresh setting.
  ASSERT_TRUE(parse_drive_spec("A=none", letter, d, err)) << err;
  EXPECT_EQ(letter, 'A');
  EXPECT_TRUE(d.host_dir.empty());
  EXPECT_EQ(d.free_bytes, -1);
}

class HostPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "host-paths-XXXXXX").string();
    // mkdtemp makes a uniquely named folder, and canonical resolves it so expected paths compare
    // equal to the resolved folders the code stores.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = fs::canonical(pattern);
    fs::create_directories(root_ / "games" / "vorlan");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(HostPaths, HeadlessDriveCIsAFreshEmptyTemporaryFolder) {
  Config c;
  c.headless = true;
  c.host_cwd = root_.string();
  std::string temp, err;
  // With headless set and no C: given, the new temporary folder comes back in temp and is also
  // C:'s folder. It lies outside root_, so the test removes it itself.
  ASSERT_TRUE(resolve_host_paths(c, temp, err)) << err;
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(c.drives['C'].host_dir, temp);
  EXPECT_TRUE(fs::is_directory(temp));
  // Nothing in it but the run's lock, a name DOS does not show.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(temp)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{".run-lock"});
  // The current directory lies in no mapped drive: it becomes D:.
  EXPECT_EQ(c.drives['D'].host_dir, root_.string());
  EXPECT_EQ(c.cwd, "D:\\");
  fs::remove_all(temp);
}

TEST_F(HostPaths, CurrentDirectoryInsideAMappedDriveBecomesThatDrivesPath) {
  Config c;
  c.headless = true;
  c.host_cwd = (root_ / "games" / "vorlan").string();
  c.drives['C'].host_dir = root_.string();
  // games/vorlan lies inside both C: (root_) and G: (root_/games). The deeper G: gives the shorter
  // path "vorlan", and no D: is added because the directory is already mapped.
  c.drives['G'].host_dir = (root_ / "games").string();  // the deeper mapping wins
  std::string temp, err;
  ASSERT_TRUE(resolve_host_paths(c, temp, err)) << err;
  EXPECT_TRUE(temp.empty());  // C: was given
  EXPECT_EQ(c.cwd, "G:\\vorlan");
  EXPECT_FALSE(c.drives.count('D'));
}

TEST_F(HostPaths, RelativeDriveFoldersResolveAgainstTheHostsCurrentDirectory) {
  Config c;
  c.headless = true;
  c.host_cwd = root_.string();
  // The relative "games" is joined to host_cwd. D: already maps root_, so the current directory
  // lands on D: and no E: is made.
  c.drives['C'].host_dir = "games";
  c.drives['D'].host_dir = root_.string();
  std::string temp, err;
  ASSERT_TRUE(resolve_host_paths(c, temp, err)) << err;
  EXPECT_EQ(c.drives['C'].host_dir, (root_ / "games").string());
  EXPECT_EQ(c.cwd, "D:\\");
  EXPECT_FALSE(c.drives.count('E'));
}

TEST_F(HostPaths, TakenDriveDMovesTheCurrentDirectoryToTheNextFreeLetter) {
  Config c;
  c.headless = true;
  c.host_cwd = root_.string();
  c.drives['C'].host_dir = (root_ / "games").string();
  // root_ lies inside neither C: nor D:, both folders below it, so it takes E:, the next free
  // letter.
  c.drives['D'].host_dir = (root_ / "games" / "vorlan").string();
  std::string temp, err;
  ASSERT_TRUE(resolve_host_paths(c, temp, err)) << err;
  EXPECT_EQ(c.drives['E'].host_dir, root_.string());
  EXPECT_EQ(c.cwd, "E:\\");
}

TEST_F(HostPaths, WindowedDriveCIsCreatedUnderTheUsersDataFolder) {
  std::string saved = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
  setenv("XDG_DATA_HOME", (root_ / "share").c_str(), 1);
  Config c;
  c.host_cwd = root_.string();
  std::string temp, err;
  bool ok = resolve_host_paths(c, temp, err);
  // XDG_DATA_HOME is put back before any assertion, so a failing ASSERT cannot leave the change
  // behind for later tests.
  if (saved.empty()) unsetenv("XDG_DATA_HOME");
  else setenv("XDG_DATA_HOME", saved.c_str(), 1);
  ASSERT_TRUE(ok) << err;
  EXPECT_TRUE(temp.empty());
  EXPECT_EQ(c.drives['C'].host_dir, (root_ / "share" / "vorlan-pc" / "c").string());
  EXPECT_TRUE(fs::is_directory(root_ / "share" / "vorlan-pc" / "c"));
}

TEST_F(HostPaths, MissingFoldersAndUnmappedCurrentDrivesAreErrors) {
  {
    Config c;
    c.headless = true;
    c.host_cwd = root_.string();
    c.drives['A'].host_dir = (root_ / "no-such-disk").string();
    std::string temp, err;
    EXPECT_FALSE(resolve_host_paths(c, temp, err));
    EXPECT_NE(err.find("no-such-disk"), std::string::npos) << err;
    // The temporary C: may already have been made before the missing A: folder was found, so it is
    // removed if it was returned.
    if (!temp.empty()) fs::remove_all(temp);
  }
  {
    Config c;
    c.headless = true;
    c.host_cwd = root_.string();
    c.drives['C'].host_dir = root_.string();
    c.cwd = "Q:\\";
    std::string temp, err;
    EXPECT_FALSE(resolve_host_paths(c, temp, err));
    EXPECT_NE(err.find("Q:"), std::string::npos) << err;
  }
  {
    Config c;  // a drive with no medium needs no folder
    c.headless = true;
    c.host_cwd = root_.string();
    // A default DriveSetting has no folder, and passes where a missing folder fails; host_cwd is
    // root_, mapped by C:, so cwd becomes "C:\\".
    c.drives['A'] = DriveSetting{};
    c.drives['C'].host_dir = root_.string();
    std::string temp, err;
    EXPECT_TRUE(resolve_host_paths(c, temp, err)) << err;
    EXPECT_EQ(c.cwd, "C:\\");
  }
}

}  // namespace
}  // namespace pc
