// The RAP-10's back end against the card model: the channels and the control
// word, the ring's halves and sizes, the wave part's messages, the stop, the
// levels, and the busy bit of a card that never frees its register.
#include "platform/devices/rap10.h"

#include <array>

#include "platform/devices/dma8237.h"
#include "platform/devices/pic.h"
#include "platform/machine/cpu.h"
#include "sounddrv/cards/mpu401.h"
#include "sounddrv/cards/rap10.h"
#include "sounddrv/config_reader.h"
#include "sounddrv/digital_engine.h"
#include "sounddrv/output_levels.h"
#include "sounddrv/tests/sound_fixture.h"

namespace sounddrv::testing {
namespace {

class Rap10Card : public SoundLibraryTest {
 protected:
  std::string sound() const override { return "rap10:330:7:5:6"; }
  void SetUp() override {
    SoundLibraryTest::SetUp();
    auto synth = std::make_unique<HeardMidi>();
    synth->sysex_log = &synth_sysex_;
    card().set_synth(std::move(synth));
    channels(5, 6, true);
    ASSERT_EQ(mpu_init_uart(), 1);
    pc::sti();
  }
  void TearDown() override {
    wave_driver_close();
    release_dma_ring();
    SoundLibraryTest::TearDown();
  }
  static void channels(uint8_t first, uint8_t second, bool wide) {
    SoundDriverConfig& c = sound_config;
    c.mpu_port = 0x330;
    c.midi_mpu = 1;
    c.rap10 = 1;
    c.stereo_mode = 1;
    c.output_16bit = wide;
    c.sb_dma = first;
    c.sb_dma16 = second;
    c.no_vds = 1;
  }
  static pc::Rap10& card() { return *pc::rap10(); }
  // Where channel ch starts (physical) and how many words it moves.
  static uint32_t dma_start(int ch) {
    const auto& c = pc::dma().channel(ch);
    return uint32_t(pc::dma().page(ch) & 0xFE) << 16 | uint32_t(c.base_address) << 1;
  }
  static uint32_t dma_words(int ch) { return uint32_t(pc::dma().channel(ch).base_count) + 1; }
  std::vector<std::vector<uint8_t>> synth_sysex_;
};

TEST_F(Rap10Card, TheChannelsChooseMonoOrStereoAndTheControlWord) {
  struct Case {
    uint8_t first, second;
    bool stereo;
    uint16_t control;
  };
  const Case cases[] = {{5, 0, false, 0x1840}, {5, 5, false, 0x1840}, {6, 7, true, 0x5840}, {5, 6, true, 0x2840},
                        {5, 7, true, 0x3840},  {6, 6, false, 0x4840}, {7, 7, false, 0x6840}, {7, 6, false, 0x6840}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.first) + "+" + std::to_string(k.second));
    channels(k.first, k.second, true);
    ASSERT_TRUE(plain_ring(32768));
    ASSERT_EQ(rap10_wave_start(), 1);
    EXPECT_EQ(card().control_word(), k.control);
    EXPECT_EQ(sound_config.stereo_mode, k.stereo ? 1 : 0);
    EXPECT_EQ(sound_config.output_16bit, k.stereo ? 1 : 0);  // mono plays 8-bit only
    // Mono: one channel over the whole ring; stereo: each channel on one half.
    EXPECT_EQ(dma_start(k.first), ring_phys);
    EXPECT_EQ(pc::dma().channel(k.first).mode, 0x18);  // demand, auto-initialise, memory to card
    EXPECT_TRUE(pc::dma().enabled(k.first));
    EXPECT_EQ(ring_size, k.stereo ? 16384u : 32768u);
    EXPECT_EQ(dma_words(k.first), ring_size / 2);
    if (k.stereo) {
      EXPECT_EQ(dma_start(k.second), ring_phys + ring_size);
      EXPECT_EQ(dma_words(k.second), ring_size / 2);
      EXPECT_TRUE(pc::dma().enabled(k.second));
    }
    EXPECT_EQ(card().transfer_control(), uint8_t((k.stereo ? 4 : 5) << 4 | 0x80 | (k.stereo ? 0x0F : 0x02)));
    EXPECT_TRUE(card().playing());
    rap10_wave_stop();
    release_dma_ring();
  }
}

