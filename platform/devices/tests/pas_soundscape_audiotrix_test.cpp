// The Pro Audio Spectrum, the Soundscape's gate array and the AudioTrix's
// configuration ports as a DOS program finds and drives them: the PAS's DOS
// driver and its timers, status bit and acknowledgement; the Soundscape's
// identification, on-board processor and routing register; where the
// AudioTrix places its codec.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/devices/dma8237.h"
#include "platform/devices/pic.h"
#include "platform/devices/sound_devices.h"
#include "platform/devices/tests/sound_test_util.h"
#include "platform/machine/memory.h"
#include "platform/services/dpmi.h"
#include "platform/services/pas_driver.h"

namespace pc {
namespace {
// Unity builds put other cards' tests beside these.
namespace three_cards {

using namespace soundtest;

constexpr uint32_t kBuffer = 0x20000;

// The vector of an IRQ line, and its end of interrupt.
uint8_t vector_of(int line) { return uint8_t(line < 8 ? 8 + line : 0x70 + line - 8); }
void end_of_interrupt(int line) {
  if (line >= 8) {
    outp(0xA0, uint8_t(0x60 | (line & 7)));
    outp(0x20, 0x62);
  } else {
    outp(0x20, uint8_t(0x60 | line));
  }
}
void unmask(int line) {
  if (line >= 8) {
    outp(0xA1, uint8_t(inp(0xA1) & ~(1 << (line & 7))));
    outp(0x21, uint8_t(inp(0x21) & ~0x04));
  } else {
    outp(0x21, uint8_t(inp(0x21) & ~(1 << line)));
  }
}
// The card lines whose request the controllers hold (the timer, keyboard and
// cascade left out).
int requested_lines() { return (pic().master.irr | pic().slave.irr << 8) & ~0x0007; }

int card_line = 0;
std::vector<Ticks> card_irqs;

// --- Pro Audio Spectrum -------------------------------------------------------------------------

constexpr uint16_t kPasStatus = 0xB89, kPasIrqControl = 0xB8A, kPasCross = 0xF8A;
constexpr uint16_t kPasRate = 0x1388, kPasCount = 0x1389, kPasTimerControl = 0x138B, kPasConfig2 = 0x8389;
constexpr double kPasClock = 1193180;

void pas_acknowledging_irq() {
  card_irqs.push_back(now());
  uint8_t s = inp(kPasStatus);
  if (s & 0x08) outp(kPasStatus, s);
  end_of_interrupt(card_line);
}

void pas_silent_irq() {
  card_irqs.push_back(now());
  end_of_interrupt(card_line);
}

// The driver's multiplex functions, asked in real mode as a protected-mode
// program asks them.
constexpr uint32_t kCallBlock = 0x7000;
RealModeRegisters* call_block() { return at<RealModeRegisters>(kCallBlock); }
RealModeRegisters real_mode(uint16_t dpmi_function, uint8_t interrupt) {
  Regs r;
  r.eax = dpmi_function;
  r.ebx = interrupt;
  r.ecx = 0;
  r.edi = kCallBlock;
  r.es = kFlatDataSelector;
  int386(0x31, r);
  EXPECT_FALSE(r.carry()) << std::hex << dpmi_function;
  return *call_block();
}
RealModeRegisters pas_multiplex(uint16_t ax, uint16_t bx = 0) {
  *call_block() = RealModeRegisters{};
  call_block()->eax = ax;
  call_block()->ebx = bx;
  return real_mode(0x0300, 0x2F);
}
uint32_t far_linear(uint16_t segment, uint16_t offset) { return uint32_t(segment) * 16 + offset; }

class PasModel : public ::testing::Test {
 protected:
  void boot_on(const char* sound, int line, Isr handler) {
    boot_with_sound(sound);
    card_irqs.clear();
    card_line = line;
    set_vector(vector_of(line), register_handler(handler, "test pas irq"));
    unmask(line);
    sti();
  }
  // The transfer start the card's programming asks for: the cross channel
  // with PCM off, the sample rate and the DMA units per interrupt on the local
  // timer, the sample size, PCM on, the interrupt enabled.
  static void start(bool stereo, bool bits16, uint16_t divisor, uint16_t units) {
    uint8_t cross = uint8_t(0x99 | (stereo ? 0 : 0x20));
    outp(kPasCross, cross);
    outp(kPasTimerControl, 0x36);
    outp(kPasRate, uint8_t(divisor));
    outp(kPasRate, uint8_t(divisor >> 8));
    outp(kPasTimerControl, 0x74);
    outp(kPasCount, uint8_t(units));
    outp(kPasCount, uint8_t(units >> 8));
    uint8_t c2 = uint8_t((inp(kPasConfig2) & ~0x0C) | 0x03 | (bits16 ? 0x04 : 0));
    outp(kPasConfig2, c2);
    outp(kPasCross, cross);
    outp(kPasCross, uint8_t(cross | 0x40));
    outp(kPasIrqControl, 0xE9);
  }
  static void stop() {
    outp(kPasIrqControl, 0x29);
    outp(kPasCross, 0x99);
    outp(kPasCross, 0x39);
  }
};

TEST_F(PasModel, TheDriverNamesTheCardsLineAndChannelAndKeepsItsShadowsAsProgramsWriteThem) {
  const struct Case {
    const char* sound;
    int irq, dma;
  } cases[] = {{"pas", 10, 5}, {"pas:7:1", 7, 1}, {"pas:2:3", 2, 3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sound);
    boot_with_sound(k.sound);
    RealModeRegisters r = pas_multiplex(0xBC00, 0x3F3F);
    EXPECT_EQ((r.ebx ^ r.ecx ^ r.edx) & 0xFFFF, 0x4D56u);
    r = pas_multiplex(0xBC04);
    EXPECT_EQ(r.ebx & 0xFF, uint32_t(k.dma));
    EXPECT_EQ(r.ecx & 0xFF, uint32_t(k.irq));
  }
  // Without the card there is no driver.
  boot_with_sound("sb16");
  RealModeRegisters r = pas_multiplex(0xBC00, 0x3F3F);
  EXPECT_NE((r.ebx ^ r.ecx ^ r.edx) & 0xFFFF, 0x4D56u);

  boot_with_sound("pas:7:1");
  r = pas_multiplex(0xBC02);
  uint32_t shadows = far_linear(uint16_t(r.edx), uint16_t(r.ebx));
  ASSERT_LT(shadows, 0x100000u);
  // The card reads nothing from the table: a table that says "playing" plays nothing.
  poke8(shadows + 0x12, 0xD9);
  poke8(shadows + 0x0E, 0xE9);
  poke8(shadows + 0x14, 54);
  dma_program(1, kBuffer, 4096, true);
  idle_for(kPitHz / 20);
  EXPECT_EQ(dma_count(1), 4095);
  EXPECT_EQ(requested_lines() & 0x80, 0);
  // Nor does the card write it: the ports' values are there only when the program puts them there.
  start(false, false, 54, 1000);
  stop();
  EXPECT_EQ(peek8(shadows + 0x12), 0xD9);
  EXPECT_EQ(peek8(shadows + 0x0E), 0xE9);
  EXPECT_EQ(peek8(shadows + 0x16), 0);
  EXPECT_EQ(peek8(shadows + 0x1A), 0);

  // The function table's first two far pointers reach the driver's entries.
  r = pas_multiplex(0xBC03);
  uint32_t table = far_linear(uint16_t(r.edx), uint16_t(r.ebx));
  constexpr uint32_t kStub = 0x7100;  // call far cs:[6]; retf; the pointer at 6
  for (uint16_t entry = 0; entry < 2; ++entry) {
    const uint8_t code[] = {0x2E, 0xFF, 0x1E, 0x06, 0x00, 0xCB};
    for (uint32_t i = 0; i < sizeof code; ++i) poke8(kStub + i, code[i]);
    poke32(kStub + 6, peek32(table + 4 * entry));
    *call_block() = RealModeRegisters{};
    call_block()->ebx = 40 + entry;
    call_block()->cs = uint16_t(kStub >> 4);
    call_block()->ip = 0;
    size_t before = pas_driver_calls().size();
    real_mode(0x0301, 0);
    ASSERT_EQ(pas_driver_calls().size(), before + 1);
    EXPECT_EQ(pas_driver_calls().back().entry, entry);
    EXPECT_EQ(pas_driver_calls().back().bx, 40 + entry);
  }
}

TEST_F(PasModel, TheTimersSetTheRateAndTheDmaUnitsBetweenInterruptsOnTheCardsLine) {
  const struct Case {
    const char* sound;
    int line, dma;
    bool stereo, bits16;
    uint16_t divisor, units;
    double frames;  // a block's frames
  } cases[] = {
      {"pas:7:1", 7, 1, false, false, 54, 882, 882},
      {"pas:10:5", 10, 5, true, true, 27, 2000, 1000},  // words: two a frame
      {"pas:2:3", 9, 3, true, false, 30, 1000, 500},    // IRQ 2 is line 9 on an AT
      {"pas:5:6", 5, 6, false, true, 60, 700, 700},
      {"pas:5:1", 5, 1, false, true, 60, 700, 350},    // 16-bit samples on a byte channel
      {"pas:11:7", 11, 7, false, true, 4, 0, 65536},   // a count of 0 is 65536
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sound);
    boot_on(k.sound, k.line, pas_acknowledging_irq);
    for (uint32_t i = 0; i < 0x20000; ++i) poke8(kBuffer + i, uint8_t(i * 7 + (i >> 8)));
    dma_program(k.dma, kBuffer, 0x10000, true);
    pro_audio_spectrum()->tap().on = true;
    // A control word between a count's two bytes starts the pair again.
    outp(kPasTimerControl, 0x36);
    outp(kPasRate, 0x11);
    start(k.stereo, k.bits16, k.divisor, k.units);
    double block = k.frames * k.divisor * (k.stereo ? 2 : 1) * double(kPitHz) / kPasClock;
    idle_for(Ticks(block * 3.5));
    ASSERT_EQ(card_irqs.size(), 3u);
    for (size_t i = 1; i < card_irqs.size(); ++i) EXPECT_NEAR(double(card_irqs[i] - card_irqs[i - 1]), block, 2.0);
    // The frames are memory's bytes in the card's sample format.
    const auto& tap = pro_audio_spectrum()->tap().frames;
    ASSERT_GE(tap.size(), 8u);
    for (size_t f = 0; f < 8; ++f) {
      int per = k.stereo ? 2 : 1;
      auto sample = [&](size_t n) {
        return k.bits16 ? int16_t(peek16(kBuffer + 2 * uint32_t(n))) : int16_t((peek8(kBuffer + uint32_t(n)) - 128) * 256);
      };
      EXPECT_EQ(tap[f].left, sample(f * per)) << f;
      EXPECT_EQ(tap[f].right, sample(f * per + per - 1)) << f;
    }
  }
}

TEST_F(PasModel, StatusBitThreeHoldsTheLineUntilWrittenBackAndPcmOffStopsTheCard) {
  boot_on("pas:7:1", 7, pas_silent_irq);
  dma_program(1, kBuffer, 0x10000, true);
  EXPECT_EQ(inp(kPasStatus) & 0x08, 0);
  start(false, false, 54, 1000);
  const double block = 1000.0 * 54 * double(kPitHz) / kPasClock;
  idle_for(Ticks(block * 3.5));
  // Not acknowledged: one interrupt, the bit set since, the transfer running on.
  ASSERT_EQ(card_irqs.size(), 1u);
  EXPECT_NE(inp(kPasStatus) & 0x08, 0);
  EXPECT_LT(dma_count(1), 0x10000 - 3000);
  // Reading clears nothing; only a 1 in bit 3 does.
  for (uint8_t v : {0x00, 0xF7}) {
    outp(kPasStatus, v);
    EXPECT_NE(inp(kPasStatus) & 0x08, 0) << int(v);
  }
  outp(kPasStatus, inp(kPasStatus));
  EXPECT_EQ(inp(kPasStatus) & 0x08, 0);
  idle_for(Ticks(block * 1.05));
  ASSERT_EQ(card_irqs.size(), 2u);
  outp(kPasStatus, 0x08);
  idle_for(Ticks(block));
  ASSERT_EQ(card_irqs.size(), 3u);
  EXPECT_NEAR(double(card_irqs[2] - card_irqs[1]), block, 2.0);

  // PCM off: no more samples taken, no more interrupts; the timers stay for the next start.
  outp(kPasStatus, 0x08);
  stop();
  uint16_t left = dma_count(1);
  idle_for(Ticks(block * 2.5));
  EXPECT_EQ(dma_count(1), left);
  EXPECT_EQ(card_irqs.size(), 3u);
  EXPECT_EQ(inp(kPasStatus) & 0x08, 0);
  set_vector(vector_of(7), register_handler(pas_acknowledging_irq, "test pas irq"));
  // Counts written while it is off hold from the next start.
  outp(kPasTimerControl, 0x74);
  outp(kPasCount, uint8_t(500));
  outp(kPasCount, uint8_t(500 >> 8));
  outp(kPasCross, 0xF9);
  Ticks restart = now();
  idle_for(Ticks(block * 2.25));
  ASSERT_EQ(card_irqs.size(), 7u);
  EXPECT_NEAR(double(card_irqs[3] - restart), block / 2, 2.0);
  EXPECT_NEAR(double(card_irqs[6] - card_irqs[5]), block / 2, 2.0);
  // The second configuration register reads back.
  outp(kPasConfig2, 0x07);
  EXPECT_EQ(inp(kPasConfig2), 0x07);
}

// --- Soundscape ----------------------------------------------------------------------------------

// At its MIDI port: host status (+2), host data (+3), gate index (+4), gate data (+5).
constexpr uint16_t kGate = 0x330, kHostStatus = kGate + 2, kHostData = kGate + 3;
constexpr uint16_t kSscapeCodec = 0x534;  // the codec port 530h + 4

uint8_t gate_read(uint8_t r) {
  outp(kGate + 4, r);
  return inp(kGate + 5);
}
void gate_write(uint8_t r, uint8_t v) {
  outp(kGate + 4, r);
  outp(kGate + 5, v);
}

class SoundscapeModel : public ::testing::Test {
 protected:
  void SetUp() override { boot_with_sound("sscape:330:530:5:1"); }
};

TEST_F(SoundscapeModel, TheGateArrayAnswersTheProbeAndKeepsItsIdAndItsRegisters) {
  // The probe reads back the index port it wrote F5h to.
  outp(kGate + 4, 0xF5);
  uint8_t probe = inp(kGate + 4);
  EXPECT_EQ(probe & 0x0F, 5);
  EXPECT_NE(probe & 0xF0, 0xF0);
  uint8_t id = gate_read(0xF5);
  EXPECT_EQ(id & 0x0F, 5);
  EXPECT_NE(id & 0xF0, 0xF0);
  gate_write(0xF5, 0x3A);
  EXPECT_EQ(gate_read(0xF5), id);
  for (uint8_t r : {3, 4, 5, 6, 9}) {
    gate_write(r, uint8_t(0x81 + r * 16));
    EXPECT_EQ(gate_read(r), uint8_t(0x81 + r * 16)) << int(r);
  }
  EXPECT_EQ(gate_read(0xF5), id);
}

TEST_F(SoundscapeModel, ItsProcessorAnswersEachCommandWithOneByteWhenTheCommandIsWhole) {
  outp(kHostStatus, 0);  // as the open writes it
  EXPECT_EQ(inp(kHostStatus) & 3, 2);  // ready for a byte, none to read
  const struct Case {
    std::vector<uint8_t> command;
    int level;  // the synthesiser's level after it
  } cases[] = {{{0x89, 0x04}, 127}, {{0x88, 0x04, 0x40}, 0x40}, {{0x88, 0x04, 0x7F}, 0x7F}, {{0x89, 0x04}, 0x7F}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.command.size());
    for (size_t i = 0; i < k.command.size(); ++i) {
      EXPECT_EQ(inp(kHostStatus) & 1, 0) << "an answer before the command was whole";
      EXPECT_NE(inp(kHostStatus) & 2, 0);
      outp(kHostData, k.command[i]);
    }
    EXPECT_EQ(inp(kHostStatus) & 1, 1);
    inp(kHostData);
    EXPECT_EQ(inp(kHostStatus) & 1, 0) << "more than one byte";
    EXPECT_EQ(soundscape()->synth_level(), k.level);
  }
}

TEST_F(SoundscapeModel, TheRoutingRegisterSendsTheCodecsRequestAndInterruptWhereItSays) {
  const int kLineByCode[4] = {9, 5, 7, 10};
  const int kCardLines = 1 << 5 | 1 << 7 | 1 << 9 | 1 << 10;
  const struct Case {
    const char* what;
    int routing;  // gate register 6; -1 as the installation left it
    int dma, code;
  } cases[] = {
      {"as installed (IRQ 5, DMA 1)", -1, 1, 1},
      {"code 0, channel 0", 0x89 | 0x00 | 0 << 1, 0, 0},
      {"code 2, channel 1", 0x89 | 0x10 | 2 << 1, 1, 2},
      {"code 3, channel 3", 0x89 | 0x30 | 3 << 1, 3, 3},
      {"code 1, channel 1", 0x89 | 0x10 | 1 << 1, 1, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetUp();
    if (k.routing >= 0) gate_write(6, uint8_t(k.routing));
    EXPECT_EQ(gate_read(6) & 0x36, k.dma << 4 | k.code << 1);
    for (int ch : {0, 1, 3}) dma_program(ch, kBuffer + 0x4000 * uint32_t(ch), 4096, true);
    codec_play_8k(kSscapeCodec);
    idle_for(kPitHz * 150 / 8000);
    EXPECT_EQ(requested_lines() & kCardLines, 1 << kLineByCode[k.code]);
    for (int ch : {0, 1, 3}) EXPECT_EQ(dma_count(ch) < 4000, ch == k.dma) << "channel " << ch;
  }
}

// --- AudioTrix Pro ---------------------------------------------------------------------------------

constexpr uint16_t kTrixIndex = 0x390, kTrixData = 0x391;
constexpr uint8_t kCodecPlace = 0x19;

TEST(AudioTrixModel, Register19PlacesTheCodecAndReadsBack) {
  // The codec's base by codecsel in the card's installation, and its index port.
  const uint16_t kBases[4] = {0x530, 0x604, 0xE80, 0xF40};
  for (int installed = 0; installed < 4; ++installed) {
    SCOPED_TRACE(installed);
    char sound[32];
    std::snprintf(sound, sizeof sound, "audiotrix:%X:7:1", kBases[installed]);
    boot_with_sound(sound);
    outp(kTrixIndex, kCodecPlace);
    EXPECT_EQ(inp(kTrixData) & 3, installed);
    codec_write(uint16_t(kBases[installed] + 4), 6, 0x15);
    for (int place = 0; place < 4; ++place) {
      outp(kTrixIndex, kCodecPlace);
      outp(kTrixData, uint8_t(place));
      outp(kTrixIndex, kCodecPlace);
      EXPECT_EQ(inp(kTrixData) & 3, place);
      for (int other = 0; other < 4; ++other) {
        uint16_t port = uint16_t(kBases[other] + 4);
        outp(port, 6);
        EXPECT_EQ(inp(port + 1), other == place ? 0x15 : 0xFF) << "codec at " << std::hex << port;
      }
    }
  }
  // Where it was moved to it plays on the installation's line and channel.
  pic().master.irr = 0;
  dma_program(1, kBuffer, 4096, true);
  codec_play_8k(0xF44);
  idle_for(kPitHz * 150 / 8000);
  EXPECT_NE(requested_lines() & 0x80, 0);
  EXPECT_LT(dma_count(1), 4000);
  // The CS4231's line levels (18, 19) are registers of their own in mode 2.
  codec_write(0xF44, 12, 0x40);
  codec_write(0xF44, 0x12, 0x1F);
  codec_write(0xF44, 0x02, 0x05);
  outp(0xF44, 0x12);
  EXPECT_EQ(inp(0xF45), 0x1F);
  outp(0xF44, 0x02);
  EXPECT_EQ(inp(0xF45), 0x05);
  outp(0xF44, 12);
  EXPECT_NE(inp(0xF45) & 0x40, 0);
  // Other configuration registers read back what was written.
  outp(kTrixIndex, 0x1A);
  outp(kTrixData, 0x5C);
  outp(kTrixIndex, 0x1A);
  EXPECT_EQ(inp(kTrixData), 0x5C);
}

}  // namespace three_cards
}  // namespace
}  // namespace pc
