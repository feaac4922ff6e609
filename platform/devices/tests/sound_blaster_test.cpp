#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "platform/devices/audio_mixer.h"
#include "platform/devices/dma8237.h"
#include "platform/devices/sound_devices.h"
#include "platform/devices/tests/sound_test_util.h"
#include "platform/kits/crt.h"
#include "platform/machine/memory.h"

namespace pc {
namespace {

using namespace soundtest;

std::vector<Ticks> sb_irqs;
uint8_t g_mixer82 = 0;

void sb_irq_8bit() {
  sb_irqs.push_back(now());
  inp(0x22E);
  outp(0x20, 0x65);
}

void sb_irq_16bit() {
  sb_irqs.push_back(now());
  outp(0x224, 0x82);
  g_mixer82 = inp(0x225);
  inp(0x22F);
  outp(0x20, 0x65);
}

void install_irq5(Isr handler) {
  sb_irqs.clear();
  set_vector(0x0D, register_handler(handler, "test sb irq"));
  outp(0x21, uint8_t(inp(0x21) & ~0x20));
}

// Bytes with no long runs, so a lost or repeated sample shows.
std::vector<uint8_t> pattern(size_t n, uint16_t seed) {
  std::vector<uint8_t> v(n);
  uint16_t lfsr = seed;
  for (auto& b : v) {
    lfsr = uint16_t((lfsr >> 1) ^ (-(lfsr & 1) & 0xB400u));
    b = uint8_t(lfsr);
  }
  return v;
}

// When unit k of a transfer started at t0 plays, for a period of num/den ticks.
Ticks unit_time(Ticks t0, uint64_t k, int64_t num, int64_t den) {
  return t0 + Ticks((__int128(k) * num + den - 1) / den);
}

class SoundBlasterTest : public ::testing::Test {
 protected:
  void SetUp() override { boot_with_sound("sb16:220:5:1:5,opl3:388,mpu:330"); }
};

TEST_F(SoundBlasterTest, SingleCycleTransferPlaysTheBufferAtTheTimeConstantRateThenInterrupts) {
  const uint32_t phys = 0x2F000;  // crosses no 64 KiB boundary
  const auto data = pattern(3000, 0xACE1);
  for (size_t i = 0; i < data.size(); ++i) poke8(phys + uint32_t(i), data[i]);
  install_irq5(sb_irq_8bit);
  SoundBlaster* sb = sound_blaster();
  sb->tap_enable(true);
  sb->channel().tap_enable(true);

  ASSERT_TRUE(dsp_reset(0x220));
  dsp_write(0x220, 0xD1);
  dma_program(1, phys, uint32_t(data.size()), false);
  dsp_write(0x220, 0x40);
  dsp_write(0x220, 166);  // 256 - 1000000 / 11025: 90 us a sample
  dsp_write(0x220, 0x14);
  dsp_write(0x220, uint8_t(data.size() - 1));
  dsp_write(0x220, uint8_t((data.size() - 1) >> 8));
  Ticks t0 = now();
  while (sb_irqs.empty() && now() < t0 + kPitHz) idle();

  const auto& tap = sb->tap();
  ASSERT_EQ(tap.size(), data.size());
  for (size_t i = 0; i < data.size(); ++i) {
    ASSERT_EQ(tap[i].left, int16_t((data[i] - 128) * 256)) << i;
    ASSERT_EQ(tap[i].right, tap[i].left);
    ASSERT_EQ(tap[i].time, unit_time(t0, i + 1, 90 * kPitHz, 1000000)) << i;
  }
  ASSERT_EQ(sb_irqs.size(), 1u);
  EXPECT_EQ(sb_irqs[0], tap.back().time);
  EXPECT_EQ(dma_count(1), 0xFFFF);
  EXPECT_FALSE(dma().enabled(1));  // single cycle: masked at terminal count

  // Nothing more plays, and no second interrupt comes.
  idle_for(kPitHz / 10);
  EXPECT_EQ(tap.size(), data.size());
  EXPECT_EQ(sb_irqs.size(), 1u);

  // What the mixer heard: each frame at 44.1 kHz holds the sample playing then.
  sb->channel().sync();
  const auto& heard = sb->channel().tap();
  size_t j = 0, checked = 0;
  for (size_t f = 0; 2 * f < heard.size(); ++f) {
    Ticks t = mix_frame_time(int64_t(f));
    if (t < tap.front().time || t > tap.back().time) continue;
    while (j + 1 < tap.size() && tap[j + 1].time <= t) ++j;
    ASSERT_EQ(heard[2 * f], tap[j].left) << f;
    ++checked;
  }
  EXPECT_GT(checked, data.size() * 3);  // 44100 / 11111 frames per sample
}

TEST_F(SoundBlasterTest, Sb16AutoInitSixteenBitStereoOnDma5PlaysTheRingOverThreeLaps) {
  const uint32_t phys = 0x30000;  // a word channel's 128 KiB page
  const uint32_t ring_words = 4096;  // 2048 stereo frames
  std::vector<int16_t> ring(ring_words);
  auto bytes = pattern(ring_words * 2, 0x1234);
  for (uint32_t i = 0; i < ring_words; ++i) {
    ring[i] = int16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    poke16(phys + 2 * i, uint16_t(ring[i]));
  }
  install_irq5(sb_irq_16bit);
  SoundBlaster* sb = sound_blaster();
  sb->tap_enable(true);

  ASSERT_TRUE(dsp_reset(0x220));
  dma_program(5, phys, ring_words, true);
  dsp_write(0x220, 0x41);
  dsp_write(0x220, uint8_t(22050 >> 8));
  dsp_write(0x220, uint8_t(22050 & 0xFF));
  const uint32_t block = ring_words / 2;  // two interrupts a lap
  dsp_write(0x220, 0xB6);
  dsp_write(0x220, 0x30);  // signed stereo
  dsp_write(0x220, uint8_t(block - 1));
  dsp_write(0x220, uint8_t((block - 1) >> 8));
  Ticks t0 = now();
  while (sb_irqs.size() < 6 && now() < t0 + 2 * kPitHz) idle();
  ASSERT_EQ(sb_irqs.size(), 6u);
  EXPECT_EQ(g_mixer82 & 3, 2);  // the 16-bit interrupt

  const auto& tap = sb->tap();
  const size_t frames = 3 * ring_words / 2;
  ASSERT_GE(tap.size(), frames);
  for (size_t f = 0; f < frames; ++f) {
    size_t w = (2 * f) % ring_words;
    ASSERT_EQ(tap[f].left, ring[w]) << f;
    ASSERT_EQ(tap[f].right, ring[w + 1]) << f;
    // Two units a frame at 2 x 22050 units a second.
    ASSERT_EQ(tap[f].time, unit_time(t0, 2 * (f + 1), kPitHz, 2 * 22050)) << f;
  }
  for (size_t n = 0; n < 6; ++n) EXPECT_EQ(sb_irqs[n], tap[(n + 1) * block / 2 - 1].time) << n;

  // Still playing: auto-initialise goes on without being asked.
  EXPECT_TRUE(sb->transfer_running());
  // D9h ends it at the end of the block.
  dsp_write(0x220, 0xD9);
  idle_for(kPitHz / 5);
  EXPECT_FALSE(sb->transfer_running());
}

TEST_F(SoundBlasterTest, UnacknowledgedInterruptDoesNotStopAnAutoInitTransfer) {
  sb_irqs.clear();
  set_vector(0x0D, register_handler(+[] {
    sb_irqs.push_back(now());
    outp(0x20, 0x65);  // EOI only: the card is never acknowledged
  }, "test no ack"));
  outp(0x21, uint8_t(inp(0x21) & ~0x20));
  SoundBlaster* sb = sound_blaster();
  sb->tap_enable(true);
  ASSERT_TRUE(dsp_reset(0x220));
  dma_program(1, 0x20000, 1024, true);
  dsp_write(0x220, 0x40);
  dsp_write(0x220, 211);  // 45 us
  dsp_write(0x220, 0x48);
  dsp_write(0x220, 0xFF);
  dsp_write(0x220, 0x01);  // 512-byte blocks
  dsp_write(0x220, 0x1C);
  idle_for(kPitHz / 10);  // about 2200 samples
  EXPECT_EQ(sb_irqs.size(), 1u);  // the line stays raised: one edge only
  EXPECT_GT(sb->tap().size(), 2000u);
  inp(0x22E);  // acknowledge: the next block end interrupts again
  idle_for(kPitHz / 20);
  EXPECT_GE(sb_irqs.size(), 2u);
}

TEST_F(SoundBlasterTest, PauseHoldsTheTransferAndContinueLosesNoSample) {
  const auto data = pattern(2000, 0x7777);
  for (size_t i = 0; i < data.size(); ++i) poke8(0x20000 + uint32_t(i), data[i]);
  SoundBlaster* sb = sound_blaster();
  sb->tap_enable(true);
  ASSERT_TRUE(dsp_reset(0x220));
  dma_program(1, 0x20000, 2000, false);
  dsp_write(0x220, 0x40);
  dsp_write(0x220, 156);  // 100 us
  dsp_write(0x220, 0x14);
  dsp_write(0x220, uint8_t(1999));
  dsp_write(0x220, uint8_t(1999 >> 8));
  idle_for(kPitHz / 20);  // 500 samples
  dsp_write(0x220, 0xD0);
  size_t at_pause = sb->tap().size();
  EXPECT_NEAR(double(at_pause), 500, 3);
  uint16_t count = dma_count(1);
  EXPECT_EQ(count, 1999 - at_pause);
  idle_for(kPitHz / 10);
  EXPECT_EQ(sb->tap().size(), at_pause);
  EXPECT_EQ(dma_count(1), count);
  dsp_write(0x220, 0xD4);
  idle_for(kPitHz / 4);
  ASSERT_EQ(sb->tap().size(), data.size());
  for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(sb->tap()[i].left, int16_t((data[i] - 128) * 256)) << i;
}

TEST_F(SoundBlasterTest, SixteenBitSamplesOverAByteChannelTakeTwoBytesEach) {
  boot_with_sound("sb16:220:5:1:3");
  SoundBlaster* sb = sound_blaster();
  sb->tap_enable(true);
  const int16_t samples[4] = {1000, -2000, 30000, -30000};
  for (int i = 0; i < 4; ++i) poke16(0x20000 + 2 * uint32_t(i), uint16_t(samples[i]));
  ASSERT_TRUE(dsp_reset(0x220));
  dma_program(3, 0x20000, 8, false);
  dsp_write(0x220, 0x41);
  dsp_write(0x220, uint8_t(11025 >> 8));
  dsp_write(0x220, uint8_t(11025 & 0xFF));
  dsp_write(0x220, 0xB0);
  dsp_write(0x220, 0x10);  // signed mono
  dsp_write(0x220, 3);
  dsp_write(0x220, 0);
  idle_for(kPitHz / 100);
  ASSERT_EQ(sb->tap().size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sb->tap()[size_t(i)].left, samples[i]);
}

TEST_F(SoundBlasterTest, WriteStatusShowsBusyOnEveryOtherPollOnlyWhileATransferRuns) {
  ASSERT_TRUE(dsp_reset(0x220));
  int busy = 0;
  for (int i = 0; i < 10; ++i) busy += inp(0x22C) >> 7;
  EXPECT_EQ(busy, 0);
  dma_program(1, 0x20000, 4096, true);
  dsp_write(0x220, 0x40);
  dsp_write(0x220, 211);
  dsp_write(0x220, 0x1C);
  busy = 0;
  for (int i = 0; i < 10; ++i) busy += inp(0x22C) >> 7;
  EXPECT_EQ(busy, 5);
  dsp_write(0x220, 0xD0);  // pause
  busy = 0;
  for (int i = 0; i < 10; ++i) busy += inp(0x22C) >> 7;
  EXPECT_EQ(busy, 0);
}

TEST_F(SoundBlasterTest, DirectOutputHoldsEachSampleUntilTheNext) {
  SoundBlaster* sb = sound_blaster();
  sb->tap_enable(true);
  ASSERT_TRUE(dsp_reset(0x220));
  dsp_write(0x220, 0x10);
  dsp_write(0x220, 0xC0);
  dsp_write(0x220, 0x10);
  dsp_write(0x220, 0x40);
  ASSERT_EQ(sb->tap().size(), 2u);
  EXPECT_EQ(sb->tap()[0].left, 64 * 256);
  EXPECT_EQ(sb->tap()[1].left, -64 * 256);
}

struct VersionCase {
  const char* sound;
  uint8_t major, minor;
  bool has_mixer;
};

class DspVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(DspVersion, ResetInvertAndVersionAnswerAsTheModel) {
  const VersionCase& c = GetParam();
  boot_with_sound(c.sound);
  ASSERT_TRUE(dsp_reset(0x220));
  dsp_write(0x220, 0xE0);
  dsp_write(0x220, 0xAA);
  EXPECT_EQ(dsp_read(0x220), 0x55);
  dsp_write(0x220, 0xE1);
  EXPECT_EQ(dsp_read(0x220), c.major);
  EXPECT_EQ(dsp_read(0x220), c.minor);
  EXPECT_EQ(dsp_read(0x220), -1);  // nothing more
  // Mixer registers read back what was stored.
  outp(0x224, 0x0A);
  outp(0x225, 0x06);
  outp(0x224, 0x0A);
  EXPECT_EQ(inp(0x225), c.has_mixer ? 0x06 : 0xFF);
}

INSTANTIATE_TEST_SUITE_P(Models, DspVersion,
                         ::testing::Values(VersionCase{"sb1", 1, 5, false}, VersionCase{"sb2", 2, 1, true},
                                           VersionCase{"sbpro", 3, 2, true}, VersionCase{"sb16", 4, 5, true}));

TEST(SoundBlasterAbsent, ResetFailsOnAnEmptyPort) {
  boot_with_sound("opl3");
  EXPECT_FALSE(dsp_reset(0x220));
}

TEST_F(SoundBlasterTest, Sb16MixerReportsItsResourcesAndStoresRegisters) {
  struct {
    uint8_t reg, value;
  } const stored[] = {{0x04, 0xAA}, {0x0E, 0x22}, {0x22, 0x99}, {0x26, 0x88}, {0x28, 0x11},
                      {0x2E, 0x33}, {0x44, 0x00}, {0x45, 0x10}};
  for (auto s : stored) {
    outp(0x224, s.reg);
    outp(0x225, s.value);
  }
  for (auto s : stored) {
    outp(0x224, s.reg);
    EXPECT_EQ(inp(0x225), s.value) << std::hex << int(s.reg);
  }
  outp(0x224, 0x80);
  EXPECT_EQ(inp(0x225), 0x02);  // IRQ 5
  outp(0x224, 0x81);
  EXPECT_EQ(inp(0x225), 0x22);  // DMA 1 and 5
}

TEST_F(SoundBlasterTest, SbProStereoFlagMakesAHighSpeedTransferPlayPairs) {
  boot_with_sound("sbpro:220:7:1");
  SoundBlaster* sb = sound_blaster();
  sb->tap_enable(true);
  for (uint32_t i = 0; i < 64; ++i) poke8(0x20000 + i, uint8_t(i & 1 ? 0xC0 : 0x40));
  ASSERT_TRUE(dsp_reset(0x220));
  outp(0x224, 0x0E);
  outp(0x225, 0x22);
  dma_program(1, 0x20000, 64, false);
  dsp_write(0x220, 0x40);
  dsp_write(0x220, 234);  // 256 - 500000 / 22050
  dsp_write(0x220, 0x48);
  dsp_write(0x220, 63);
  dsp_write(0x220, 0);
  dsp_write(0x220, 0x91);
  idle_for(kPitHz / 100);
  ASSERT_EQ(sb->tap().size(), 32u);
  EXPECT_EQ(sb->tap()[0].left, -64 * 256);
  EXPECT_EQ(sb->tap()[0].right, 64 * 256);
}

TEST_F(SoundBlasterTest, BlasterVariableDescribesTheFittedCard) {
  EXPECT_EQ(blaster_variable(), "A220 I5 D1 H5 P330 T6");
  const auto& env = config().env;
  EXPECT_NE(std::find(env.begin(), env.end(), "BLASTER=A220 I5 D1 H5 P330 T6"), env.end());
  // The program finds it in its DOS environment from power-on.
  const char* in_dos = crt::getenv("BLASTER");
  ASSERT_NE(in_dos, nullptr);
  EXPECT_STREQ(in_dos, "A220 I5 D1 H5 P330 T6");
  // A variable the user gave stays as given.
  Config c;
  c.env = {"BLASTER=A240 I7 D1 T3"};
  boot(c);
  EXPECT_EQ(config().env, std::vector<std::string>{"BLASTER=A240 I7 D1 T3"});
  boot_with_sound("sbpro:240:7:3");
  EXPECT_EQ(blaster_variable(), "A240 I7 D3 T4");
  boot_with_sound("none");
  EXPECT_EQ(blaster_variable(), "");
}

TEST_F(SoundBlasterTest, TheOtherCardsSetTheVariablesOfTheirOwnInstallations) {
  struct Case {
    const char* sound;
    std::vector<std::string> variables;
  };
  const Case cases[] = {
      {"ess:240:7:0,mpu:300", {"BLASTER=A240 I7 D0 P300 T4"}},
      {"wss:530:10:3", {"WSS_DMA=3", "WSS_IRQ=10"}},
      {"audiotrix:604:9:1", {"WSS_DMA=1", "WSS_IRQ=9"}},
      {"pas", {}},
      {"sscape", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sound);
    boot_with_sound(k.sound);
    EXPECT_EQ(sound_variables(), k.variables);
    for (const std::string& v : k.variables)
      EXPECT_NE(std::find(config().env.begin(), config().env.end(), v), config().env.end()) << v;
  }
}

// The DSP takes what is due from DMA in runs; it must take exactly what one
// request at a time would: the same samples at the same moments, the same
// counts and addresses read back at any moment, the same interrupts, the same
// level left on the DAC, with the channel masked and unmasked under it
// (16-bit samples over a byte channel then stop between their two bytes) and
// the transfer paused and continued.
TEST(SoundBlasterBatching, RunsOfUnitsTakeWhatOneUnitAtATimeTakes) {
  struct Case {
    const char* sound;
    int channel;
    std::vector<uint8_t> start;  // the commands after the rate
    bool bits16;
    uint32_t dma_units = 0x3000;  // programmed, and again after each unmasking when single cycle
    bool dma_auto = true;
  };
  const Case cases[] = {
      {"sb16:220:5:1:5", 1, {0x48, 0xFF, 0x01, 0x1C}, false},  // 8-bit auto-init, 512-unit blocks
      {"sb16:220:5:1:5", 1, {0x14, 0xFF, 0x2F}, false},        // 8-bit single cycle: the DSP stops at its end
      {"sb16:220:5:1:5", 5, {0xB6, 0x30, 0xFF, 0x03}, true},   // 16-bit stereo on a word channel
      {"sb16:220:5:1:3", 3, {0xB6, 0x10, 0x7F, 0x02}, true},   // 16-bit over a byte channel
      // ... whose single cycles of odd lengths end between a sample's two bytes
      {"sb16:220:5:1:3", 3, {0xB6, 0x10, 0x7F, 0x02}, true, 0x0FFF, false},
      {"sbpro:220:5:1", 1, {0x80, 0xFF, 0x0F}, false},          // a block of silence
  };
  auto run = [](const Case& k, unsigned seed, bool singly, bool listen) {
    soundtest::boot_with_sound(k.sound);
    SoundBlaster* sb = sound_blaster();
    sb->take_singly(singly);
    dma().take_plainly(singly);
    sb->tap_enable(listen);
    dma().tap_enable(true);
    sb_irqs.clear();
    set_vector(0x0D, register_handler(+[] {
      sb_irqs.push_back(now());
      inp(0x22E);
      inp(0x22F);
      outp(0x20, 0x65);
    }, "test sb batches"));
    outp(0x21, uint8_t(inp(0x21) & ~0x20));
    const auto data = pattern(0x3000, uint16_t(0x2468 + seed));
    for (size_t i = 0; i < data.size(); ++i) poke8(0x40000 + uint32_t(i), data[i]);
    EXPECT_TRUE(dsp_reset(0x220));
    dsp_write(0x220, 0xD1);
    dma_program(k.channel, 0x40000, k.bits16 && k.channel >= 4 ? 0x1000 : k.dma_units, k.dma_auto);
    if (sb->dsp_version() >= 0x400) {
      dsp_write(0x220, 0x41);  // 31250 frames a second
      dsp_write(0x220, 0x7A);
      dsp_write(0x220, 0x12);
    }
    dsp_write(0x220, 0x40);  // or 32 us a unit for the older commands
    dsp_write(0x220, 224);
    for (uint8_t c : k.start) dsp_write(0x220, c);
    std::mt19937 rng(seed);
    std::vector<int64_t> seen;
    const uint16_t mask_port = k.channel >= 4 ? 0xD4 : 0x0A;
    for (int step = 0; step < 60; ++step) {
      soundtest::idle_for(Ticks(rng() % (kPitHz / 40)));
      switch (rng() % 6) {
        case 0: outp(mask_port, uint8_t(4 | (k.channel & 3))); break;
        case 1:
          if (k.dma_auto) outp(mask_port, uint8_t(k.channel & 3));
          else dma_program(k.channel, 0x40000 + 2 * (rng() % 0x800), k.dma_units - 2 * (rng() % 0x400), false);
          break;
        case 2: seen.push_back(dma_count(k.channel)); break;
        case 3: dsp_write(0x220, k.bits16 ? 0xD5 : 0xD0); break;
        case 4: dsp_write(0x220, k.bits16 ? 0xD6 : 0xD4); break;
        default: seen.push_back(inp(0x22C)); break;
      }
    }
    // The level the DAC was left holding, once someone listens.
    outp(mask_port, uint8_t(4 | (k.channel & 3)));
    sb->channel().tap_enable(true);
    soundtest::idle_for(kPitHz / 100);
    sb->channel().sync();
    for (int16_t v : sb->channel().tap()) seen.push_back(v);
    for (const PcmFrame& f : sb->tap()) seen.insert(seen.end(), {f.time, f.left, f.right});
    for (const Dma8237::TapEntry& e : dma().tap()) seen.insert(seen.end(), {e.channel, e.offset, e.value, e.time});
    seen.insert(seen.end(), sb_irqs.begin(), sb_irqs.end());
    seen.push_back(int64_t(dma().tap().size()));
    return seen;
  };
  for (const Case& k : cases) {
    for (unsigned seed : {1u, 2u, 3u}) {
      for (bool listen : {false, true}) {
        SCOPED_TRACE(std::string(k.sound) + " channel " + std::to_string(k.channel) + " seed " + std::to_string(seed) +
                     (listen ? " heard" : " unheard"));
        std::vector<int64_t> batched = run(k, seed, false, listen), single = run(k, seed, true, listen);
        if (k.start[0] != 0x80) {
          EXPECT_GT(dma().tap().size(), 2000u);
        }
        ASSERT_EQ(batched.size(), single.size());
        EXPECT_EQ(first_difference(batched, single), batched.size());
      }
    }
  }
}

}  // namespace
}  // namespace pc