TEST_F(Rap10Card, RingSizesGiveTheirCodesAndStereoTakesHalfACodeLess) {
  struct Case {
    uint32_t ring;
    bool stereo;
    int started;
    uint8_t code;
    uint32_t per_channel;
    uint16_t count;
  };
  const Case cases[] = {{65536, true, 1, 5, 32768, 16384}, {65536, false, 1, 6, 65536, 32768},
                        {16384, true, 1, 3, 8192, 4096},   {1024, false, 1, 0, 1024, 512},
                        {1024, true, 0, 0, 0, 0},          {512, false, 0, 0, 0, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.ring) + (k.stereo ? " stereo" : " mono"));
    channels(k.stereo ? 6 : 5, k.stereo ? 7 : 5, true);
    ASSERT_TRUE(plain_ring(k.ring < 1024 ? 1024 : k.ring));
    ring_size = ring_buffer_size = k.ring;
    ASSERT_EQ(rap10_wave_start(), k.started);
    if (k.started) {
      EXPECT_EQ(rap10_size_code, k.code);
      EXPECT_EQ(ring_size, k.per_channel);
      EXPECT_EQ(rap10_dma_count, k.count);
      EXPECT_EQ(dma_words(k.stereo ? 6 : 5), k.count);
      rap10_wave_stop();
    } else {
      EXPECT_EQ(driver_locks_held, 0);  // nothing stays locked
    }
    release_dma_ring();
  }
}

TEST_F(Rap10Card, TheWaveOnMessageIsTheCardsOwnAndTheStopUndoesTheStart) {
  channels(5, 0, false);
  ASSERT_TRUE(plain_ring(32768));
  ASSERT_EQ(rap10_wave_start(), 1);
  ASSERT_FALSE(card().roland_log().empty());
  EXPECT_EQ(card().roland_log().back(), (std::vector<uint8_t>{0xF0, 0x41, 0x10, 0x56, 0x12, 0x02, 0x00, 0x0B, 0x01,
                                                             0x7F, 0x7F, 0x01, 0x40, 0x00, 0x40, 0x40, 0x33, 0xF7}));
  EXPECT_TRUE(card().wave_on());
  EXPECT_EQ(card().rate(), 22050);

  rap10_wave_stop();
  EXPECT_EQ(card().roland_log().back(), (std::vector<uint8_t>{0xF0, 0x41, 0x10, 0x56, 0x12, 0x02, 0x00, 0x0B, 0x00,
                                                             0x7F, 0x7F, 0x00, 0x40, 0x00, 0x40, 0x40, 0x35, 0xF7}));
  EXPECT_FALSE(card().wave_on());
  EXPECT_FALSE(pc::dma().enabled(5));
  EXPECT_EQ(card().control_word(), 0x1840 | 0x20);
  EXPECT_EQ(card().transfer_control(), 0);
  EXPECT_FALSE(card().playing());
  EXPECT_EQ(output_running, 0);

  // Stereo switches the stereo part, on and off, and masks both channels.
  channels(6, 7, true);
  ASSERT_EQ(rap10_wave_start(), 1);
  EXPECT_EQ(std::vector<uint8_t>(card().roland_log().back().begin() + 5, card().roland_log().back().begin() + 8),
            (std::vector<uint8_t>{0x03, 0x00, 0x01}));
  EXPECT_TRUE(card().wave_stereo());
  rap10_wave_stop();
  EXPECT_EQ(card().roland_log().back(), (std::vector<uint8_t>{0xF0, 0x41, 0x10, 0x56, 0x12, 0x03, 0x00, 0x01, 0x00,
                                                             0x7F, 0x7F, 0x00, 0x40, 0x00, 0x40, 0x40, 0x3E, 0xF7}));
  EXPECT_FALSE(card().wave_on());
  EXPECT_FALSE(pc::dma().enabled(6));
  EXPECT_FALSE(pc::dma().enabled(7));
}

