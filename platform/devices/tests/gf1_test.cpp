// The GF1 model driven as a DOS program drives the chip: the probe, the
// latches, sample memory with its absent banks, DRAM downloads by DMA with
// the terminal count, voices looping and ramping with their interrupts queued
// in the IRQ source register, the timers, and what the voices play.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "platform/devices/sound_devices.h"
#include "platform/devices/tests/sound_test_util.h"
#include "platform/machine/memory.h"

namespace pc {
namespace {

using namespace soundtest;

std::vector<Ticks> g_irqs;
void gus_irq() {
  g_irqs.push_back(now());
  outp(0xA0, 0x20);
  outp(0x20, 0x20);
}

// The chip as a program reaches it through the board's ports at `p`.
struct Board {
  uint16_t p;
  void reg8(uint8_t r, uint8_t v) {
    outp(p + 0x103, r);
    outp(p + 0x105, v);
  }
  void reg16(uint8_t r, uint16_t v) {
    outp(p + 0x103, r);
    outpw(p + 0x104, v);
  }
  uint8_t get8(uint8_t r) {
    outp(p + 0x103, uint8_t(r | 0x80));
    return inp(p + 0x105);
  }
  uint16_t get16(uint8_t r) {
    outp(p + 0x103, uint8_t(r | 0x80));
    return inpw(p + 0x104);
  }
  void voice(int v) { outp(p + 0x102, uint8_t(v)); }
  void poke(uint32_t a, uint8_t b) {
    reg16(0x43, uint16_t(a));
    reg8(0x44, uint8_t(a >> 16));
    outp(p + 0x107, b);
  }
  uint8_t peek(uint32_t a) {
    reg16(0x43, uint16_t(a));
    reg8(0x44, uint8_t(a >> 16));
    return inp(p + 0x107);
  }
  void address(uint8_t high, uint32_t a, uint32_t fraction = 0) {
    reg16(high, uint16_t((a >> 7) & 0x1FFF));
    reg16(uint8_t(high + 1), uint16_t(((a & 0x7F) << 9) | fraction));
  }
  // IRQ 11 (latch code 5) and DMA 1 (code 1), latches on, the GF1 running with
  // its interrupts and `voices` active voices; every voice stopped.
  void start(int voices = 14) {
    outp(p, 0x03);
    outp(p + 0xB, 0x01);  // DMA latch
    outp(p, 0x43);
    outp(p + 0xB, 0x05);  // IRQ latch
    outp(p, 0x0B);        // latches on
    reg8(0x4C, 0x00);
    reg8(0x4C, 0x07);
    reg8(0x0E, uint8_t(0xC0 | (voices - 1)));
    for (int v = 0; v < 32; ++v) {
      voice(v);
      reg8(0x00, 0x03);
      reg8(0x0D, 0x03);
      reg16(0x09, 0);
    }
    g_irqs.clear();
    set_vector(0x73, register_handler(gus_irq, "test gf1 irq"));
    outp(0xA1, uint8_t(inp(0xA1) & ~0x08));
    sti();
  }
};

class Gf1Test : public ::testing::Test {
 protected:
  Board b{0x240};
  void boot(const std::string& sound = "gus") { boot_with_sound(sound); }
  static Gf1& chip() { return *ultrasound(); }
};

TEST_F(Gf1Test, TheProbeEchoesAtEveryBaseAndThePortsFollowIt) {
  for (uint16_t base : {0x220, 0x240}) {
    SCOPED_TRACE(base);
    boot_with_sound(base == 0x220 ? "gus:220" : "gus:240");
    outp(base + 8, 0xAA);
    EXPECT_EQ(inp(base + 0xA), 0xAA);
    outp(base + 8, 0x55);
    EXPECT_EQ(inp(base + 0xA), 0x55);
    // The voice registers behind the register select at base + 103h.
    Board at{base};
    at.voice(3);
    at.reg16(0x01, 0x1234);
    at.voice(4);
    at.reg16(0x01, 0x0400);
    at.voice(3);
    EXPECT_EQ(at.get16(0x01), 0x1234);
    // Nothing answers where the other base would be.
    uint16_t other = base == 0x220 ? 0x240 : 0x220;
    outp(other + 8, 0xAA);
    EXPECT_EQ(inp(other + 0xA), 0xFF);
  }
}

TEST_F(Gf1Test, AbsentBanksMirrorTheLowerOnes) {
  struct Case {
    const char* sound;
    bool bank_present[4];
  };
  for (const Case& k : {Case{"gus:240:11:1:256", {true, false, false, false}},
                        Case{"gus:240:11:1:512", {true, true, false, false}},
                        Case{"gus:240:11:1:768", {true, true, true, false}},
                        Case{"gus:240:11:1:1024", {true, true, true, true}}}) {
    SCOPED_TRACE(k.sound);
    boot_with_sound(k.sound);
    for (int bank = 1; bank < 4; ++bank) {
      // A write to a bank that is not there lands in the one it mirrors.
      for (int lower = 0; lower < bank; ++lower) b.poke(uint32_t(lower) << 18 | 0x123, 0xAA);
      b.poke(uint32_t(bank) << 18 | 0x123, 0x55);
      bool mirrored = false;
      for (int lower = 0; lower < bank; ++lower) mirrored |= b.peek(uint32_t(lower) << 18 | 0x123) == 0x55;
      EXPECT_EQ(mirrored, !k.bank_present[bank]) << bank;
      EXPECT_EQ(b.peek(uint32_t(bank) << 18 | 0x123), 0x55);
    }
    int banks = int(std::count(std::begin(k.bank_present), std::end(k.bank_present), true));
    EXPECT_EQ(chip().dram_size(), uint32_t(banks * 256) << 10);
  }
}

// Sample memory is clear at every power-on, whatever the card before held
// there: written by the CPU at the top and bottom, or by a DMA download.
TEST_F(Gf1Test, SampleMemoryComesClearAtEveryPowerOn) {
  boot();
  b.poke(0, 0x11);
  b.poke(0xFFFFF, 0x22);
  b.poke(0x7FF00, 0x33);
  boot();
  for (uint32_t a : {0u, 0xFFFFFu, 0x7FF00u}) EXPECT_EQ(b.peek(a), 0) << a;
  for (uint32_t a = 0; a < chip().dram_size(); ++a) ASSERT_EQ(chip().dram(a), 0) << a;
}

TEST_F(Gf1Test, ADmaDownloadLandsInDramAndRaisesTheTerminalCount) {
  boot();
  b.start();
  std::vector<uint8_t> data(3000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + (i >> 8));
  uint32_t host = 0x30000;
  for (size_t i = 0; i < data.size(); ++i) poke8(host + uint32_t(i), data[i]);
  dma_program(1, host, uint32_t(data.size()), false);
  b.reg16(0x42, 0x1000 >> 4);
  b.reg8(0x41, 0x21);  // go, IRQ at terminal count, 8-bit data, sign kept
  EXPECT_EQ(inp(b.p + 6) & 0x80, 0);
  idle_for(kPitHz / 50);
  ASSERT_EQ(g_irqs.size(), 1u);
  // About 650 KB a second.
  EXPECT_NEAR(double(g_irqs[0]) / kPitHz, double(data.size()) / 650000, 0.002);
  EXPECT_EQ(inp(b.p + 6) & 0x80, 0x80);
  EXPECT_EQ(b.get8(0x41) & 0x40, 0x40);  // the read clears it
  EXPECT_EQ(b.get8(0x41) & 0x40, 0);
  EXPECT_EQ(inp(b.p + 6) & 0x80, 0);
  for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(chip().dram(0x1000 + uint32_t(i)), data[i]) << i;

  // 16-bit unsigned data: the sign bit of each sample's high byte turned.
  dma_program(1, host, 64, false);
  b.reg16(0x42, 0x2000 >> 4);
  b.reg8(0x41, 0xE1);
  idle_for(kPitHz / 100);
  for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(chip().dram(0x2000 + i), uint8_t(data[i] ^ (i & 1 ? 0x80 : 0))) << i;
}

TEST_F(Gf1Test, ALoopingVoiceRaisesItsWaveIrqAtTheLoopEnd) {
  boot();
  b.start(14);  // 44100 frames a second
  b.voice(5);
  b.address(0x0A, 0x100);
  b.address(0x02, 0x100);
  b.address(0x04, 0x100 + 441);
  b.reg16(0x01, 1024);  // one sample a frame
  Ticks t0 = now();
  b.reg8(0x00, 0x28);  // loop, wave IRQ
  idle_for(kPitHz / 50);
  ASSERT_EQ(g_irqs.size(), 2u);  // 10 ms a pass
  EXPECT_NEAR(double(g_irqs[0] - t0) / kPitHz, 0.010, 0.0002);
  EXPECT_NEAR(double(g_irqs[1] - g_irqs[0]) / kPitHz, 0.010, 0.0002);
  EXPECT_EQ(inp(b.p + 6) & 0x60, 0x20);
  uint8_t source = b.get8(0x0F);
  EXPECT_EQ(source & 0x1F, 5);
  EXPECT_EQ(source & 0xC0, 0x40);  // wave (bit 7 clear), no ramp
  EXPECT_EQ(b.get8(0x0F) & 0xC0, 0xC0);  // nothing more queued
  EXPECT_EQ(inp(b.p + 6) & 0x60, 0);
  b.voice(5);
  EXPECT_EQ(b.get8(0x00) & 0x03, 0);  // still playing, inside its loop
  uint32_t at = (uint32_t(b.get16(0x0A) & 0x1FFF) << 7) | (b.get16(0x0B) >> 9);
  EXPECT_GE(at, 0x100u);
  EXPECT_LT(at, 0x100u + 441);

  // Without the loop it stops at its end, with the interrupt.
  b.reg8(0x00, 0x20);
  idle_for(kPitHz / 50);
  EXPECT_EQ(g_irqs.size(), 3u);
  EXPECT_EQ(b.get8(0x00) & 0x01, 0x01);
}

TEST_F(Gf1Test, AFinishedRampQueuesItsIrqAndSetsTheStopBitsWhileTheVoicePlaysOn) {
  boot();
  b.start(14);
  b.voice(9);
  b.address(0x0A, 0);
  b.address(0x02, 0);
  b.address(0x04, 4000);
  b.reg16(0x01, 1024);
  b.reg8(0x00, 0x08);       // looping, no wave IRQ
  b.reg16(0x09, 0x0500);    // from 050h
  b.reg8(0x07, 0x05);
  b.reg8(0x08, 0xF0);       // to F00h
  b.reg8(0x06, 0x40 | 63);  // 63 every 8 frames
  Ticks t0 = now();
  b.reg8(0x0D, 0x20);  // up, IRQ at the end
  idle_for(kPitHz / 20);
  ASSERT_EQ(g_irqs.size(), 1u);
  // (F00h - 050h) / 63 steps of 8 frames.
  double steps = std::ceil((0xF00 - 0x050) / 63.0);
  EXPECT_NEAR(double(g_irqs[0] - t0) / kPitHz, steps * 8 / 44100, 0.0002);
  EXPECT_EQ(inp(b.p + 6) & 0x60, 0x40);
  b.voice(9);
  EXPECT_EQ(b.get8(0x0D) & 0x03, 0x03);  // the ramp has stopped
  EXPECT_EQ(b.get16(0x09) >> 4, 0xF00);
  uint8_t source = b.get8(0x0F);
  EXPECT_EQ(source & 0x1F, 9);
  EXPECT_EQ(source & 0xC0, 0x80);  // ramp (bit 6 clear), no wave
  b.voice(9);
  EXPECT_EQ(b.get8(0x00) & 0x03, 0);  // the voice plays on
}

// A voice's report taken from the IRQ source register clears its pending
// bits; a ramp started while that report is being served and ending at once
// is an event of its own, reported again, as often as it happens.
TEST_F(Gf1Test, ARampThatEndsWhileItsVoicesReportIsServedIsReportedAgain) {
  boot();
  b.start(14);
  b.voice(5);
  b.reg8(0x00, 0x03);
  b.reg16(0x09, 0x0500);
  b.reg8(0x07, 0x05);
  b.reg8(0x08, 0x80);
  b.reg8(0x06, 63);
  b.reg8(0x0D, 0x20);  // up, IRQ at the end
  idle_for(kPitHz / 50);
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    uint8_t source = b.get8(0x0F);
    ASSERT_EQ(source & 0x1F, 5);
    EXPECT_EQ(source & 0xC0, 0x80);  // its ramp
    EXPECT_EQ(b.get8(0x0F), 0xFF);   // nothing else waits
    // Served: a ramp to where the volume stands ends within a frame.
    b.voice(5);
    b.reg8(0x0D, 0x20);
    idle_for(kPitHz / 10000);
    EXPECT_NE(inp(b.p + 6) & 0x40, 0);
  }
}

TEST_F(Gf1Test, TimerTwoRaisesStatusBitThreeAtItsCount) {
  boot();
  b.start();
  b.reg8(0x47, 187);
  b.reg8(0x45, 0x08);
  Ticks t0 = now();
  outp(b.p + 8, 4);
  outp(b.p + 9, 0x02);
  idle_for(kPitHz / 30);
  ASSERT_GE(g_irqs.size(), 1u);
  EXPECT_NEAR(double(g_irqs[0] - t0) / kPitHz, 69 * 320e-6, 0.0001);
  EXPECT_EQ(inp(b.p + 6) & 0x0C, 0x08);
  // Clearing the enable acknowledges it.
  b.reg8(0x45, 0x00);
  EXPECT_EQ(inp(b.p + 6) & 0x08, 0);
}

TEST_F(Gf1Test, VoicesPlayTheirSamplesAtTheRateTheActiveCountGives) {
  boot();
  b.start(24);
  EXPECT_EQ(chip().playback_rate(), 25725);
  // A ramp of distinct 8-bit samples, a 16-bit one in bank 1, played one sample a frame.
  for (int i = 0; i < 200; ++i) b.poke(uint32_t(0x400 + i), uint8_t(i));
  for (int i = 0; i < 200; ++i) {
    b.poke(0x40000 + 0x800 + uint32_t(2 * i), uint8_t(i));
    b.poke(0x40000 + 0x800 + uint32_t(2 * i + 1), uint8_t(i + 1));
  }
  chip().tap().on = true;
  b.voice(0);
  b.reg8(0x0C, 0);        // full left
  b.reg16(0x09, 0xFFF0);  // full volume
  b.address(0x0A, 0x400);
  b.address(0x04, 0x400 + 150);
  b.reg16(0x01, 1024);
  b.reg8(0x00, 0x00);
  idle_for(kPitHz / 100);
  chip().catch_up();
  std::vector<PcmFrame> frames = chip().tap().frames;
  ASSERT_GT(frames.size(), 200u);
  size_t first = 0;
  while (first < frames.size() && frames[first].left == 0) ++first;
  ASSERT_LT(first + 150, frames.size());
  // Sample i at full volume and full left: the byte as signed, times 256, less the top step's 0.2%.
  for (int i = 1; i < 149; ++i)
    EXPECT_NEAR(frames[first + size_t(i) - 1].left, int8_t(i) * 256 * 65408 / 65536, 2) << i;
  for (size_t f = first; f < first + 150; ++f) EXPECT_EQ(frames[f].right, 0);
  // The frames keep the GF1's clock: 25725 a second.
  double seconds = double(frames.back().time - frames.front().time) / kPitHz;
  EXPECT_NEAR(double(frames.size() - 1) / seconds, 25725, 5);
  b.voice(0);
  EXPECT_EQ(b.get8(0x00) & 0x01, 0x01);  // stopped at its end

  // A 16-bit voice in bank 1: addresses count samples, the bank bits kept.
  chip().tap().frames.clear();
  b.voice(1);
  b.reg8(0x0C, 15);
  b.reg16(0x09, 0xFFF0);
  uint32_t a16 = 0x40000 | (0x800 >> 1);
  b.address(0x0A, a16);
  b.address(0x04, a16 + 100);
  b.reg16(0x01, 1024);
  b.reg8(0x00, 0x04);
  idle_for(kPitHz / 100);
  chip().catch_up();
  frames = chip().tap().frames;
  first = 0;
  while (first < frames.size() && frames[first].right == 0) ++first;
  ASSERT_LT(first + 100, frames.size());
  for (int i = 1; i < 99; ++i)
    EXPECT_NEAR(frames[first + size_t(i)].right, int16_t((i + 1) << 8 | i) * 65408 / 65536, 3) << i;
}

TEST_F(Gf1Test, BidirectionalAndBackwardVoicesTurnAtTheirEnds) {
  boot();
  b.start(14);
  for (int i = 0; i < 64; ++i) b.poke(uint32_t(0x1000 + i), uint8_t(i * 2));
  chip().tap().on = true;
  b.voice(2);
  b.reg8(0x0C, 0);
  b.reg16(0x09, 0xFFF0);
  b.address(0x0A, 0x1000 + 40);
  b.address(0x02, 0x1000 + 10);
  b.address(0x04, 0x1000 + 40);
  b.reg16(0x01, 1024);
  b.reg8(0x00, 0x58);  // backward, bidirectional loop
  idle_for(kPitHz / 200);
  chip().catch_up();
  std::vector<int> seen;
  for (const PcmFrame& f : chip().tap().frames)
    if (f.left) seen.push_back(f.left * 65536 / 65408 / 512);
  ASSERT_GT(seen.size(), 100u);
  // Down from 40 to 10, up to 40, down again.
  size_t at = 0;
  while (at < seen.size() && seen[at] != 39) ++at;
  ASSERT_LT(at + 60, seen.size());
  for (int k = 0; k < 30; ++k) EXPECT_NEAR(seen[at + size_t(k)], 39 - k, 1) << k;
  for (int k = 0; k < 28; ++k) EXPECT_NEAR(seen[at + 31 + size_t(k)], 11 + k, 1) << k;
}

TEST_F(Gf1Test, EveryStartAndStopOfAVoiceIsLogged) {
  boot();
  b.start(14);
  chip().log_clear();
  b.voice(7);
  b.address(0x0A, 0x200);
  b.address(0x04, 0x200 + 100);
  b.reg16(0x01, 2048);
  b.reg8(0x00, 0x00);
  idle_for(kPitHz / 100);
  chip().catch_up();
  const auto& log = chip().voice_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[0].start);
  EXPECT_EQ(log[0].voice, 7);
  EXPECT_EQ(log[0].address, 0x200u);
  EXPECT_EQ(log[0].frequency, 2048);
  EXPECT_FALSE(log[1].start);
  EXPECT_NEAR(double(log[1].time - log[0].time) / kPitHz, 50.0 / 44100, 0.0001);
}

