/*
 * Runs sound_guest headless and checks the WAV files it leaves: the mixed output is audible and
 * identical across two runs, and the card output holds the guest's samples as stereo 16-bit frames
 * at the card's rate. Bad or missing card settings are also checked.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/program_runner.h"

namespace {

using namespace testing_support;

// Largest absolute 16-bit sample after the 44-byte header; an odd trailing byte is ignored, and
// -32768 widens to 32768 without overflow.
int64_t peak_of_wav(const std::string& wav) {
  int64_t p = 0;
  for (size_t i = 44; i + 1 < wav.size(); i += 2) {
    int16_t s;
    std::memcpy(&s, wav.data() + i, 2);
    p = std::max<int64_t>(p, s < 0 ? -int64_t(s) : s);
  }
  return p;
}

TEST(SoundProgram, HeadlessRunWritesTheSameAudibleWavEveryTime) {
  TempDir dir;
  std::string wav[2];
  for (int run = 0; run < 2; ++run) {
    std::string out = dir / ("run" + std::to_string(run) + ".wav");
    ProgramResult r = run_program("sound_guest", {"--headless", "--audio-out", out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    wav[run] = read_file(out);
  }
  ASSERT_GT(wav[0].size(), 44u);
  EXPECT_EQ(wav[0].compare(0, 4, "RIFF"), 0);
  EXPECT_GT(peak_of_wav(wav[0]), 4000);
  EXPECT_TRUE(wav[0] == wav[1]);
}

TEST(SoundProgram, CardOutHoldsWhatTheDspTookFromMemoryAtTheCardsRate) {
  TempDir dir;
  std::string out = dir / "card.wav";
  ProgramResult r = run_program("sound_guest", {"--headless", "--card-out", out});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string wav = read_file(out);
  ASSERT_EQ(wav.size(), 44u + 8000 * 4);  // the guest's 8000 bytes, as stereo frames
  uint32_t rate;
  std::memcpy(&rate, wav.data() + 24, 4);
  EXPECT_EQ(rate, 22222u);  // time constant 211
  for (int f = 0; f < 8000; ++f) {
    int16_t left, right;
    std::memcpy(&left, wav.data() + 44 + 4 * f, 2);
    std::memcpy(&right, wav.data() + 46 + 4 * f, 2);
    // One frame per guest byte, and the expected square wave flips every 16 frames: frames 0 to 15
    // are -16384, frames 16 to 31 are 16384.
    ASSERT_EQ(left, (f / 16) % 2 ? 16384 : -16384) << f;
    ASSERT_EQ(right, left) << f;
  }

  // Card output needs the wave card, so a --sound list without it must be reported on stderr.
  r = run_program("sound_guest", {"--headless", "--sound", "opl3,mpu", "--card-out", out});
  EXPECT_NE(r.err.find("no wave card"), std::string::npos) << r.err;
}

TEST(SoundProgram, BadSoundSettingIsRefusedBeforeTheProgramRuns) {
  ProgramResult r = run_program("sound_guest", {"--headless", "--sound", "sb16:999"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("--sound"), std::string::npos) << r.err;
}

TEST(SoundProgram, WithoutTheCardTheGuestFindsNoDsp) {
  ProgramResult r = run_program("sound_guest", {"--headless", "--sound", "opl3,mpu"});
  EXPECT_EQ(r.exit_code, 1);
}

}  // namespace
