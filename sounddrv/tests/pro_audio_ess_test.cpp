// The Pro Audio Spectrum through its DOS driver and the ESS AudioDrive in its
// extended mode: what their ports and registers are told, their interrupts,
// and what they play, checked against the card models.
#include "platform/devices/dma8237.h"
#include "platform/services/pas_driver.h"
#include "sounddrv/cards/sound_blaster.h"
#include "sounddrv/digital_engine.h"
#include "sounddrv/config_reader.h"
#include "sounddrv/tests/sound_fixture.h"

namespace sounddrv::testing {
namespace {

struct PortValue {
  uint16_t port;
  uint8_t value;
  bool operator==(const PortValue&) const = default;
};
std::ostream& operator<<(std::ostream& o, const PortValue& p) {
  return o << std::hex << p.port << "=" << int(p.value);
}

class PasTransfer : public SoundLibraryTest {
 protected:
  std::string sound() const override { return "pas:10:5"; }
  void SetUp() override {
    SoundLibraryTest::SetUp();
    SoundDriverConfig& c = sound_config;
    c.wave_sb_family = c.pas_present = 1;
    c.stereo_mode = 1;
    c.output_16bit = 1;
    c.auto_init = 1;
    c.sb_irq = 7;  // replaced by the driver's
    c.sb_dma = 1;
  }
  void TearDown() override {
    remove_sound_irq();
    release_dma_ring();
    SoundLibraryTest::TearDown();
  }
  static std::vector<PortValue> writes_since(size_t from) {
    std::vector<PortValue> v;
    const auto& log = pc::pro_audio_spectrum()->port_log();
    for (size_t i = from; i < log.size(); ++i) v.push_back({log[i].port, log[i].value});
    return v;
  }
  static size_t log_size() { return pc::pro_audio_spectrum()->port_log().size(); }
};

TEST_F(PasTransfer, TheDriverGivesTheCardAndTheStartProgramsItsTimersThroughTheShadows) {
  size_t from = log_size();
  ASSERT_EQ(install_sound_irq(), 0x200);
  EXPECT_EQ(sound_config.sb_dma, 5);
  EXPECT_EQ(sound_config.sb_irq, 10);
  ASSERT_EQ(pas_shadow, pc::pas_driver_shadow());
  EXPECT_EQ(writes_since(from), (std::vector<PortValue>{{0xB8B, 0x08}}));
  EXPECT_EQ(pc::peek8(pas_shadow + 0x0F), 0x08);

  ASSERT_TRUE(plain_ring(61440));
  from = log_size();
  start_output(ring_phys, ring_size, 22050, 1);
  // Divisor (1193180 / 2) / 22050 = 27; 30720 words a pass on the 16-bit channel.
  std::vector<PortValue> want = {{0xF8A, 0x99}, {0x138B, 0x36}, {0x1388, 27},   {0x1388, 0},
                                 {0x138B, 0x74}, {0x1389, 0x00}, {0x1389, 0x78}, {0x8389, 0x07},
                                 {0xF8A, 0x99}, {0xF8A, 0xD9},  {0xB8A, 0xE9}};
  EXPECT_EQ(writes_since(from), want);
  EXPECT_FALSE(pc::dma().channel(5).masked);
  // Every write-only port's value is in the driver's table too.
  for (auto [offset, value] : std::vector<std::pair<int, int>>{
           {0x0E, 0xE9}, {0x12, 0xD9}, {0x14, 27}, {0x15, 0}, {0x16, 0x00}, {0x17, 0x78}, {0x1A, 0x74}})
    EXPECT_EQ(pc::peek8(pas_shadow + uint32_t(offset)), value) << std::hex << offset;

  from = log_size();
  stop_output();
  EXPECT_EQ(writes_since(from), (std::vector<PortValue>{{0xB8A, 0x29}, {0xF8A, 0x99}, {0xF8A, 0x39}}));
  EXPECT_TRUE(pc::dma().channel(5).masked);
  EXPECT_EQ(pc::peek8(pas_shadow + 0x12), 0x39);
}

TEST_F(PasTransfer, TheRingPlaysWithAnInterruptEachPassAcknowledgedAtTheStatusPort) {
  external_timer_divisor = 5965;  // no mixer passes: the ring stays as written
  ASSERT_EQ(install_sound_irq(), 0x200);
  ASSERT_TRUE(plain_ring(61440));
  std::vector<int16_t> pattern = distinct_samples(30720, 0xBEEF);
  std::memcpy(pc::linear(ring_base), pattern.data(), 61440);
  pc::pro_audio_spectrum()->tap().on = true;
  rearm_transfer = 1;
  start_output(ring_phys, ring_size, 22050, 1);
  run_for(2.5);
  const auto& tap = pc::pro_audio_spectrum()->tap().frames;
  expect_ring_played(tap, pattern, 2);
  const auto& irqs = pc::pro_audio_spectrum()->irq_times();
  ASSERT_GE(irqs.size(), 3u);
  const double pass = double(pc::kPitHz) * 15360 * 2 * 27 / 1193180;  // 27 counts a sample
  for (size_t i = 1; i < irqs.size(); ++i) EXPECT_NEAR(double(irqs[i] - irqs[i - 1]), pass, 2.0);
  // Each one cleared through bit 3 of B89h.
  int acks = 0;
  for (const auto& w : pc::pro_audio_spectrum()->port_log()) acks += w.port == 0xB89 && w.value == 0x08;
  EXPECT_EQ(acks, int(irqs.size()));
}

TEST_F(PasTransfer, TheLibraryStartResetsTheDriverThroughItsDevice) {
  put_file(c + "/SDRIVE.CFG", "16bit=1\r\nmidi=none\r\nwave=pas16\r\n");
  ASSERT_EQ(sound_open_from_config("sdrive.cfg", ""), 1);
  EXPECT_EQ(pc::pas_driver_device_text(), "RESET\n");
  sound_close("");
}

class EssTransfer : public SoundLibraryTest {
 protected:
  std::string sound() const override { return "ess:220:5:1"; }
  void TearDown() override {
    sound_close("");
    SoundLibraryTest::TearDown();
  }
  static uint8_t last_write(uint8_t reg) {
    uint8_t v = 0;
    for (const auto& w : pc::ess_audiodrive()->register_log())
      if (w.reg == reg) v = w.value;
    return v;
  }
};

TEST_F(EssTransfer, DetectionReadsTheChipsLineAndChannelAndLeavesTheSettings) {
  sound_config.sb_port = 0x240;
  sound_config.ess_extended = 0;
  EXPECT_EQ(ess_detect(0x220), 0x0501);
  EXPECT_EQ(sound_config.sb_port, 0x240);
  EXPECT_EQ(sound_config.ess_extended, 0);
  EXPECT_EQ(ess_detect(0x240), 0xFFFF);  // nothing there

  // A chip set up with no DMA channel is no use.
  sound_config.sb_port = 0x220;
  sound_config.ess_extended = 1;
  ASSERT_TRUE(dsp_reset());
  dsp_write(0x22C, 0xC6);
  ess_write_register(0xB2, 0x00);
  sound_config.ess_extended = 0;
  EXPECT_EQ(ess_detect(0x220), 0xFFFF);
}

TEST_F(EssTransfer, SixteenBitStereoAt22050HzInterruptsWhereTheChipsCounterWraps) {
  put_file(c + "/SDRIVE.CFG", "blaster=A220 I5 D1 T4\r\n16bit=1\r\nmidi=none\r\nwave=ess\r\n");
  ASSERT_EQ(sound_open_from_config("sdrive.cfg", ""), 1);
  ASSERT_EQ(sound_config.ess_extended, 1);
  // Clock 795.5 kHz / (256 - 220) and filter 256 - 9.
  EXPECT_EQ(last_write(0xA1), 0xDC);
  EXPECT_EQ(last_write(0xA2), 0xF7);
  EXPECT_EQ(pc::ess_audiodrive()->ess_register(0xB7), 0xBC);
  EXPECT_EQ(pc::ess_audiodrive()->ess_register(0xB8) & 0x05, 0x05);  // running, auto-reload
  // The count - 1 goes in with the rate only: the 2-byte priming's, 1. The
  // chip counts up from it and interrupts where it wraps, every 65535 bytes.
  uint16_t reload = uint16_t(pc::ess_audiodrive()->ess_register(0xA4) | pc::ess_audiodrive()->ess_register(0xA5) << 8);
  EXPECT_EQ(reload, 1);
  size_t before = pc::ess_audiodrive()->irq_times().size();
  run_for(3.0);
  const auto& irqs = pc::ess_audiodrive()->irq_times();
  ASSERT_GE(irqs.size(), before + 3);
  const double frame = double(pc::kPitHz) * 36 / 795500, bytes = 0x10000 - reload;
  for (size_t i = before + 1; i < irqs.size(); ++i)
    EXPECT_NEAR(double(irqs[i] - irqs[i - 1]), bytes / 4 * frame, frame + 1);
  // Every one was acknowledged: the line is raised again at each wrap.
  EXPECT_GE(pc::ess_audiodrive()->irq_times().size(), size_t(3.0 * 795500 / 36 * 4 / bytes) - 1);
}

}  // namespace
}  // namespace sounddrv::testing