// What a program sees of the chip while no one listens: interrupts (when,
// and what the IRQ source register names), the status port, the voices'
// registers and the voice log, with the voices played only when touched as
// against every voice played at every access.
std::vector<uint64_t> g_seen;
std::vector<uint8_t> g_sources;
void gus_irq_reading_the_source() {
  uint16_t p = 0x240;
  g_seen.push_back(uint64_t(now()));
  g_seen.push_back(inp(uint16_t(p + 6)));
  for (int k = 0; k < 32; ++k) {
    outp(uint16_t(p + 0x103), 0x8F);
    uint8_t source = inp(uint16_t(p + 0x105));
    g_seen.push_back(source);
    if ((source & 0xC0) == 0xC0) break;
    g_sources.push_back(source);
  }
  outp(0xA0, 0x20);
  outp(0x20, 0x20);
}

std::vector<uint64_t> run_voices_unheard(bool reference) {
  boot_with_sound("gus");
  Board b{0x240};
  ultrasound()->reference_stepping(reference);
  b.start(14);
  set_vector(0x73, register_handler(gus_irq_reading_the_source, "test gf1 irq"));
  g_seen.clear();
  g_sources.clear();
  ultrasound()->log_clear();
  auto voice = [&](int v, uint32_t at, uint32_t start, uint32_t end, uint16_t fc, uint8_t mode) {
    b.voice(v);
    b.address(0x0A, at, 0x1C0);
    b.address(0x02, start);
    b.address(0x04, end);
    b.reg16(0x01, fc);
    b.reg8(0x00, mode);
  };
  auto ramp = [&](int v, uint16_t from, uint8_t low, uint8_t high, uint8_t rate, uint8_t mode) {
    b.voice(v);
    b.reg16(0x09, from);
    b.reg8(0x07, low);
    b.reg8(0x08, high);
    b.reg8(0x06, rate);
    b.reg8(0x0D, mode);
  };
  voice(0, 0x100, 0x100, 0x100 + 300, 1024, 0x28);         // looping, wave IRQ
  voice(1, 0x2000, 0x2000, 0x2000 + 97, 1500, 0x18);       // bidirectional loop, no IRQ
  voice(2, 0x3000, 0x3000, 0x3000 + 800, 3000, 0x00);      // runs to its end and stops: the log
  voice(3, 0x4000 + 50, 0x4000, 0x4000 + 50, 0, 0x20);     // stands on its end with no step, wave IRQ
  voice(4, 0x5000, 0x5000, 0x5000 + 60, 700, 0x00);
  b.reg8(0x0D, 0x04);                                      // roll over: IRQ-less past its end
  voice(5, 0x6000 + 400, 0x6000, 0x6000 + 400, 900, 0x78); // backward, bidirectional, wave IRQ
  voice(6, 0x7000, 0x7000, 0x7000 + 5000, 512, 0x08);
  ramp(6, 0x0500, 0x05, 0xF0, 17, 0x38);                   // ramp looping both ways, ramp IRQ
  voice(7, 0x8000, 0x8000, 0x8000 + 5000, 512, 0x08);
  ramp(7, 0xF000, 0x05, 0xF0, 0x00, 0x20);                 // no increment, at its bound, ramp IRQ
  voice(8, 0x9000, 0x9000, 0x9000 + 5000, 512, 0x08);
  ramp(8, 0x0400, 0x04, 0xE0, 0x80 | 9, 0x00);             // up once, no IRQ
  voice(20, 0xA000, 0xA000, 0xA000 + 200, 2048, 0x28);     // waits for the active count
  auto look = [&] {
    g_seen.push_back(uint64_t(now()));
    g_seen.push_back(inp(uint16_t(b.p + 6)));
    for (int v : {0, 1, 5, 6, 8, 20}) {
      b.voice(v);
      for (uint8_t r : {0x00, 0x0D}) g_seen.push_back(b.get8(r));
      for (uint8_t r : {0x09, 0x0A, 0x0B}) g_seen.push_back(b.get16(r));
    }
  };
  for (int step = 0; step < 60; ++step) {
    idle_for(Ticks(97 + 31 * (step % 7)));
    if (step % 3 == 0) look();
    if (step == 20) b.reg8(0x0E, 0xC0 | 19);  // 20 voices: a slower clock
    if (step == 30) {
      b.voice(0);
      b.reg16(0x01, 3333);
    }
    if (step == 40) b.reg8(0x4C, 0x00);  // stopped, and on again
    if (step == 42) b.reg8(0x4C, 0x07);
    if (step == 45) b.reg8(0x0E, 0xC0 | 31);
  }
  // The clock's rate changed at every point of a frame, what it does seen at once.
  for (int j = 0; j < 12; ++j) {
    b.reg8(0x0E, 0xC0 | 31);
    idle_for(Ticks(1 + 7 * j % 61));
    b.reg8(0x0E, 0xC0 | 13);
    look();
  }
  b.reg8(0x0E, 0xC0 | 31);
  idle_for(kPitHz / 20);
  look();
  std::vector<Gf1::VoiceEvent> log = ultrasound()->voice_log();
  std::sort(log.begin(), log.end(), [](const Gf1::VoiceEvent& x, const Gf1::VoiceEvent& y) {
    return std::tie(x.time, x.voice, x.start) < std::tie(y.time, y.voice, y.start);
  });
  for (const Gf1::VoiceEvent& e : log)
    for (uint64_t x : {uint64_t(e.time), uint64_t(e.voice), uint64_t(e.start), uint64_t(e.address), uint64_t(e.frequency)})
      g_seen.push_back(x);
  return g_seen;
}

