// setup starts its sound library at start-up from a copy of the stored
// configuration (temp.cfg) and reaches its main menu, with the card fitted or
// not; its sound test plays test.wav through the Sound Blaster.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "sounddrv/mixer.h"
#include "tests/support/program_runner.h"

namespace {

using namespace testing_support;

class SetupSoundStart : public ::testing::Test {
 protected:
  TempDir game;

  void SetUp() override {
    std::string data = build_dir() + "/data/setup";
    for (const char* name : {"SETUP.LID", "VANTLE.EXE", "test.wav", "SOUND"}) {
      std::string from = data + "/" + name;
      ASSERT_TRUE(std::filesystem::exists(from)) << from << " (build the sample data)";
      std::filesystem::copy(from, game / name, std::filesystem::copy_options::recursive);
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

  // The 16-bit samples of a WAV file's data chunk (left and right apart when stereo).
  static std::vector<int16_t> wav_samples(const std::string& wav, int channel, int channels) {
    std::vector<int16_t> v;
    size_t at = wav.find("data");
    if (at == std::string::npos) return v;
    for (size_t i = at + 8 + 2 * size_t(channel); i + 1 < wav.size(); i += 2 * size_t(channels))
      v.push_back(int16_t(uint8_t(wav[i]) | uint8_t(wav[i + 1]) << 8));
    return v;
  }

  // Plays test.wav from the sound test menu; the key comes after the sample
  // and one pass through the ring. What the card took is in card.wav.
  ProgramResult play_test_wave(const std::string& sound) {
    write_param_cfg();
    write_file(game / "script.txt",
               "at 0.5 key Return\n"
               "wait-text \"Main menu\" 30\n"
               "after 0.2 key Down\nafter 0.2 key Down\nafter 0.2 key Down\nafter 0.2 key Return\n"
               "wait-text \"Play WAV\" 30\n"
               "after 0.5 key Down\nafter 0.2 key Return\n"
               "wait-text \"Playing test.wav\" 10\n"
               "after 2.8 key Return\n"
               "wait-text \"Play WAV\" 10\n"
               "after 0.5 quit\n");
    return run_program("setup",
                       {"--headless", "--sound", sound, "--script", game / "script.txt", "--card-out", game / "card.wav",
                        "--audio-out", game / "audio.wav", "--dump-screen", game / "screen.txt", "--time-limit", "120"},
                       game.path());
  }

  // Where `want` lies in `got` as one unbroken stretch with only silence around it, or -1.
  static long lone_stretch(const std::vector<int16_t>& got, const std::vector<int16_t>& want) {
    auto first_sound = [](const std::vector<int16_t>& v) {
      return size_t(std::find_if(v.begin(), v.end(), [](int16_t x) { return x != 0; }) - v.begin());
    };
    size_t g = first_sound(got), w = first_sound(want);
    if (g == got.size() || w == want.size() || g < w) return -1;
    size_t at = g - w;
    if (at + want.size() > got.size() || !std::equal(want.begin(), want.end(), got.begin() + long(at))) return -1;
    if (std::any_of(got.begin() + long(at + want.size()), got.end(), [](int16_t x) { return x != 0; })) return -1;
    return long(at);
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

TEST_F(SetupSoundStart, TheSoundTestPlaysTestWavBitExactOnASixteenBitSb16) {
  write_file(game / "sdrive.cfg", "blaster=A220 I5 D1 H5 T6\r\nawe=0\r\nfmspeed=128\r\n16bit=1\r\nmidi=blaster\r\nwave=blaster\r\n");
  ProgramResult r = play_test_wave("sb16:220:5:1:5,opl3:388,mpu:330");
  ASSERT_EQ(r.exit_code, 0) << r.err;  // no "do not start" box held the main menu
  std::string card = read_file(game / "card.wav");
  std::vector<int16_t> file = wav_samples(read_file(game / "test.wav"), 0, 1);
  ASSERT_EQ(file.size(), 44100u);
  // Volume 127 and pan 64 on 16-bit output: the file's samples in both channels.
  long left = lone_stretch(wav_samples(card, 0, 2), file);
  EXPECT_GT(left, 0) << "the card did not play the file whole and alone";
  EXPECT_EQ(lone_stretch(wav_samples(card, 1, 2), file), left);
  EXPECT_GT(wav_samples(card, 0, 2).size(), size_t(left) + file.size());  // silence after it
  EXPECT_EQ(card.substr(24, 4), std::string("\x22\x56\x00\x00", 4));  // 22050 Hz
  // And it was heard: the mixed output carries the chime.
  std::vector<int16_t> heard = wav_samples(read_file(game / "audio.wav"), 0, 2);
  int peak = 0;
  for (int16_t x : heard) peak = std::max(peak, std::abs(int(x)));
  EXPECT_GT(peak, 5000);
}

TEST_F(SetupSoundStart, OnASoundBlasterProTheEightBitOutputFollowsTheMixersCurve) {
  write_file(game / "sdrive.cfg", "blaster=A220 I7 D1 T4\r\nfmspeed=128\r\nmidi=blaster\r\nwave=blaster\r\n");
  ProgramResult r = play_test_wave("sbpro:220:7:1,opl3:388");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string card = read_file(game / "card.wav");
  // 8-bit output: the high byte of each sample through the curve, at full volume.
  std::vector<int16_t> want;
  for (int16_t s : wav_samples(read_file(game / "test.wav"), 0, 1))
    want.push_back(int16_t((sounddrv::mix_curve_full[size_t((s >> 8) + 256)] - 128) * 256));
  long left = lone_stretch(wav_samples(card, 0, 2), want);
  EXPECT_GT(left, 0);
  EXPECT_EQ(lone_stretch(wav_samples(card, 1, 2), want), left);
}

}  // namespace
