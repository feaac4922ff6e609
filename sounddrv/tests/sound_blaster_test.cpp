// One transfer of the ring on the Sound Blaster family: what the DMA controller
// and the DSP are told, the clones' switches, single-cycle restarts, and the
// card interrupt's acknowledge, checked against the card model.
#include "platform/devices/dma8237.h"
#include "platform/devices/pic.h"
#include "sounddrv/cards/sound_blaster.h"
#include "sounddrv/dma_controller.h"
#include "sounddrv/tests/sound_fixture.h"

namespace sounddrv::testing {
namespace {

class SbTransfer : public SoundLibraryTest {
 protected:
  // The card as sound_open_from_config would select it.
  void card(uint8_t type, uint8_t irq, uint8_t dma, uint8_t stereo, bool wide, bool auto_init) {
    SoundDriverConfig& c = sound_config;
    c.sb_port = 0x220;
    c.sb_irq = irq;
    c.sb_dma = dma;
    c.sb_type = type;
    c.wave_sb_family = 1;
    c.stereo_mode = stereo;
    c.output_16bit = wide;
    c.auto_init = auto_init;
  }
  void TearDown() override {
    remove_sound_irq();
    release_dma_ring();
    SoundLibraryTest::TearDown();
  }
  // The DSP's bytes since `from` (an index into its log).
  static std::vector<uint8_t> commands_since(size_t from) {
    const auto& log = pc::sound_blaster()->command_log();
    return std::vector<uint8_t>(log.begin() + long(from), log.end());
  }
  static size_t log_size() { return pc::sound_blaster()->command_log().size(); }
  static int count_of(const std::vector<uint8_t>& seq) {
    const auto& log = pc::sound_blaster()->command_log();
    int n = 0;
    for (auto at = log.begin(); (at = std::search(at, log.end(), seq.begin(), seq.end())) != log.end(); ++at) ++n;
    return n;
  }
  // The ring, started as the wave driver starts it.
  void start_ring() {
    ASSERT_TRUE(plain_ring(61440));
    std::memset(pc::linear(ring_base), sound_config.output_16bit ? 0 : 0x80, ring_size);
    rearm_transfer = 1;
    start_output(ring_phys, ring_size, 22050, sound_config.stereo_mode ? 1 : 0);
  }
};

TEST_F(SbTransfer, Sb16StereoSixteenBitOnAWordChannel) {
  for (int16_t tune : {0, 1}) {
    SCOPED_TRACE(tune);
    card(6, 5, 5, 2, true, true);
    sound_config.tune = tune;
    ASSERT_EQ(install_sound_irq(), 0x405);
    size_t from = log_size();
    start_output(0x30000, 61440, 22050, 1);
    EXPECT_EQ(pc::dma().page(5), 0x02);
    EXPECT_EQ(pc::dma().channel(5).base_address, 0x8000);
    EXPECT_EQ(pc::dma().channel(5).base_count, 30719);
    EXPECT_FALSE(pc::dma().channel(5).masked);
    // Rate 22050 (+ 4 per tune step), then 16-bit stereo signed auto-init of 30720 samples.
    std::vector<uint8_t> want = {0x41, 0x56, uint8_t(tune ? 0x26 : 0x22), 0xB6, 0x30, 0xFF, 0x77};
    EXPECT_EQ(commands_since(from), want);
    EXPECT_EQ(output_running, 1);
    stop_output();
    EXPECT_EQ(output_running, 0);
    EXPECT_TRUE(pc::dma().channel(5).masked);
    remove_sound_irq();
  }
}

// Every channel a card may use takes its transfer's page from its own page
// register: a ring above the first 64 KB is read where it lies, on the byte
// channels and on the word channels alike. Each channel gets a page of its
// own, so a page written to another channel's register cannot pass for it.
TEST_F(SbTransfer, EveryChannelsTransferStartsOnItsOwnPage) {
  for (uint8_t ch : {0, 1, 2, 3, 5, 6, 7}) {
    SCOPED_TRACE(::testing::Message() << "DMA " << int(ch));
    bool word = dma_word_channel(ch);
    card(6, 5, ch, 0, word, true);
    ASSERT_EQ(install_sound_irq(), 0x405);
    const uint32_t physical = uint32_t(0x10 + 2 * ch) << 16 | 0x3000;
    start_output(physical, 4096, 22050, 0);
    EXPECT_EQ(pc::dma().next_physical(ch), physical);
    EXPECT_EQ(pc::dma().channel(ch).base_count, word ? 2047 : 4095);
    EXPECT_FALSE(pc::dma().channel(ch).masked);
    stop_output();
    EXPECT_TRUE(pc::dma().channel(ch).masked);
    remove_sound_irq();
  }
}

class SbTransferPro : public SbTransfer {
 protected:
  std::string sound() const override { return "sbpro:220:7:1"; }
};

TEST_F(SbTransferPro, ProStereoAndTheClonesSwitches) {
  struct Case {
    const char* card;
    uint8_t variant, soundman, stereo;
    bool wide;
    std::vector<uint8_t> want;
  };
  const Case cases[] = {
      {"Sound Blaster Pro", 0, 0, 1, false, {0x40, 0xEA, 0x48, 0xFF, 0xEF, 0x90}},
      {"SoundMan stereo: two steps slower", 1, 1, 1, false, {0x40, 0xE8, 0xA8, 0x48, 0xFF, 0xEF, 0x90}},
      {"SoundMan 16-bit", 1, 1, 1, true, {0x40, 0xE8, 0xAC, 0x48, 0xFF, 0xEF, 0x90}},
      {"SoundMan mono", 1, 1, 0, false, {0x40, 0xD3, 0xA0, 0x1C, 0xFF, 0xEF}},
      {"ISP16 keeps the mono time constant", 2, 0, 1, false, {0x40, 0xD3, 0xA8, 0x48, 0xFF, 0xEF, 0x90}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.card);
    card(4, 7, 1, k.stereo, k.wide, true);
    sound_config.sb_variant = k.variant;
    sound_config.soundman = k.soundman;
    ASSERT_EQ(install_sound_irq(), 0x302);
    size_t from = log_size();
    start_output(0x30000, 61440, 22050, k.stereo);
    EXPECT_EQ(commands_since(from), k.want);
    EXPECT_EQ(pc::sound_blaster()->mixer_register(0x0E), k.stereo ? 0x22 : 0x00);
    // A high-speed transfer takes no command until a reset: the stop resets first.
    stop_output();
    EXPECT_FALSE(pc::sound_blaster()->transfer_running());
    remove_sound_irq();
  }
}

TEST_F(SbTransferPro, AutoInitOnAnOlderDspIsAcknowledgedAtEveryInterrupt) {
  card(4, 7, 1, 1, false, true);
  ASSERT_EQ(install_sound_irq(), 0x302);
  start_ring();
  run_for(4.2);  // 1.35 s a pass through the ring
  EXPECT_GE(pc::sound_blaster()->irq_times().size(), 3u);
  EXPECT_TRUE(pc::sound_blaster()->transfer_running());
}

class SbTransferTwo : public SbTransfer {
 protected:
  std::string sound() const override { return "sb2:220:7:1"; }
};

TEST_F(SbTransferTwo, MonoAutoInitUsesTheTimeConstantAnd1Ch) {
  card(3, 7, 1, 0, false, true);
  ASSERT_EQ(install_sound_irq(), 0x201);
  size_t from = log_size();
  start_output(0x30000, 61440, 22050, 0);
  EXPECT_EQ(commands_since(from), (std::vector<uint8_t>{0x40, 0xD3, 0x1C, 0xFF, 0xEF}));
}

TEST_F(SbTransferTwo, AnotherDevicesInterruptOnTheSharedLineIsOnlyEnded) {
  card(3, 7, 1, 0, false, false);
  ASSERT_EQ(install_sound_irq(), 0x201);
  start_ring();
  run_for(0.5);
  uint64_t eois = pc::pic().eoi_count;
  uint16_t count = dma_count();
  pc::raise_irq(7);
  run_for(0.1);
  EXPECT_GT(pc::pic().eoi_count, eois);
  EXPECT_EQ(output_running, 1);
  EXPECT_EQ(count_of({0x14, 0xFF, 0xEF}), 1);  // not restarted
  EXPECT_LT(dma_count(), count);                // the transfer plays on
  EXPECT_TRUE(pc::sound_blaster()->transfer_running());
}

TEST_F(SbTransfer, SingleCycleIsRestartedAfterEachPass) {
  card(6, 5, 5, 2, true, false);
  ASSERT_EQ(install_sound_irq(), 0x405);
  start_ring();
  run_for(3.0);
  size_t irqs = pc::sound_blaster()->irq_times().size();
  EXPECT_GE(irqs, 4u);
  EXPECT_EQ(count_of({0xB0, 0x30, 0xFF, 0x77}), int(irqs) + 1);
  EXPECT_EQ(output_running, 1);
}

TEST_F(SbTransfer, TheRingPlaysOverAndOverWithAnInterruptEachPass) {
  card(6, 5, 5, 2, true, true);
  external_timer_divisor = 5965;  // no mixer passes: the ring stays as written
  ASSERT_EQ(install_sound_irq(), 0x405);
  ASSERT_TRUE(plain_ring(61440));
  std::vector<int16_t> pattern = distinct_samples(30720, 0xC0DE);
  std::memcpy(pc::linear(ring_base), pattern.data(), 61440);
  pc::sound_blaster()->tap_enable(true);
  rearm_transfer = 1;
  start_output(ring_phys, ring_size, 22050, 1);
  run_for(2.5);
  const auto& tap = pc::sound_blaster()->tap();
  ASSERT_GT(tap.size(), 2u * 15360);
  for (size_t f = 0; f < tap.size(); ++f) {
    ASSERT_EQ(tap[f].left, pattern[2 * (f % 15360)]) << f;
    ASSERT_EQ(tap[f].right, pattern[2 * (f % 15360) + 1]) << f;
  }
  const auto& irqs = pc::sound_blaster()->irq_times();
  ASSERT_GE(irqs.size(), 3u);
  const pc::Ticks pass = pc::kPitHz * 30720 / 44100;  // 0.697 s
  for (size_t i = 1; i < irqs.size(); ++i) EXPECT_NEAR(double(irqs[i] - irqs[i - 1]), double(pass), 1.0);
}

}  // namespace
}  // namespace sounddrv::testing
