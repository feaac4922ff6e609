// The codec cards: the AD1848-type codec's rate changes under mode change,
// its interrupt and what it plays; the Windows Sound System board's
// configuration and IRQ sense; a Windows sound driver lending its board; the
// Soundscape's gate array and processor; the AudioTrix's levels.
#include "platform/devices/dma8237.h"
#include "platform/services/windows_sound_driver.h"
#include "sounddrv/cards/codec.h"
#include "sounddrv/cards/sound_blaster.h"
#include "sounddrv/config_reader.h"
#include "sounddrv/digital_engine.h"
#include "sounddrv/tests/sound_fixture.h"

namespace sounddrv::testing {
namespace {

using Kind = pc::Ad1848::Kind;

// A Windows Sound System codec at 0x530 on IRQ 9, DMA 1; card() writes the configuration fields
// directly, so a test can move the line and channel without reading a settings file again.
class CodecCard : public SoundLibraryTest {
 protected:
  std::string sound() const override { return "wss:530:9:1"; }
  void SetUp() override {
    SoundLibraryTest::SetUp();
    card(9, 1);
  }
  // Stereo, 16-bit and auto-init are set on every call; the format values the tests expect depend
  // on them.
  void card(uint8_t irq, uint8_t dma) {
    SoundDriverConfig& c = sound_config;
    c.wave_sb_family = c.codec_family = 1;
    c.codec_port = 0x530;
    c.sb_irq = irq;
    c.sb_dma = dma;
    c.stereo_mode = 1;
    c.output_16bit = 1;
    c.auto_init = 1;
  }
  // Removing the interrupt and the ring here keeps a test that installed them from leaving a
  // vector or DMA buffer to the next.
  void TearDown() override {
    remove_sound_irq();
    release_dma_ring();
    SoundLibraryTest::TearDown();
  }
  static pc::Ad1848& codec() { return *pc::codec_chip(); }
  // `from` must not exceed the log's size; it is normally a size taken earlier in the same test.
  static std::vector<pc::Ad1848::Access> log_since(size_t from) {
    const auto& log = codec().access_log();
    return std::vector<pc::Ad1848::Access>(log.begin() + long(from), log.end());
  }
  // The values written to register r (any mode change bit) since `from`.
  static std::vector<uint8_t> writes_to(int r, size_t from = 0) {
    // The index is masked to its low five bits, so writes made under the mode change bit (0x40)
    // count for the same register.
    std::vector<uint8_t> v;
    for (const auto& a : log_since(from))
      if (a.kind == Kind::Write && (a.index & 0x1F) == r) v.push_back(a.value);
    return v;
  }
};

TEST_F(CodecCard, TheFormatIsWrittenUnderModeChangeWithTheCalibrationWaited) {
  ASSERT_EQ(install_sound_irq(), 0x100);
  EXPECT_EQ(pc::windows_sound_system()->config_log(), std::vector<uint8_t>{0x12});  // IRQ 9, DMA 1
  ASSERT_TRUE(plain_ring(61440));
  // Only the accesses of this start are searched, not those of the install.
  size_t from = codec().access_log().size();
  start_output(ring_phys, ring_size, 22050, 1);
  std::vector<pc::Ad1848::Access> log = log_since(from);
  auto format = std::find_if(log.begin(), log.end(),
                             [](const auto& a) { return a.kind == Kind::Write && (a.index & 0x1F) == 8; });
  ASSERT_NE(format, log.end());
  EXPECT_EQ(format->value, 0x57);
  EXPECT_EQ(format->index, 0x48);  // under mode change
  EXPECT_EQ(codec().reg(8), 0x57);
  // Leaving the mode change: index 9 without the mode change bit, register 9
  // read for its calibrate bit, and only then playback on.
  auto leave = std::find_if(format, log.end(), [](const auto& a) { return a.kind == Kind::Index && a.index == 0x09; });
  ASSERT_NE(leave, log.end());
  // Guards the dereference of the access after the index, which must be the read of register 9.
  ASSERT_NE(leave + 1, log.end());
  EXPECT_EQ((leave + 1)->kind, Kind::Read);
  auto play = std::find_if(leave, log.end(), [](const auto& a) {
    return a.kind == Kind::Write && (a.index & 0x1F) == 9 && (a.value & 1);
  });
  ASSERT_NE(play, log.end());
  EXPECT_EQ(writes_to(9, from).front(), 0x04);  // calibration off for the format change
  // Outputs muted during the change (pin control bit 6) and open again after it.
  std::vector<uint8_t> pins = writes_to(10, from);
  ASSERT_GE(pins.size(), 2u);
  EXPECT_EQ(pins.front() & 0x40, 0x40);
  EXPECT_EQ(pins.back() & 0x40, 0);
  EXPECT_EQ(codec().reg(10) & 0x02, 0x02);  // interrupt on
  // The count is the ring's bytes over four bytes a 16-bit stereo frame, less one: 61440 / 4 - 1 =
  // 15359.
  EXPECT_EQ(codec().reg(15) | codec().reg(14) << 8, 15359);  // samples a pass - 1

  // The same rate again: no format, no mode change.
  stop_output();
  from = codec().access_log().size();
  start_output(ring_phys, ring_size, 22050, 1);
  EXPECT_TRUE(writes_to(8, from).empty());
  // No index written after the restart carries the mode change bit.
  for (const auto& a : log_since(from)) EXPECT_EQ(a.index & 0x40, 0);
}

TEST_F(CodecCard, ABusyCodecIsWaitedForAndOneThatStaysBusyKeepsItsFormat) {
  ASSERT_EQ(install_sound_irq(), 0x100);
  ASSERT_TRUE(plain_ring(8192));
  // A codec that becomes ready after a while gets its new format.
  codec().busy_for(3000);  // initialising for a while: waited for
  start_output(ring_phys, ring_size, 22050, 1);
  EXPECT_EQ(codec().reg(8), 0x57);
  stop_output();
  codec().busy_for(1 << 30);  // never ready: nothing is written, the old format stays
  size_t from = codec().access_log().size();
  start_output(ring_phys, ring_size, 48000, 1);
  EXPECT_EQ(codec().reg(8), 0x57);
  // Not only register 8: the start makes no write of any kind to a codec that never answers.
  for (const auto& a : log_since(from)) EXPECT_NE(a.kind, Kind::Write);
  // Made ready again so the teardown can reach it.
  codec().busy_for(0);
}

// 44100 and 46050 both give 0x5B while 46051 already gets 48000's 0x5C, so the choice changes
// between 46050 and 46051.
TEST_F(CodecCard, EachRateHasItsCrystalAndDivider) {
  struct Case {
    uint16_t rate;
    uint8_t format;
  };
  ASSERT_EQ(install_sound_irq(), 0x100);
  ASSERT_TRUE(plain_ring(8192));
  for (Case k : {Case{22050, 0x57}, Case{48000, 0x5C}, Case{46050, 0x5B}, Case{46051, 0x5C}, Case{44100, 0x5B},
                 Case{6065, 0x51}, Case{8000, 0x50}, Case{11025, 0x53}}) {
    SCOPED_TRACE(k.rate);
    // Each rate is started fresh after a stop; the cases all differ in rate, so each writes its
    // format.
    stop_output();
    start_output(ring_phys, ring_size, k.rate, 1);
    EXPECT_EQ(codec().reg(8), k.format);
  }
  // Mono 8-bit: neither bit.
  stop_output();
  sound_config.output_16bit = 0;
  // A rate one above 22050 with mono 8-bit output gives 0x07 where the stereo 16-bit 22050 gave
  // 0x57.
  start_output(ring_phys, ring_size, 22051, 0);
  EXPECT_EQ(codec().reg(8), 0x07);
}

// IRQ 9 with DMA 2 and IRQ 5 with DMA 1 get no configuration byte at all, yet the open still
// returns 1 and the DAC levels are still set.
TEST_F(CodecCard, TheBoardIsConfiguredOnlyForALineAndChannelItCanRoute) {
  struct Case {
    uint8_t irq, dma;
    std::vector<uint8_t> config;
  };
  for (const Case& k : {Case{9, 1, {0x12}}, Case{7, 0, {0x09}}, Case{11, 3, {0x23}}, Case{10, 1, {0x1A}},
                        Case{9, 2, {}}, Case{5, 1, {}}}) {
    SCOPED_TRACE(::testing::Message() << int(k.irq) << "/" << int(k.dma));
    card(k.irq, k.dma);
    // The board's log grows across the cases, so each open is judged by what it added.
    size_t from = pc::windows_sound_system()->config_log().size();
    ASSERT_EQ(codec_open(), 1);
    const auto& log = pc::windows_sound_system()->config_log();
    EXPECT_EQ(std::vector<uint8_t>(log.begin() + long(from), log.end()), k.config);
    EXPECT_EQ(codec().reg(6), 0);  // the DAC at full level
    EXPECT_EQ(codec().reg(7), 0);
  }
}

// With 7 and 10 busy the mask drops from 0x0F to 0x0A, leaving 9 and 11, so bit 0 is IRQ 7, bit 1
// IRQ 9, bit 2 IRQ 10 and bit 3 IRQ 11.
TEST_F(CodecCard, DetectionSensesTheFreeLines) {
  EXPECT_EQ(wss_detect(0x530), 0x0F);  // 7, 9 (its own), 10 and 11
  pc::windows_sound_system()->set_busy_irqs(1 << 10 | 1 << 7);
  EXPECT_EQ(wss_detect(0x530), 0x0A);
  EXPECT_EQ(wss_detect(0xE80), 0);  // nothing there
  // A failed probe at another port leaves the configured codec port as it was.
  EXPECT_EQ(sound_config.codec_port, 0x530);
}

TEST_F(CodecCard, EveryPassEndsInAnAcknowledgedInterruptAndTheRingIsPlayedAsWritten) {
  external_timer_divisor = 5965;  // no mixer passes: the ring stays as written
  ASSERT_EQ(install_sound_irq(), 0x100);
  ASSERT_TRUE(plain_ring(16384));
  // 8192 samples of two bytes fill the 16384-byte ring exactly.
  std::vector<int16_t> pattern = distinct_samples(8192, 0xACE1);
  std::memcpy(pc::linear(ring_base), pattern.data(), 16384);
  codec().tap().on = true;
  rearm_transfer = 1;
  start_output(ring_phys, ring_size, 22050, 1);
  size_t from = codec().access_log().size();
  run_for(1.0);
  const auto& tap = codec().tap().frames;
  expect_ring_played(tap, pattern, 4);
  // 4096 frames (count + 1 samples) a pass at 22,050 Hz, each acknowledged at base + 6.
  const auto& irqs = codec().irq_times();
  ASSERT_GE(irqs.size(), 4u);
  // 22579200 / 1024 is 22050, so this is the PIT ticks for 4096 frames at 22,050 Hz.
  const double pass = double(pc::kPitHz) * 4096 * 1024 / 22579200;  // 16.9344 MHz / 768
  // Consecutive interrupts may differ from a pass by at most two ticks.
  for (size_t i = 1; i < irqs.size(); ++i) EXPECT_NEAR(double(irqs[i] - irqs[i - 1]), pass, 2.0);
  int acks = 0;
  for (const auto& a : log_since(from)) acks += a.kind == Kind::Status;
  // Each interrupt is met by exactly one status access, the acknowledgement.
  EXPECT_EQ(acks, int(irqs.size()));
}

// IRQ 9 arrives on INT 71h through the slave controller, whose mask is port 0xA1; a failed install
// must leave both as they were.
TEST_F(CodecCard, AnAbsentCodecFailsTheInstallAndLeavesNothing) {
  sound_config.codec_port = 0xE80;  // the ports float
  pc::FarPtr before = pc::get_vector(0x71);
  uint8_t slave = pc::inp(0xA1);
  EXPECT_EQ(install_sound_irq(), 0);
  EXPECT_EQ(pc::get_vector(0x71), before);
  EXPECT_EQ(pc::inp(0xA1), slave);
  // Every region locked during the attempt has been unlocked again.
  EXPECT_EQ(pc::dpmi_lock_balance(), 0);
  EXPECT_TRUE(pc::windows_sound_system()->config_log().empty());
}

// A Windows sound driver owns the board.
class CodecUnderWindows : public CodecCard {
 protected:
  std::string sound() const override { return "wss:530:10:3,windows:3.10"; }
};

TEST_F(CodecUnderWindows, TheDriverGivesItsSettingsAndLendsItsBoard) {
  pc::RealPtr int1f = pc::get_real_vector(0x1F);
  uint16_t port = 0;
  uint8_t dma = 0, irq = 0;
  ASSERT_EQ(query_windows_sound_driver(&port, &dma, &irq), 1);
  EXPECT_EQ(port, 0x530);
  EXPECT_EQ(dma, 3);
  EXPECT_EQ(irq, 10);
  EXPECT_TRUE(codec_flags & CODEC_OWNED_BY_WINDOWS);
  // Asking the driver for its settings does not touch the INT 1Fh vector.
  EXPECT_EQ(pc::get_real_vector(0x1F).linear_address(), int1f.linear_address());
  EXPECT_EQ(wss_detect(0x530), 0);  // not ours to probe

  // The install borrows it (IRQ 10: real-mode IRQs reach INT 1Fh) and the removal gives it back.
  card(irq, dma);
  ASSERT_EQ(install_sound_irq(), 0x100);
  // The board is borrowed from the driver, so the library writes no configuration byte of its own.
  EXPECT_TRUE(pc::windows_sound_system()->config_log().empty());
  pc::RealPtr routed = pc::get_real_vector(0x1F);
  codec_release();
  codec_open();
  // A release followed by an open routes INT 1Fh to the same place as the install did.
  EXPECT_EQ(pc::get_real_vector(0x1F).linear_address(), routed.linear_address());
  remove_sound_irq();
  EXPECT_EQ(pc::get_real_vector(0x1F).linear_address(), int1f.linear_address());
  std::vector<std::array<uint16_t, 3>> calls;  // DX, BX, AX
  for (const auto& k : pc::windows_sound_driver_calls()) calls.push_back({k.dx, k.bx, k.ax});
  // After the first two calls, each open adds a DX 2 pair and each release a DX 3 pair, in the
  // order install, codec_release, codec_open, remove.
  std::vector<std::array<uint16_t, 3>> want = {{0, 0, 0},     {1, 10, 0},    {2, 1, 0x530}, {2, 2, 0x530},
                                                {3, 1, 0x530}, {3, 2, 0x530}, {2, 1, 0x530}, {2, 2, 0x530},
                                                {3, 1, 0x530}, {3, 2, 0x530}};
  EXPECT_EQ(calls, want);
}

TEST_F(CodecUnderWindows, ARefusingDriverIsNotAsked) {
  pc::windows_sound_driver_refuse(true);
  uint16_t port = 0;
  uint8_t dma = 0, irq = 0;
  EXPECT_EQ(query_windows_sound_driver(&port, &dma, &irq), 0);
  EXPECT_FALSE(codec_flags & CODEC_OWNED_BY_WINDOWS);
  // The driver is asked once; its refusal stops every further call.
  ASSERT_EQ(pc::windows_sound_driver_calls().size(), 1u);
}

TEST_F(CodecCard, WithoutWindowsNoDriverAnswers) {
  uint16_t port = 0;
  uint8_t dma = 0, irq = 0;
  EXPECT_EQ(query_windows_sound_driver(&port, &dma, &irq), 0);
  // Without Windows no flag is set.
  EXPECT_EQ(codec_flags, 0);
}

// Wave output on IRQ 5, DMA 1, with the MPU at 0x330 and its input on IRQ 2.
class Soundscape : public CodecCard {
 protected:
  std::string sound() const override { return "sscape:330:530:5:1"; }
  void SetUp() override {
    CodecCard::SetUp();
    card(5, 1);
    sound_config.soundscape = 1;
    sound_config.mpu_port = 0x330;
    sound_config.mpu_in_irq = 2;
  }
  static const pc::Soundscape& board() { return *pc::soundscape(); }
  // 0xEE is returned for a register never written, so a missing write fails the comparison.
  static uint8_t last_gate(uint8_t reg) {
    uint8_t v = 0xEE;
    for (const auto& w : board().gate_log())
      if (w.reg == reg) v = w.value;
    return v;
  }
};

TEST_F(Soundscape, TheGateArrayRoutesTheWaveLineAndChannel) {
  struct Case {
    int old_irqs;
    uint8_t irq, routing;
  };
  // With old_irqs set, IRQs 5 and 7 swap the routings 0x9B and 0x9D; IRQ 9 gives 0x99.
  for (Case k : {Case{0, 5, 0x9B}, Case{1, 5, 0x9D}, Case{0, 9, 0x99}, Case{0, 7, 0x9D}, Case{1, 7, 0x9B}}) {
    SCOPED_TRACE(::testing::Message() << k.old_irqs << "/" << int(k.irq));
    sound_config.old_irqs = k.old_irqs;
    sound_config.sb_irq = k.irq;
    ASSERT_EQ(sscape_open(), 1);
    EXPECT_EQ(gate_type, 0);
    EXPECT_EQ(last_gate(6), k.routing);
    EXPECT_EQ(last_gate(3), 0x20);
    EXPECT_EQ(last_gate(4), 0xFF);  // the synthesiser's IRQ 2: code 3
    EXPECT_EQ(last_gate(5), 0x50);
    sscape_close();
    EXPECT_EQ(last_gate(3), 0x90);  // 0x80 | DMA 1 << 4
  }
  // The processor was asked its version each time.
  EXPECT_EQ(std::vector<uint8_t>(board().host_log().begin(), board().host_log().begin() + 2),
            (std::vector<uint8_t>{0x89, 0x04}));
}

TEST_F(Soundscape, ASilentProcessorFailsTheOpenAfter18TicksAndTheInstallLeavesNothing) {
  pc::soundscape()->set_silent(true);
  pc::FarPtr before = pc::get_vector(0x0D);
  uint8_t master = pc::inp(0x21);
  // The BIOS tick count moves only with the timer interrupt, hence interrupts on before the timed
  // open.
  uint32_t start = pc::peek32(pc::kBdaTickCount);
  pc::sti();
  EXPECT_EQ(sscape_open(), 0);
  uint32_t waited = pc::peek32(pc::kBdaTickCount) - start;
  EXPECT_GE(waited, 18u);
  EXPECT_LE(waited, 19u);
  // IRQ 5 is INT 0Dh on the master controller, masked at port 0x21: both must be as before the
  // failed install.
  EXPECT_EQ(install_sound_irq(), 0);
  EXPECT_EQ(pc::get_vector(0x0D), before);
  EXPECT_EQ(pc::inp(0x21), master);
  EXPECT_EQ(pc::dpmi_lock_balance(), 0);
}

// The sixteen bytes at linear address 0 are saved before the open; the first four frames the codec
// plays must be those bytes, read as little-endian left and right pairs.
TEST_F(Soundscape, TheWaveOpenPrimesTheCodecFromAddressZero) {
  write_config("SDRIVE.CFG", "mpuio=330\nwss_io=530\nirq=5\ndma=1\n16bit=1\nmidi=none\nwave=soundscape\n");
  codec().tap().on = true;
  uint8_t low_memory[16];
  std::memcpy(low_memory, pc::linear(0), 16);
  uint32_t start = pc::peek32(pc::kBdaTickCount);
  ASSERT_EQ(sound_open_from_config("sdrive.cfg", ""), 1);
  EXPECT_GE(pc::peek32(pc::kBdaTickCount) - start, 36u);
  const auto& tap = codec().tap().frames;
  ASSERT_GE(tap.size(), 4u);
  for (size_t f = 0; f < 4; ++f) {
    EXPECT_EQ(uint16_t(tap[f].left), low_memory[4 * f] | low_memory[4 * f + 1] << 8) << f;
    EXPECT_EQ(uint16_t(tap[f].right), low_memory[4 * f + 2] | low_memory[4 * f + 3] << 8) << f;
  }
  sound_close("");
}

// The board at 0x604 places its codec's index port at 0x608.
class AudioTrix : public CodecCard {
 protected:
  std::string sound() const override { return "audiotrix:604:7:1"; }
};

TEST_F(AudioTrix, LevelsGoToTheCodecWhereTheBoardPlacesIt) {
  EXPECT_EQ(pc::audiotrix()->codec().index_port(), 0x608);
  struct Case {
    int channel, level;
    std::vector<std::pair<int, int>> fields;  // register, value under its mask
  };
  // Level 127 gives 0 in the field and level 0 its full value: 63 for registers 6 and 7, 31 for
  // 0x12 and 0x13; channel 3 at level 64 gives 15 in registers 2 and 3.
  for (const Case& k : {Case{1, 127, {{6, 0}, {7, 0}}}, Case{1, 0, {{6, 63}, {7, 63}}},
                        Case{2, 0, {{0x12, 31}, {0x13, 31}}}, Case{3, 64, {{2, 15}, {3, 15}}}}) {
    SCOPED_TRACE(::testing::Message() << k.channel << "/" << k.level);
    audiotrix_set_level(k.channel, k.level);
    for (auto [r, v] : k.fields) {
      // Registers 6 and 7 have six-bit fields, the others five.
      uint8_t mask = r == 6 || r == 7 ? 0x3F : 0x1F;
      EXPECT_EQ(codec().reg(r) & mask, v) << r;
    }
    EXPECT_TRUE(codec().reg(12) & 0x40);  // mode 2 for the line levels
  }
  size_t from = codec().access_log().size();
  // Channels 0 and 4 are outside the board's channels: neither call touches the codec.
  audiotrix_set_level(0, 0);
  audiotrix_set_level(4, 0);
  EXPECT_TRUE(writes_to(6, from).empty());
  EXPECT_EQ(codec().access_log().size(), from + 0);
}

}  // namespace
}  // namespace sounddrv::testing