TEST_F(Gf1Test, VoicesPlayedWhenTouchedShowWhatEveryAccessSteppedShows) {
  std::vector<uint64_t> stepped = run_voices_unheard(true);
  std::vector<uint64_t> lazy = run_voices_unheard(false);
  EXPECT_EQ(lazy, stepped);
  // Wave and ramp interrupts of the voices that raise them, named by the source register.
  for (uint8_t source : {0x60, 0x63, 0x65, 0xA6, 0xA7, 0x74})
    EXPECT_NE(std::count(g_sources.begin(), g_sources.end(), source), 0) << std::hex << int(source);
}

TEST_F(Gf1Test, TheSettingNamesItsResourcesInUltrasnd) {
  boot("gus:220:5:3");
  std::vector<std::string> vars = sound_variables();
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_EQ(vars[0], "ULTRASND=220,3,3,5,7");
  EXPECT_EQ(vars[1].substr(0, 9), "ULTRADIR=");
  EXPECT_EQ(vars[1].substr(10), ":\\ULTRASND");
  EXPECT_EQ(wave_card_tap(), &chip().tap());
}

TEST(GusSetting, FieldsDefaultsAndClashes) {
  SoundSetup s;
  std::string error;
  ASSERT_TRUE(parse_sound_setup("gus", &s, &error)) << error;
  EXPECT_TRUE(s.gus);
  EXPECT_EQ(s.gus_settings.base, 0x240);
  EXPECT_EQ(s.gus_settings.irq, 11);
  EXPECT_EQ(s.gus_settings.dma, 1);
  EXPECT_EQ(s.gus_settings.dram_kb, 1024);
  ASSERT_TRUE(parse_sound_setup("sb16,gus:250:12:7:256", &s, &error)) << error;
  EXPECT_TRUE(s.sb && s.gus);
  EXPECT_EQ(s.gus_settings.base, 0x250);
  EXPECT_EQ(s.gus_settings.dram_kb, 256);
  ASSERT_TRUE(parse_sound_setup("gus:240:11:1:768", &s, &error)) << error;
  EXPECT_EQ(s.gus_settings.dram_kb, 768);
  for (const char* bad : {"gus:270", "gus:245", "gus:240:9", "gus:240:11:2", "gus:240:11:1:640", "gus:240:11:1:256:0",
                          "gus,gus", "sb16,gus:240:5", "sb16,gus", "gus:230,mpu:330", "sb16:240:7:3:5,gus:240:11:1"}) {
    EXPECT_FALSE(parse_sound_setup(bad, &s, &error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace pc
