// setup starts its sound library at start-up from a copy of the stored
// configuration (temp.cfg) and reaches its main menu, with the card fitted or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"

namespace {

using namespace testing_support;

class SetupSoundStart : public ::testing::Test {
 protected:
  TempDir game;

  void SetUp() override {
    std::string data = build_dir() + "/data/setup";
    for (const char* name : {"SETUP.LID", "VANTLE.EXE"}) {
      std::string from = data + "/" + name;
      ASSERT_TRUE(std::filesystem::exists(from)) << from << " (build the sample data)";
      std::filesystem::copy_file(from, game / name);
    }
  }

  // param.cfg as setup writes it, saying a Sound Blaster is configured
  // (sound_state 'A'), keyboard control.
  void write_param_cfg() {
    std::string record(572, '\0');
    record[0x00] = 1;
    record[0x01] = 1;
    const char keys[] = {0x48, 0x50, 0x4B, 0x4D, 0x38, 0x1D};
    for (int i = 0; i < 6; ++i) record[0x02 + i] = keys[i];
    for (int i = 0x08; i < 0x18; ++i) record[size_t(i)] = '\xFF';
    record[0x18] = 'A';
    for (int i = 0x1C; i < 0x34; ++i) record[size_t(i)] = '\xFF';
    record[0x48] = 1;
    record[0x4C] = 0x2A;
    write_file(game / "param.cfg", record);
  }

  ProgramResult run(const std::string& sound, const std::string& script_text, const std::string& trace) {
    write_file(game / "script.txt", script_text);
    return run_program("setup",
                       {"--headless", "--sound", sound, "--script", game / "script.txt", "--dump-screen",
                        game / "screen.txt", "--trace", trace, "--time-limit", "120"},
                       game.path());
  }

  static std::vector<std::string> lines_with(const std::string& text, const std::string& what) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      std::string lower = line;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
      if (lower.find(what) != std::string::npos) out.push_back(line);
      at = end + 1;
    }
    return out;
  }
};

TEST_F(SetupSoundStart, TheStoredFmConfigurationStartsAndTheMainMenuComes) {
  write_file(game / "sdrive.cfg", "blaster=A220 I5 D1 H5 T6\r\nawe=0\r\nfmspeed=128\r\n16bit=1\r\nmidi=blaster\r\nwave=none\r\n");
  write_param_cfg();
  std::string trace = game / "trace.txt";
  ProgramResult r = run("sb16:220:5:1:5,opl3:388,mpu:330",
                        "at 0.5 key Return\n"
                        "wait-text \"Main menu\" 30\n"
                        "after 0.5 quit\n",
                        trace);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string screen = read_file(game / "screen.txt");
  EXPECT_NE(screen.find("Main menu"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("do not start"), std::string::npos) << screen;

  std::string log = read_file(trace);
  // temp.cfg was written and read by the library.
  EXPECT_FALSE(lines_with(log, "temp.cfg").empty());
  // The OPL3 on the card was switched into OPL3 mode: register 105h = 1 at port 222h/223h.
  std::vector<std::string> outs = lines_with(log, " out 022");
  bool opl3_mode = false;
  for (size_t i = 0; i + 1 < outs.size(); ++i)
    if (outs[i].find("out 0222 05") != std::string::npos && outs[i + 1].find("out 0223 01") != std::string::npos)
      opl3_mode = true;
  EXPECT_TRUE(opl3_mode);
  // The interrupt-time memory of the wave driver was locked.
  EXPECT_FALSE(lines_with(log, "lock").empty());
  EXPECT_FALSE(lines_with(log, "sound card layer").empty());
}

TEST_F(SetupSoundStart, WithNoCardFittedTheStartFailsWithAMessageAndTheMainMenuComes) {
  write_file(game / "sdrive.cfg", "blaster=A220 I5 D1 H5 T6\r\nawe=0\r\nfmspeed=128\r\n16bit=1\r\nmidi=blaster\r\nwave=none\r\n");
  write_param_cfg();
  std::string trace = game / "trace.txt";
  ProgramResult r = run("none",
                        "at 0.5 key Return\n"
                        "wait-text \"Stored sound settings do not start\" 30\n"
                        "after 0.5 key Return\n"
                        "wait-text \"Main menu\" 30\n"
                        "after 0.5 quit\n",
                        trace);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string screen = read_file(game / "screen.txt");
  EXPECT_NE(screen.find("Main menu"), std::string::npos) << screen;
  EXPECT_FALSE(lines_with(read_file(trace), "temp.cfg").empty());
}

TEST_F(SetupSoundStart, WithoutStoredSettingsTheLibraryIsNotStarted) {
  std::string trace = game / "trace.txt";
  ProgramResult r = run("none",
                        "at 0.5 key Return\n"
                        "wait-text \"Main menu\" 30\n"
                        "after 0.5 quit\n",
                        trace);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(lines_with(read_file(trace), "temp.cfg").empty());
  EXPECT_TRUE(lines_with(read_file(trace), "sound card layer").empty());
}

}  // namespace
