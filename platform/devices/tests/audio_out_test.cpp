#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/devices/audio_mixer.h"
#include "platform/devices/sound_devices.h"
#include "platform/devices/tests/sound_test_util.h"
#include "platform/machine/memory.h"

namespace pc {
namespace {

using namespace soundtest;

// A little of everything a program plays: an OPL voice, a DSP effect by
// single-cycle DMA, and two notes on the MPU-401.
void play_a_bit_of_everything() {
  opl_voice_a440(0x388);
  for (uint32_t i = 0; i < 8000; ++i) poke8(0x20000 + i, uint8_t(128 + ((i / 10) % 2 ? 60 : -60)));
  dsp_reset(0x220);
  dsp_write(0x220, 0xD1);
  dma_program(1, 0x20000, 8000, false);
  dsp_write(0x220, 0x40);
  dsp_write(0x220, 211);
  dsp_write(0x220, 0x14);
  dsp_write(0x220, uint8_t(7999));
  dsp_write(0x220, uint8_t(7999 >> 8));
  outp(0x331, 0xFF);
  inp(0x330);
  outp(0x331, 0x3F);
  inp(0x330);
  for (uint8_t b : {0xC0, 19, 0x90, 60, 110, 67, 110}) outp(0x330, uint8_t(b));
  idle_for(kPitHz / 2);
  for (uint8_t b : {0x80, 60, 0, 67, 0}) outp(0x330, uint8_t(b));
  opl_write(0x388, 0xB0, 0x12);
  idle_for(kPitHz / 4);
}

std::vector<char> record(const std::string& path) {
  boot_with_sound("sb16:220:5:1:5,opl3:388,mpu:330");
  WavWriter w;
  std::string error;
  EXPECT_TRUE(w.open(path, &error)) << error;
  mixer().add_sink(&w);
  play_a_bit_of_everything();
  mixer().mix_to_now();
  mixer().remove_sink(&w);
  w.close();
  std::ifstream f(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(f), {});
}

TEST(AudioOut, WavOfDspFmAndMidiIsAudibleAndTheSameEveryRun) {
  auto dir = std::filesystem::temp_directory_path() / ("pc_audio_out_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto a = record((dir / "a.wav").string());
  auto b = record((dir / "b.wav").string());
  std::filesystem::remove_all(dir);

  ASSERT_GT(a.size(), 44u);
  EXPECT_EQ(std::string(a.begin(), a.begin() + 4), "RIFF");
  // 0.75 s and a little at 44.1 kHz, 4 bytes a frame.
  EXPECT_NEAR(double(a.size() - 44), 0.75 * kMixRate * 4, 0.02 * kMixRate * 4);
  EXPECT_TRUE(a == b);
  std::vector<int16_t> s((a.size() - 44) / 2);
  std::memcpy(s.data(), a.data() + 44, s.size() * 2);
  EXPECT_GT(peak(s), 4000);
}

TEST(AudioOut, EveryDeviceReachesTheMixer) {
  boot_with_sound("sb16:220:5:1:5,opl3:388,mpu:330");
  sound_blaster()->channel().tap_enable(true);
  opl_chip()->channel().tap_enable(true);
  mixer().tap_enable(true);
  play_a_bit_of_everything();
  mixer().mix_to_now();
  EXPECT_GT(peak(sound_blaster()->channel().tap()), 10000);
  EXPECT_GT(peak(opl_chip()->channel().tap()), 1000);
  EXPECT_EQ(mixer().tap().size(), size_t(2 * mixer().frames_mixed()));
}


// The frame count at a moment, asked on every synthesiser port access, against
// the plain 128-bit quotient: at frame edges and on both sides of where the
// product leaves 64 bits.
TEST(AudioOut, MixFramesAtIsTheWholeFramesBeforeThatMoment) {
  const __int128 per_second = __int128(kPitHz) * kSubTicks;
  auto plain = [&](int64_t s) { return s <= 0 ? 0 : int64_t(__int128(s) * kMixRate / per_second); };
  std::vector<int64_t> moments = {-5, 0, 1, INT64_MAX / 441 - 1, INT64_MAX / 441, INT64_MAX / 441 + 1, INT64_MAX / 44100};
  for (int64_t f : {int64_t(1), int64_t(2), int64_t(44099), int64_t(44100), int64_t(1) << 40}) {
    int64_t edge = int64_t((__int128(f) * per_second + kMixRate - 1) / kMixRate);  // the first moment of frame f
    for (int64_t d = -2; d <= 2; ++d) moments.push_back(edge + d);
  }
  uint64_t x = 12345;
  for (int i = 0; i < 20000; ++i) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    moments.push_back(int64_t(x >> (1 + i % 40)));
  }
  for (int64_t s : moments) ASSERT_EQ(mix_frames_at(s), plain(s)) << s;
}

// The first frame at or after a moment, asked for each sample a held DAC
// takes: the frame whose moment is not before it, and the one before is.
TEST(AudioOut, FirstFrameFromIsTheFirstFrameNotBeforeAMoment) {
  std::vector<Ticks> moments = {-3, 0, 1, 2, 26, 27, 28};
  for (int64_t f : {int64_t(1), int64_t(2), int64_t(44099), int64_t(44100), int64_t(1) << 40})
    for (int64_t d = -2; d <= 2; ++d) moments.push_back(mix_frame_time(f) + d);
  uint64_t x = 54321;
  for (int i = 0; i < 20000; ++i) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    moments.push_back(Ticks(x >> (16 + i % 24)));
  }
  for (Ticks t : moments) {
    const int64_t f = first_frame_from(t);
    ASSERT_GE(mix_frame_time(f), t) << t;
    if (f > 0) {
      ASSERT_LT(mix_frame_time(f - 1), t) << t;
    }
  }
}

// A held DAC's samples, far apart or a few ticks apart, and samples of the
// level already held (the silence it starts with among them): each is heard
// from the first frame whose moment is not before its own, not a frame late
// or early, and holds until the next.
TEST(AudioOut, AHeldDacsSamplesAreHeardFromTheFrameOfTheirMoment) {
  boot_with_sound("none");
  HoldDac dac("test dac");
  dac.channel().tap_enable(true);
  dac.channel().sync();
  dac.channel().tap_clear();
  const int64_t f0 = mix_frames_at(now_subticks());
  const Ticks t0 = now();
  std::vector<std::pair<Ticks, int16_t>> samples;
  for (int k = 1; k <= 60; ++k) {
    const Ticks t = t0 + k * 997 + k % 7;
    samples.push_back({t, int16_t(k % 9 == 0 ? 0 : 100 * k)});
    if (k % 4 == 0) samples.push_back({t + 20, int16_t(-100 * k)});
    if (k % 3 == 0) samples.push_back({t + 300, samples.back().second});  // the same again
    if (k % 5 == 0) samples.push_back({t + 500, int16_t(100 * k)});       // back to an earlier level
  }
  for (const auto& [t, v] : samples) dac.push(t, v, int16_t(v / 2));
  idle_until(t0 + 61 * 997);
  dac.channel().sync();
  const std::vector<int16_t>& s = dac.channel().tap();
  ASSERT_GT(s.size(), size_t(2 * 2000));
  for (size_t i = 0; i < s.size() / 2; ++i) {
    int16_t want = 0;
    for (const auto& [t, v] : samples)
      if (t <= mix_frame_time(f0 + int64_t(i))) want = v;
    ASSERT_EQ(s[2 * i], want) << "frame " << i;
    ASSERT_EQ(s[2 * i + 1], int16_t(want / 2)) << "frame " << i;
  }
}

// A held DAC silent for part of a mix and sounding for the rest, or the
// other way round: the mix has every frame it rendered, the silent ones
// and the others.
TEST(AudioOut, AHeldDacThatFallsSilentOrSpeaksWithinAMixIsMixedWhole) {
  boot_with_sound("none");
  HoldDac dac("test dac");
  dac.channel().tap_enable(true);
  mixer().tap_enable(true);
  mixer().mix_to_now();
  dac.channel().sync();
  dac.channel().tap_clear();
  mixer().tap_clear();
  const int16_t levels[] = {0, 0, 1200, 1200, 0, -700, 0, 0, 300};
  for (int16_t level : levels) {
    idle_for(kPitHz / 400);  // a quarter of a mix
    dac.push(now(), level, int16_t(-level));
    dac.channel().sync();
  }
  idle_for(kPitHz / 400);
  mixer().mix_to_now();
  const std::vector<int16_t>& heard = mixer().tap();
  const std::vector<int16_t>& rendered = dac.channel().tap();
  ASSERT_GT(heard.size(), size_t(2 * 800));
  ASSERT_EQ(heard.size(), rendered.size());
  EXPECT_TRUE(heard == rendered);
  EXPECT_GT(peak(heard), 1000);
}

// A channel that moved on while no one listened, and then is heard: the
// frames it has go into the mix as rendered, those before it are silence.
TEST(AudioOut, AChannelHeardAfterItMovedOnMixesFromWhereItIs) {
  boot_with_sound("none");
  AudioChannel ramp("ramp", [](int16_t* out, int n, int64_t first) {
    for (int i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = int16_t(1000 + (first + i) % 1000);
  });
  mixer().mix_to_now();
  const int64_t start = mixer().frames_mixed();
  idle_for(kPitHz / 50);
  ramp.sync();  // unheard: it only moves on
  const int64_t from = mix_frames_at(now_subticks());
  ASSERT_GT(from, start);
  mixer().tap_enable(true);
  idle_for(kPitHz / 50);
  mixer().mix_to_now();
  const std::vector<int16_t>& s = mixer().tap();
  ASSERT_EQ(s.size(), size_t(2 * (mixer().frames_mixed() - start)));
  for (int64_t f = start; f < mixer().frames_mixed(); ++f) {
    const int16_t want = f < from ? 0 : int16_t(1000 + f % 1000);
    ASSERT_EQ(s[size_t(2 * (f - start))], want) << f;
    ASSERT_EQ(s[size_t(2 * (f - start) + 1)], want) << f;
  }
}

}  // namespace
}  // namespace pc
