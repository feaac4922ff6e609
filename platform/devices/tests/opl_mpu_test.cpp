#include <gtest/gtest.h>

#include "platform/devices/audio_mixer.h"
#include "platform/devices/pc_speaker.h"
#include "platform/devices/sound_devices.h"
#include "platform/devices/tests/sound_test_util.h"

namespace pc {
namespace {

using namespace soundtest;

struct DetectCase {
  const char* sound;
  uint16_t port;
  int delay_reads;
  int expect;       // opl_detect's result: 0 found
  int status_low;   // status & 06h when found: 6 on an OPL2, 0 on an OPL3
};

class OplDetect : public ::testing::TestWithParam<DetectCase> {};

TEST_P(OplDetect, TimerDetectionFindsAFittedChipOnly) {
  const DetectCase& c = GetParam();
  boot_with_sound(c.sound);
  EXPECT_EQ(opl_detect(c.port, c.delay_reads), c.expect);
  if (c.expect == 0) {
    EXPECT_EQ(inp(c.port) & 0x06, c.status_low);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Chips, OplDetect,
    ::testing::Values(DetectCase{"opl3:388", 0x388, 16, 0, 0}, DetectCase{"opl2:388", 0x388, 42, 0, 6},
                      DetectCase{"opl3:388", 0x388, 1, 0, 0},  // fm speed 1: shortest delays
                      DetectCase{"sb16,opl3", 0x220, 16, 0, 0}, DetectCase{"sb16,opl3", 0x228, 16, 0, 0},
                      DetectCase{"sb2,opl2", 0x228, 42, 0, 6}, DetectCase{"sb16", 0x388, 42, 1, 0},
                      DetectCase{"none", 0x388, 42, 1, 0}));

TEST(Opl, TimerOneOverflowsAfterItsCountOf80MicrosecondUnits) {
  boot_with_sound("opl3");
  outp(0x388, 0x04);
  outp(0x389, 0x80);
  outp(0x388, 0x02);
  outp(0x389, 256 - 10);  // 10 units: 800 us
  outp(0x388, 0x04);
  Ticks t0 = now();
  outp(0x389, 0x01);
  idle_until(t0 + 954);  // 799.6 us
  EXPECT_EQ(inp(0x388) & 0xE0, 0x00);
  idle_until(t0 + 956);
  EXPECT_EQ(inp(0x388) & 0xE0, 0xC0);
  outp(0x388, 0x04);
  outp(0x389, 0x80);  // flags reset; the timer runs on and overflows again
  EXPECT_EQ(inp(0x388) & 0xE0, 0x00);
  idle_until(t0 + 2 * 955 + 2);
  EXPECT_EQ(inp(0x388) & 0xE0, 0xC0);
}

class OplTone : public ::testing::TestWithParam<const char*> {};

TEST_P(OplTone, VoiceProgrammedByRegistersSoundsAtItsPitch) {
  boot_with_sound(GetParam());
  Opl3* opl = opl_chip();
  ASSERT_NE(opl, nullptr);
  opl->channel().tap_enable(true);
  opl_voice_a440(0x388);
  idle_for(kPitHz / 2);
  opl->channel().sync();
  const auto& s = opl->channel().tap();
  ASSERT_GT(s.size(), size_t(2 * kMixRate * 4 / 10));
  EXPECT_NEAR(measured_hz(s, kMixRate / 10, kMixRate), 439.99, 1.0);
  EXPECT_GT(peak(s), 1000);
  // Key off: the note dies away.
  opl_write(0x388, 0xB0, 0x12);
  opl->channel().tap_clear();
  idle_for(kPitHz);
  opl->channel().sync();
  EXPECT_LT(peak(opl->channel().tap(), opl->channel().tap().size() * 9 / 10), 64);
}

INSTANTIATE_TEST_SUITE_P(Chips, OplTone, ::testing::Values("opl2", "opl3"));

// The note of a voice with vibrato and tremolo, programmed at `start` (a time
// on the mixer's frame grid: a multiple of half a second), as heard from then
// on for half a second.
std::vector<int16_t> vibrato_note_programmed_at(const char* sound, Ticks start) {
  boot_with_sound(sound);
  Opl3* opl = opl_chip();
  opl->channel().tap_enable(true);  // listened to while it waits
  idle_until(start);
  opl->channel().sync();
  opl->channel().tap_clear();
  opl_voice_a440(0x388);
  opl_write(0x388, 0x23, 0xE1);  // tremolo and vibrato on the carrier
  opl_write(0x388, 0xBD, 0xC0);  // at their deep settings
  idle_for(kPitHz / 2);
  opl->channel().sync();
  return opl->channel().tap();
}

TEST_P(OplTone, AChipFirstProgrammedLateSoundsAsOneProgrammedAtPowerOn) {
  // The chip's own clock (its vibrato and tremolo) starts with its first
  // register, so the time a program waits before using it changes nothing.
  std::vector<int16_t> early = vibrato_note_programmed_at(GetParam(), kPitHz / 2);
  std::vector<int16_t> late = vibrato_note_programmed_at(GetParam(), 3 * kPitHz);
  ASSERT_GT(peak(early), 1000);
  EXPECT_TRUE(early == late);
}

// Everything the mixer hands on.
struct KeptSound : AudioSink {
  std::vector<int16_t> frames;
  void write(const int16_t* f, int count) override { frames.insert(frames.end(), f, f + 2 * count); }
};

// A song of `writes` register writes on a chip, its sound as the mixer hands
// it on. The writes come a part of a frame to some milliseconds apart,
// several in one mixer frame, over every kind of register (the timers'
// among them). Nobody hears the chip for a stretch of writes (the sink is
// taken away between two writes of one register in one frame), and again
// for 30 ms without a write. With `at_each_write` the chip renders up to
// each write as it comes.
std::vector<int16_t> random_song(const char* sound, int writes, bool at_each_write) {
  boot_with_sound(sound);
  Opl3* opl = opl_chip();
  opl->render_at_each_write(at_each_write);
  KeptSound kept;
  mixer().add_sink(&kept);
  const bool opl3 = opl->is_opl3();
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  static constexpr uint16_t kRanges[][2] = {{0x20, 0x35}, {0x40, 0x55}, {0x60, 0x75}, {0x80, 0x95}, {0xA0, 0xA8},
                                            {0xB0, 0xB8}, {0xC0, 0xC8}, {0xE0, 0xF5}, {0x01, 0x04}, {0xBD, 0xBD}};
  opl_write(0x388, 0x01, 0x20);
  if (opl3) opl_write(0x388, 0x105, 0x01);
  for (int k = 0; k < writes; ++k) {
    if (k == writes / 3) {
      outp(0x388, 0x43);
      outp(0x389, 0x00);
      mixer().remove_sink(&kept);
      outp(0x388, 0x43);
      outp(0x389, 0x3F);
    }
    if (k == writes / 2) mixer().add_sink(&kept);
    if (k == 2 * writes / 3) {
      mixer().remove_sink(&kept);
      idle_for(kPitHz * 3 / 100);
      mixer().add_sink(&kept);
    }
    const uint32_t gap = next(8);
    if (gap >= 2) idle_for(Ticks(next(gap == 7 ? 4000 : 40)));
    const auto& range = kRanges[next(10)];
    uint16_t reg = uint16_t(range[0] + next(uint32_t(range[1] - range[0] + 1)));
    if (opl3 && next(3) == 0 && reg != 0x04) reg |= 0x100;
    uint8_t value = uint8_t(next(256));
    if (reg >= 0x40 && reg <= 0x55) value &= 0xC7;  // levels loud enough to hear
    if ((reg & 0xFF) >= 0xB0 && (reg & 0xFF) <= 0xB8) value |= 0x20;  // mostly keyed on
    if (reg == 0x04) value &= 0x7F;
    opl_write(0x388, reg, value);
  }
  idle_for(kPitHz / 2);
  mixer().mix_to_now();
  mixer().remove_sink(&kept);
  return kept.frames;
}

TEST(Opl, QueuedWritesSoundAsWritesRenderedAsTheyComeSampleForSample) {
  for (const char* sound : {"opl3", "opl2"}) {
    const std::vector<int16_t> queued = random_song(sound, 3000, false);
    const std::vector<int16_t> each = random_song(sound, 3000, true);
    ASSERT_GT(peak(each), 1000) << sound;
    EXPECT_EQ(first_difference(queued, each), each.size()) << sound << " of " << each.size();
  }
}

TEST(Opl, WritesAreMirroredAndLoggedWithTheirSet) {
  boot_with_sound("opl3");
  Opl3* opl = opl_chip();
  opl_write(0x388, 0x105, 0x01);
  opl_write(0x388, 0x0A0, 0x44);
  EXPECT_EQ(opl->reg(0x105), 0x01);
  EXPECT_EQ(opl->reg(0x0A0), 0x44);
  ASSERT_EQ(opl->log().size(), 2u);
  EXPECT_EQ(opl->log()[0].reg, 0x105);
  // An OPL2 decodes no second set.
  boot_with_sound("opl2");
  outp(0x38A, 0x05);
  outp(0x38B, 0x01);
  EXPECT_EQ(opl_chip()->reg(0x105), 0);
  EXPECT_EQ(inp(0x38A), 0xFF);
}

// --- MPU-401 ---------------------------------------------------------------------------

bool mpu_command(uint16_t base, uint8_t cmd) {
  for (int i = 0; i < 65535 && (inp(base + 1) & 0x40); ++i) {
  }
  outp(base + 1, cmd);
  for (int i = 0; i < 65535; ++i) {
    if (inp(base + 1) & 0x80) continue;
    if (inp(base) == 0xFE) return true;
  }
  return false;
}

bool mpu_write(uint16_t base, uint8_t b) {
  for (int i = 0; i < 65535; ++i) {
    if (!(inp(base + 1) & 0x40)) {
      outp(base, b);
      return true;
    }
  }
  return false;
}

TEST(Mpu401, ResetAndUartModeAreAcknowledgedAndNotesSound) {
  boot_with_sound("mpu:330");
  mixer().tap_enable(true);
  EXPECT_TRUE(mpu_command(0x330, 0xFF));
  EXPECT_TRUE(mpu_command(0x330, 0x3F));
  EXPECT_TRUE(mpu401()->uart_mode());
  const uint8_t song[] = {0xC0, 0x00, 0x90, 69, 100, 64, 100};  // piano; A4 and E4 with running status
  for (uint8_t b : song) ASSERT_TRUE(mpu_write(0x330, b));
  idle_for(kPitHz / 2);
  for (uint8_t b : {0x80, 69, 0, 64, 0}) ASSERT_TRUE(mpu_write(0x330, uint8_t(b)));
  idle_for(kPitHz / 10);
  mixer().mix_to_now();
  EXPECT_GT(peak(mixer().tap()), 500);
  ASSERT_EQ(mpu401()->byte_log().size(), sizeof song + 5);
  EXPECT_EQ(mpu401()->byte_log()[3].value, 69);
}

TEST(Mpu401, InUartModeOnlyTheResetIsTakenAndItIsNotAcknowledged) {
  boot_with_sound("mpu");
  ASSERT_TRUE(mpu_command(0x330, 0x3F));
  ASSERT_TRUE(mpu401()->uart_mode());
  // Other commands are not understood in UART mode: no answer, still in it.
  outp(0x331, 0x3F);
  EXPECT_EQ(inp(0x331) & 0x80, 0x80);
  EXPECT_TRUE(mpu401()->uart_mode());
  // The reset ends the mode silently; the next one is acknowledged again.
  EXPECT_FALSE(mpu_command(0x330, 0xFF));
  EXPECT_FALSE(mpu401()->uart_mode());
  EXPECT_TRUE(mpu_command(0x330, 0xFF));
  // And a data byte after the reset is no longer MIDI.
  mpu401()->log_clear();
  ASSERT_TRUE(mpu_write(0x330, 0x90));
  EXPECT_TRUE(mpu401()->byte_log().empty());
}

TEST(Mpu401, StrayBytesBeforeTheAcknowledgeAreReadAndDropped) {
  boot_with_sound("mpu");
  mpu401()->faults().stray_bytes_before_ack = 3;
  EXPECT_TRUE(mpu_command(0x330, 0xFF));
}

TEST(Mpu401, AbsentInterfaceTimesOut) {
  boot_with_sound("sb16");
  EXPECT_EQ(inp(0x331), 0xFF);
  EXPECT_FALSE(mpu_command(0x330, 0xFF));
}

TEST(Mpu401, StalledInterfaceStaysBusyAfterItsLimit) {
  boot_with_sound("mpu");
  mpu401()->faults().stall_after_bytes = 2;
  ASSERT_TRUE(mpu_command(0x330, 0x3F));
  EXPECT_TRUE(mpu_write(0x330, 0x90));
  EXPECT_TRUE(mpu_write(0x330, 60));
  EXPECT_FALSE(mpu_write(0x330, 100));
}

TEST(MidiParserTest, RunningStatusSysexAndRealTimeBytes) {
  struct Rec : MidiOut {
    std::vector<std::vector<int>> got;
    void message(uint8_t s, uint8_t a, uint8_t b) override { got.push_back({s, a, b}); }
    void sysex(const uint8_t* p, size_t n) override { got.push_back({0xF0, int(n), p[n - 1]}); }
  } rec;
  MidiParser p;
  for (uint8_t b : {0x42, 0x90, 60, 0xF8, 100, 62, 90, 0xF0, 0x7E, 0x7F, 0xF7, 0xC3, 5, 0xB0, 7, 127})
    p.feed(uint8_t(b), &rec);
  const std::vector<std::vector<int>> want = {
      {0x90, 60, 100}, {0x90, 62, 90}, {0xF0, 4, 0xF7}, {0xC3, 5, 0}, {0xB0, 7, 127}};
  EXPECT_EQ(rec.got, want);
}

// --- PC speaker ------------------------------------------------------------------------

TEST(PcSpeakerTest, Channel2ToneGatedByPort61SoundsAtItsFrequency) {
  boot_with_sound("none");
  mixer().tap_enable(true);
  outp(0x43, 0xB6);
  outp(0x42, uint8_t(1193));
  outp(0x42, uint8_t(1193 >> 8));  // 1000.15 Hz
  idle_for(kPitHz / 20);
  mixer().mix_to_now();
  EXPECT_LT(peak(mixer().tap()), 10);  // gate and speaker off: silence
  outp(0x61, uint8_t(inp(0x61) | 3));
  size_t from = mixer().tap().size() / 2;
  idle_for(kPitHz / 2);
  outp(0x61, uint8_t(inp(0x61) & ~3));
  mixer().mix_to_now();
  EXPECT_NEAR(measured_hz(mixer().tap(), from + kMixRate / 20, kMixRate), 1000.15, 3.0);
}

TEST(PcSpeakerTest, BeepIsAQuarterSecondTone) {
  boot_with_sound("none");
  mixer().tap_enable(true);
  speaker_beep();
  idle_for(kPitHz / 2);
  mixer().mix_to_now();
  const auto& s = mixer().tap();
  EXPECT_NEAR(measured_hz(std::vector<int16_t>(s.begin(), s.begin() + kMixRate / 4 * 2), 0, kMixRate), 896.4, 5.0);
  EXPECT_LT(peak(s, size_t(kMixRate) * 2 * 3 / 8), 200);  // quiet again after it
}

// A speaker held out (its data bit on, the gate off: channel 2 stays high)
// and let go springs back with a click and comes to rest, the level falling
// away over some milliseconds, however the mixes fall around the moment.
TEST(PcSpeakerTest, LetGoTheConeSpringsBackAndComesToRest) {
  boot_with_sound("none");
  mixer().tap_enable(true);
  outp(0x43, 0xB6);
  outp(0x42, uint8_t(1193));
  outp(0x42, uint8_t(1193 >> 8));
  outp(0x61, 0x02);
  idle_for(kPitHz / 5);
  outp(0x61, 0x00);
  const size_t stop = mixer().tap().size() + 2 * size_t(mix_frames_at(now_subticks()) - mixer().frames_mixed());
  idle_for(200);  // a mix of a few frames just after
  mixer().mix_to_now();
  idle_for(kPitHz / 5);
  mixer().mix_to_now();
  const std::vector<int16_t>& s = mixer().tap();
  EXPECT_GT(peak(std::vector<int16_t>(s.begin() + long(stop), s.begin() + long(stop) + 40)), 5000);  // the click
  EXPECT_LT(peak(s, stop + size_t(kMixRate) * 2 / 10), 256);  // at rest from 100 ms on
}

TEST(PcSpeakerTest, Port61ReadsOut2AndTheRefreshToggle) {
  boot_with_sound("none");
  int toggles = 0;
  uint8_t last = inp(0x61) & 0x10;
  for (int i = 0; i < 100; ++i) {
    uint8_t b = inp(0x61) & 0x10;
    toggles += b != last;
    last = b;
  }
  EXPECT_GT(toggles, 5);  // 125 us of reads over a 15 us toggle
  outp(0x43, 0xB0);       // channel 2, mode 0: OUT low until the count ends
  outp(0x42, 100);
  outp(0x42, 0);
  outp(0x61, 0x01);
  EXPECT_EQ(inp(0x61) & 0x20, 0);
  idle_for(200);
  EXPECT_EQ(inp(0x61) & 0x20, 0x20);
}

}  // namespace
}  // namespace pc
