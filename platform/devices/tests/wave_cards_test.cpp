// The wave cards beside the Sound Blaster, driven at their ports the way the
// chips' programming information describes them: counters, status bits and
// acknowledgements as the hardware keeps them.
#include <gtest/gtest.h>

#include "platform/devices/dma8237.h"
#include "platform/devices/sound_devices.h"
#include "platform/devices/tests/sound_test_util.h"
#include "platform/machine/memory.h"

namespace pc {
namespace {

using namespace soundtest;

std::vector<Ticks> card_irqs;

// --- ESS AudioDrive ---------------------------------------------------------------------------

void ess_irq() {
  card_irqs.push_back(now());
  inp(0x22E);  // the extended mode's acknowledge
  outp(0x20, 0x65);
}

void ess_register(uint8_t reg, uint8_t value) {
  dsp_write(0x220, reg);
  dsp_write(0x220, value);
}

int ess_read(uint8_t reg) {
  dsp_write(0x220, 0xC0);
  dsp_write(0x220, reg);
  return dsp_read(0x220);
}

class EssModel : public ::testing::Test {
 protected:
  void SetUp() override {
    boot_with_sound("ess:220:5:1");
    card_irqs.clear();
    set_vector(0x0D, register_handler(ess_irq, "test ess irq"));
    outp(0x21, uint8_t(inp(0x21) & ~0x20));
  }
  // Extended mode, 8-bit mono unsigned at 795.5 kHz / 36 from a looping
  // DMA buffer, the transfer counter reloaded from `reload`.
  void start(uint16_t reload) {
    outp(0x226, 3);  // the extended reset
    for (int i = 0; i < 20; ++i) inp(0x226);
    outp(0x226, 0);
    ASSERT_EQ(dsp_read(0x220), 0xAA);
    dsp_write(0x220, 0xC6);
    ess_register(0xA1, 0xDC);
    ess_register(0xA8, uint8_t((ess_read(0xA8) & 0xFC) | 2));
    ess_register(0xB7, 0x51);
    ess_register(0xB1, uint8_t((ess_read(0xB1) & 0x0F) | 0x50));
    ess_register(0xB2, uint8_t((ess_read(0xB2) & 0x0F) | 0x50));
    ess_register(0xA4, uint8_t(reload));
    ess_register(0xA5, uint8_t(reload >> 8));
    dma_program(1, 0x20000, 65536, true);
    dsp_write(0x220, 0xD1);
    ess_register(0xB8, 0x05);  // go, auto-reload
  }
  static double frame_ticks() { return double(kPitHz) * 36 / 795500; }
};

TEST_F(EssModel, TheCounterReloadIsTheTwosComplementOfTheBytesBetweenInterrupts) {
  const struct Case {
    uint16_t reload;
    double bytes;
  } cases[] = {{0xFC00, 1024}, {0xF000, 4096}, {0x0000, 65536}, {0xFFFF, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.reload);
    SetUp();
    start(k.reload);
    idle_for(Ticks(frame_ticks() * std::min(k.bytes * 3.5, 140000.0)));
    ASSERT_GE(card_irqs.size(), 2u);
    for (size_t i = 1; i < card_irqs.size(); ++i)
      EXPECT_NEAR(double(card_irqs[i] - card_irqs[i - 1]), k.bytes * frame_ticks(), frame_ticks() + 1);
  }
}

TEST_F(EssModel, AnUnacknowledgedInterruptIsNotRaisedAgainAndTheTransferRunsOn) {
  set_vector(0x0D, register_handler([] {
               card_irqs.push_back(now());
               outp(0x20, 0x65);  // no read of base + 0Eh
             }, "test ess irq, no acknowledge"));
  start(0xFC00);
  idle_for(Ticks(frame_ticks() * 1024 * 4.5));
  EXPECT_EQ(card_irqs.size(), 1u);
  // The counter ran on: reading the status clears the line, and the next block end raises it.
  inp(0x22E);
  idle_for(Ticks(frame_ticks() * 1024 * 1.1));
  EXPECT_EQ(card_irqs.size(), 2u);
}

TEST_F(EssModel, ExtendedModeNeedsTheResetWithThreeAndRegistersReadBack) {
  // After a plain reset C6h does not turn the extended mode on.
  ASSERT_TRUE(dsp_reset(0x220));
  dsp_write(0x220, 0xC6);
  ess_register(0xA4, 0x12);
  EXPECT_NE(ess_read(0xA4), 0x12);
  // The card's set-up program left its line and channel in B1h and B2h.
  outp(0x226, 3);
  for (int i = 0; i < 20; ++i) inp(0x226);
  outp(0x226, 0);
  ASSERT_EQ(dsp_read(0x220), 0xAA);
  dsp_write(0x220, 0xC6);
  EXPECT_EQ((ess_read(0xB1) >> 2) & 3, 1);  // IRQ 5
  EXPECT_EQ((ess_read(0xB2) >> 2) & 3, 2);  // DMA 1
  ess_register(0xA4, 0x12);
  EXPECT_EQ(ess_read(0xA4), 0x12);
  // E7h identifies the chip: 68h, then 8xh.
  dsp_write(0x220, 0xE7);
  EXPECT_EQ(dsp_read(0x220), 0x68);
  EXPECT_EQ(dsp_read(0x220) & 0xF0, 0x80);
}


// --- Windows Sound System board and its AD1848 codec --------------------------------------------

void codec_irq() {
  card_irqs.push_back(now());
  outp(0x20, 0x67);  // no acknowledge at the codec: the test decides
}

void codec_register(uint8_t index, uint8_t value) { codec_write(0x534, index, value); }

uint8_t codec_read(uint8_t index) {
  outp(0x534, index);
  return inp(0x535);
}

class WssModel : public ::testing::Test {
 protected:
  void SetUp() override {
    boot_with_sound("wss:530:7:1");
    card_irqs.clear();
    set_vector(0x0F, register_handler(codec_irq, "test codec irq"));
    outp(0x21, uint8_t(inp(0x21) & ~0x80));
    codec().tap().on = true;
  }
  static Ad1848& codec() { return windows_sound_system()->codec(); }
  // 8 kHz 8-bit mono from a looping buffer on DMA 1, an interrupt every 100 samples.
  static void start() {
    outp(0x530, 0x0A);  // IRQ 7, DMA 1
    dma_program(1, 0x20000, 4096, true);
    codec_play_8k(0x534);
  }
  static constexpr int64_t kSampleTicks = kPitHz / 8000;
};

TEST_F(WssModel, TheCountIsSamplesLessOneAndTheStatusBitHoldsTheLineUntilWritten) {
  start();
  idle_for(kSampleTicks * 350);
  // Not acknowledged: one interrupt, the status bit set since.
  ASSERT_EQ(card_irqs.size(), 1u);
  EXPECT_EQ(inp(0x536) & 0x01, 0x01);
  EXPECT_GE(codec().tap().frames.size(), 340u);  // the transfer runs on
  outp(0x536, 0);                              // any write clears the bit
  EXPECT_EQ(inp(0x536) & 0x01, 0x00);
  idle_for(kSampleTicks * 120);
  ASSERT_EQ(card_irqs.size(), 2u);
  outp(0x536, 0);
  idle_for(kSampleTicks * 100);
  ASSERT_EQ(card_irqs.size(), 3u);
  EXPECT_NEAR(double(card_irqs[2] - card_irqs[1]), double(kPitHz) * 100 / 8000, 2.0);
}

TEST_F(WssModel, TheFormatAndTheCalibrationChangeOnlyUnderModeChange) {
  codec_register(0x08, 0x5C);
  EXPECT_EQ(codec_read(0x08), 0x00);
  codec_register(0x48, 0x5C);
  EXPECT_EQ(codec_read(0x48), 0x5C);
  // The interface register: calibration (bit 3) under mode change only, the
  // playback enable at any time.
  codec_register(0x49, 0x00);
  outp(0x534, 0x09);
  codec_register(0x09, 0x08);
  EXPECT_EQ(codec_read(0x09), 0x00);
  codec_register(0x49, 0x08);
  EXPECT_EQ(codec_read(0x49), 0x08);
  outp(0x534, 0x09);
  codec_register(0x09, 0x00);
  EXPECT_EQ(codec_read(0x09), 0x08);
}

TEST_F(WssModel, ASenseOfTheConfigurationRegisterRoutesTheBoardToo) {
  start();
  idle_for(kSampleTicks * 50);
  // The sense of IRQ 9 with no DMA field: the codec's request and interrupt
  // go to the sensed line and to no channel.
  outp(0x530, 0x50);
  size_t frames = codec().tap().frames.size();
  outp(0x536, 0);
  idle_for(kSampleTicks * 300);
  EXPECT_LE(codec().tap().frames.size(), frames + 1) << "the codec still took data without a DMA channel";
  EXPECT_EQ(card_irqs.size(), 0u);
  // Routed again, it plays on and interrupts on its line.
  outp(0x530, 0x0A);
  idle_for(kSampleTicks * 300);
  EXPECT_GT(codec().tap().frames.size(), frames + 250);
  EXPECT_GE(card_irqs.size(), 1u);
}

}  // namespace
}  // namespace pc