// Each layout in turn, with the ring placed above 128 KB, where the channels'
// page registers tell where it lies.
TEST_F(Rap10Card, MonoPlaysTheWholeRingAndStereoEachHalfOnItsSide) {
  struct Case {
    uint8_t first, second;
    bool stereo, wide;
  };
  uint16_t low_selector = 0;
  ASSERT_NE(lowmem_alloc(0x20000, &low_selector), 0u);
  for (const Case& k : {Case{7, 7, false, true}, Case{5, 6, true, true}, Case{6, 7, true, true},
                        Case{6, 7, true, false}, Case{5, 7, true, false}}) {
    SCOPED_TRACE(::testing::Message() << int(k.first) << "+" << int(k.second) << (k.wide ? " 16-bit" : " 8-bit"));
    bool stereo = k.stereo;
    channels(k.first, k.second, k.wide);
    ASSERT_TRUE(plain_ring(16384));
    ASSERT_GE(ring_phys, 0x20000u);
    // A recognisable ring: 8-bit signed bytes, or 16-bit words; in stereo
    // the right half's the left's negated.
    uint8_t* ring = pc::linear(ring_base);
    for (uint32_t i = 0; i < 16384; ++i) ring[i] = uint8_t(i * 7 + 1);
    if (stereo && k.wide)
      for (uint32_t i = 0; i < 4096; ++i) pc::poke16(ring_base + 8192 + 2 * i, uint16_t(-int16_t(pc::peek16(ring_base + 2 * i))));
    if (stereo && !k.wide)
      for (uint32_t i = 0; i < 8192; ++i) ring[8192 + i] = uint8_t(-int8_t(ring[i]));
    card().tap().frames.clear();
    card().tap().on = true;
    ASSERT_EQ(rap10_wave_start(), 1);
    run_for(1.0);
    card().catch_up();
    card().tap().on = false;
    const auto& tap = card().tap().frames;
    uint32_t frames = stereo ? (k.wide ? 4096 : 8192) : 16384;
    ASSERT_GT(tap.size(), size_t(frames) + 100);  // past the ring's end: auto-initialised
    for (size_t f = 0; f < tap.size(); ++f) {
      uint32_t i = uint32_t(f % frames);
      int16_t left = stereo && k.wide ? int16_t(pc::peek16(ring_base + 2 * i)) : int16_t(int8_t(ring[i]) * 256);
      int16_t right = !stereo ? left
                      : k.wide ? int16_t(pc::peek16(ring_base + 8192 + 2 * i))
                               : int16_t(int8_t(ring[8192 + i]) * 256);
      ASSERT_EQ(tap[f].left, left) << f;
      ASSERT_EQ(tap[f].right, right) << f;
    }
    EXPECT_NEAR(double(tap.back().time - tap.front().time) / pc::kPitHz * 22050, double(tap.size() - 1), 2.0);
    rap10_wave_stop();
    release_dma_ring();
  }
  lowmem_free(low_selector);
}

// The start first gives the block size with the card on but no channel
// running, then the transfer control; its reads of the control word
// acknowledge an interrupt a last run left behind.
TEST_F(Rap10Card, TheStartSetsTheBlockSizeFirstAndAcknowledgesAnOldInterrupt) {
  for (bool stereo : {false, true}) {
    SCOPED_TRACE(stereo);
    channels(stereo ? 6 : 5, stereo ? 7 : 5, true);
    ASSERT_TRUE(plain_ring(32768));
    pc::outp(0x21, uint8_t(pc::inp(0x21) | 0x80));  // IRQ 7 masked: its requests stand
    ASSERT_EQ(rap10_wave_start(), 1);
    run_for(1.6);  // a block played (32 KB mono, 16 KB a channel in stereo), its interrupt left standing
    card().catch_up();
    ASSERT_NE(pc::pic().master.irr & 0x80, 0);
    rap10_wave_stop();
    size_t from = card().transfer_log().size();
    ASSERT_EQ(rap10_wave_start(), 1);
    EXPECT_EQ(pc::pic().master.irr & 0x80, 0);
    uint8_t code = stereo ? 4 : 5;
    std::vector<uint8_t> writes(card().transfer_log().begin() + long(from), card().transfer_log().end());
    EXPECT_EQ(writes, (std::vector<uint8_t>{uint8_t((code | 8) << 4), uint8_t(code << 4 | 0x80 | (stereo ? 0x0F : 0x02))}));
    rap10_wave_stop();
    release_dma_ring();
  }
}

// The library closed and opened again, as the sound test does at each
// entry: the ring keeps its size and each opening plays a sample whole.
TEST_F(Rap10Card, TenOpeningsInStereoEachPlayASampleWhole) {
  std::vector<int16_t> sound = distinct_samples(20000, 0x4321);
  card().tap().on = true;
  for (int n = 0; n < 10; ++n) {
    SCOPED_TRACE(n);
    card().tap().frames.clear();
    ASSERT_EQ(wave_driver_open(""), 1);
    EXPECT_EQ(ring_size, 32768u);
    EXPECT_EQ(rap10_size_code, 5);
    run_for(0.2);
    uint32_t sample = sample_of(bytes_of(sound));
    ASSERT_NE(play_sample(sample, uint32_t(sound.size() * 2), 127, 64, 64, 1, 16, 0), NO_VOICE);
    run_for(1.5);
    std::vector<int16_t> left = tap_left(card().tap().frames), right = tap_right(card().tap().frames);
    long at = lone_stretch(left, sound);
    EXPECT_GT(at, 0);
    EXPECT_EQ(lone_stretch(right, sound), at);
    wave_driver_close();
    free_samples();
  }
}

TEST_F(Rap10Card, LevelsAreTheDataSetTheMasterVolumeAndTheLevelRegister) {
  for (int level : {127, 100, 0}) {
    SCOPED_TRACE(level);
    uint8_t v = uint8_t(level);
    mixer_set_level(1, level);
    uint8_t sum = uint8_t((128 - (2 + v) % 128) % 128);
    EXPECT_EQ(card().roland_log().back(),
              (std::vector<uint8_t>{0xF0, 0x41, 0x10, 0x56, 0x12, 0x02, 0x00, 0x00, v, sum, 0xF7}));
    EXPECT_EQ(card().wave_level(), level);  // the full level is the card's full level
    mixer_set_level(2, level);
    EXPECT_EQ(synth_sysex_.back(), (std::vector<uint8_t>{0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x11, v, 0xF7}));
    EXPECT_EQ(card().master_volume(), 0x11 | level << 7);
    mixer_set_level(4, level);
    ASSERT_FALSE(card().register_log().empty());
    EXPECT_EQ(card().register_log().back().index, 8);
    EXPECT_EQ(card().register_log().back().value, 2 * level);
  }
  size_t messages = card().roland_log().size(), synth = synth_sysex_.size(), writes = card().register_log().size();
  mixer_set_level(0, 64);
  mixer_set_level(3, 64);
  EXPECT_EQ(card().roland_log().size(), messages);
  EXPECT_EQ(synth_sysex_.size(), synth);
  EXPECT_EQ(card().register_log().size(), writes);
}

TEST_F(Rap10Card, ARegisterThatStaysBusyIsLeftAfterABoundedWait) {
  card().faults().busy_stuck = true;
  pc::Ticks start = pc::now();
  rap10_set_level(4, 100);
  EXPECT_TRUE(card().register_log().empty());
  // 65535 status reads of 1.25 microseconds, and no more.
  EXPECT_NEAR(double(pc::now() - start) / pc::kPitHz, 65535 * 1.25e-6, 0.005);
}

TEST_F(Rap10Card, AFirstChannelOutsideFiveToSevenIsRefused) {
  for (uint8_t first : {0, 1, 3, 4}) {
    SCOPED_TRACE(int(first));
    channels(first, 6, true);
    ASSERT_TRUE(plain_ring(32768));
    EXPECT_EQ(rap10_wave_start(), 0);
    EXPECT_FALSE(card().playing());
    EXPECT_TRUE(card().roland_log().empty());
    EXPECT_EQ(driver_locks_held, 0);
    release_dma_ring();
  }
  // Through the wave driver's opening, nothing is left held.
  channels(1, 0, false);
  EXPECT_EQ(wave_driver_open(""), 0);
  EXPECT_EQ(ring_base, 0u);
  EXPECT_EQ(wave_opened, 0);
}

TEST_F(Rap10Card, TheWaveDriverPlaysASampleThroughTheCardWholeAndAlone) {
  std::vector<int16_t> sound = distinct_samples(20000, 0x4321);
  card().tap().on = true;
  ASSERT_EQ(wave_driver_open(""), 1);
  EXPECT_EQ(ring_size, 32768u);  // a 65536-byte ring, one half a channel
  run_for(0.2);
  uint32_t sample = sample_of(bytes_of(sound));
  ASSERT_NE(play_sample(sample, uint32_t(sound.size() * 2), 127, 64, 64, 1, 16, 0), NO_VOICE);
  run_for(2.0);
  std::vector<int16_t> left = tap_left(card().tap().frames), right = tap_right(card().tap().frames);
  long at = lone_stretch(left, sound);
  EXPECT_GT(at, 0);
  EXPECT_EQ(lone_stretch(right, sound), at);
  free_samples();
}

}  // namespace
}  // namespace sounddrv::testing
