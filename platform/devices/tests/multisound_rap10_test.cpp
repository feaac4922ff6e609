// The MultiSound-type card and the RAP-10 as a DOS program drives them: the
// DSP's boot and its program's start, the shared window's banks, MIDI at wire
// speed, play jobs and their reports; the RAP-10's MIDI port and Roland
// messages, its busy bit and its block interrupt.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "platform/devices/dma8237.h"
#include "platform/devices/pic.h"
#include "platform/devices/sound_devices.h"
#include "platform/devices/tests/sound_test_util.h"
#include "platform/machine/memory.h"

namespace pc {
namespace {

using soundtest::boot_with_sound;
using soundtest::dma_program;
using soundtest::idle_for;

struct Heard : MidiOut {
  std::vector<std::array<uint8_t, 3>> messages;
  std::vector<std::vector<uint8_t>> sysex_log;
  void message(uint8_t s, uint8_t a, uint8_t b) override { messages.push_back({s, a, b}); }
  void sysex(const uint8_t* bytes, size_t n) override { sysex_log.emplace_back(bytes, bytes + n); }
};

// --- the MultiSound-type card ----------------------------------------------------------------

constexpr uint16_t kMsnd = 0x290;
constexpr uint32_t kWindow = 0xD0000;

class MultiSoundModel : public ::testing::Test {
 protected:
  void SetUp() override {
    boot_with_sound("msnd");
    auto h = std::make_unique<Heard>();
    heard = h.get();
    multisound()->set_synth(std::move(h));
    sti();
    outp(kMsnd + 8, 3);  // window at D000
  }
  static void send_word(uint32_t w) {
    for (int i = 0; i < 1000 && !(inp(kMsnd + 2) & 2); ++i) {
    }
    outp(kMsnd + 5, uint8_t(w >> 16));
    outp(kMsnd + 6, uint8_t(w >> 8));
    outp(kMsnd + 7, uint8_t(w));
  }
  // A DSP reset, the boot code and the program's image: the card runs.
  static void boot(int words = 512) {
    outp(kMsnd + 0xA, 1);
    outp(kMsnd + 0xA, 0);
    idle_for(100);
    for (int i = 0; i < words; ++i) send_word(uint32_t(i));
    poke8(kWindow, 0x5A);
    idle_for(kPitHz / 100);
  }
  static void queue(int q, uint16_t start, uint16_t last, uint16_t head, uint16_t tail) {
    uint32_t h = kWindow + 0x7F00 + 8 * uint32_t(q);
    poke16(h, start);
    poke16(h + 2, last);
    poke16(h + 4, head);
    poke16(h + 6, tail);
  }
  static void command(uint8_t c) {
    for (int i = 0; i < 1000 && (inp(kMsnd + 1) & 0x80); ++i) {
    }
    outp(kMsnd + 1, c);
  }
  // MIDI bytes (or control words) into the MIDI-out queue, then "MIDI output start".
  static void midi_out(const std::vector<uint16_t>& words) {
    queue(2, 0x7630, 511, 0, uint16_t(words.size()));
    for (size_t i = 0; i < words.size(); ++i) poke16(kWindow + 0x6C60 + 2 * uint32_t(i), words[i]);
    command(0x9A);
  }
  Heard* heard = nullptr;
};

TEST_F(MultiSoundModel, TheDspBootsOnTheWholeBootCodeAndStartsTheProgramItFinds) {
  outp(kMsnd + 0xA, 1);
  EXPECT_EQ(inp(kMsnd + 1), 0);  // held in reset
  EXPECT_EQ(inp(kMsnd + 2) & 2, 0);
  outp(kMsnd + 0xA, 0);
  idle_for(100);
  EXPECT_EQ(inp(kMsnd + 1), 0x12);
  // 511 words of boot code and an image: the boot ROM still waits.
  for (int i = 0; i < 511; ++i) send_word(uint32_t(i) * 3);
  poke8(kWindow, 0x5A);
  idle_for(kPitHz / 20);
  EXPECT_FALSE(multisound()->running());
  EXPECT_EQ(peek8(kWindow), 0x5A);
  // A host command sent meanwhile waits, showing busy.
  outp(kMsnd + 1, 0x9C);
  EXPECT_EQ(inp(kMsnd + 1) & 0x80, 0x80);
  send_word(0xABCDEF);
  idle_for(kPitHz / 100);
  EXPECT_TRUE(multisound()->running());
  EXPECT_EQ(peek8(kWindow), 0);  // the program says it runs
  EXPECT_EQ(multisound()->boot_log().back(), 0xABCDEFu);
  EXPECT_EQ(inp(kMsnd + 1) & 0x80, 0);  // and takes the command
  EXPECT_EQ(multisound()->host_commands(), std::vector<uint8_t>{0x9C});

  // A reset starts the boot over; without its first byte the image is not there.
  outp(kMsnd + 0xA, 1);
  outp(kMsnd + 0xA, 0);
  idle_for(100);
  for (int i = 0; i < 512; ++i) send_word(0);
  idle_for(kPitHz / 20);
  EXPECT_FALSE(multisound()->running());
}

TEST_F(MultiSoundModel, TheWindowShowsOneBankAtATimeWhereverItLies) {
  memset(linear(kWindow), 0x11, 0x8000);
  outp(kMsnd + 0xC, 1);
  EXPECT_EQ(peek8(kWindow + 0x1234), 0);  // bank 1, fresh
  memset(linear(kWindow), 0x22, 0x8000);
  outp(kMsnd + 0xC, 0);
  EXPECT_EQ(peek8(kWindow + 0x7FFF), 0x11);
  outp(kMsnd + 8, 6);  // to E000
  EXPECT_EQ(multisound()->window(), 0xE0000u);
  EXPECT_EQ(peek8(0xE0000 + 0x100), 0x11);
  outp(kMsnd + 0xC, 1);
  EXPECT_EQ(peek8(0xE0000 + 0x100), 0x22);
  outp(kMsnd + 0xC, 0);
  // The DSP sees bank 0 whichever bank the window shows.
  outp(kMsnd + 0xC, 1);
  EXPECT_EQ(multisound()->ram_word(0x100), 0x1111);
}

TEST_F(MultiSoundModel, MidiGoesOutAtWireSpeedAndControlWordsStayOnTheCard) {
  boot();
  ASSERT_TRUE(multisound()->running());
  // The synthesiser listens half a second after its reset.
  outp(kMsnd + 0xB, 1);
  outp(kMsnd + 0xB, 0);
  midi_out({0x90, 60, 100});
  idle_for(kPitHz / 10);
  EXPECT_TRUE(heard->messages.empty());
  idle_for(kPitHz / 2);
  midi_out({0xFE00, 0x90, 60, 100, 0x80, 60, 0, 0xF0, 0x00, 0x00, 0x65, 0x20, 0x00, 0x09, 0x40, 0xF7});
  idle_for(kPitHz / 10);
  EXPECT_EQ(heard->messages, (std::vector<std::array<uint8_t, 3>>{{0x90, 60, 100}, {0x80, 60, 0}}));
  EXPECT_EQ(multisound()->control_words(), std::vector<uint16_t>{0xFE00});
  const auto& log = multisound()->midi_log();
  ASSERT_EQ(log.size(), 15u);
  for (size_t i = 1; i < log.size(); ++i) EXPECT_EQ(log[i].time - log[i - 1].time, 382) << i;  // 3,125 bytes a second
  // The card's own volume message is the synthesiser's master volume.
  ASSERT_EQ(heard->sysex_log.size(), 2u);  // the reset's General MIDI on, then the volume
  EXPECT_EQ(heard->sysex_log[1], (std::vector<uint8_t>{0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7}));
  EXPECT_EQ(peek16(kWindow + 0x7F14), 16);  // the queue's head caught up with its tail
}

TEST_F(MultiSoundModel, APlayJobIsTakenReportedByItsNumberAndItsCounterWaitsForTheHost) {
  boot();
  queue(0, 0x7600, 23, 0, 8);
  queue(4, 0x7930, 31, 0, 0);
  const uint16_t job[8] = {0x4000 + 4608, 9216, 1, 16, 2, 22050, 1, 2};
  for (uint32_t w = 0; w < 8; ++w) poke16(kWindow + 0x6C00 + 2 * w, job[w]);
  for (uint32_t i = 0; i < 4608; ++i) poke16(kWindow + 9216 + 2 * i, uint16_t(i));
  outp(kMsnd + 0, 2);
  outp(kMsnd + 9, 1);  // IRQ 5
  outp(kMsnd + 0, 1);
  multisound()->tap().on = true;
  command(0x92);
  EXPECT_EQ(peek16(kWindow + 0x7F40), 9216 - 64);  // the first 16 frames taken at once
  EXPECT_EQ(peek16(kWindow + 0x7F04), 8);     // the job is off the queue
  idle_for(kPitHz / 20);
  uint16_t counter = peek16(kWindow + 0x7F40);
  EXPECT_NEAR(9216 - counter, 0.05 * 22050 * 4, 4 * 16 + 8);
  idle_for(kPitHz / 10);
  // The buffer played: the frames as stored, the report in the queue and the interrupt.
  const auto& frames = multisound()->tap().frames;
  ASSERT_GE(frames.size(), 2304u);
  for (size_t f = 0; f < 2304; ++f) {
    ASSERT_EQ(frames[f].left, int16_t(2 * f));
    ASSERT_EQ(frames[f].right, int16_t(2 * f + 1));
  }
  EXPECT_EQ(peek16(kWindow + 0x7F26), 1);
  EXPECT_EQ(peek16(kWindow + 0x7260), 1);
  EXPECT_EQ(inp(kMsnd + 2) & 1, 1);
  EXPECT_NE(pic().master.irr & 0x20, 0);
  EXPECT_EQ(peek16(kWindow + 0x6C02), 0);  // the job is spent
  EXPECT_EQ(peek16(kWindow + 0x7F40), 0);  // and the counter at its end until the host has the report
  EXPECT_EQ(inp(kMsnd + 7), 1);
  EXPECT_EQ(inp(kMsnd + 2) & 1, 0);
  EXPECT_EQ(pic().master.irr & 0x20, 0);
}

// A word written before the DSP took the last one replaces it.
TEST_F(MultiSoundModel, AWordWrittenBeforeTheDspTookTheLastReplacesIt) {
  boot();
  size_t words = multisound()->data_words().size();
  send_word(0x111111);
  outp(kMsnd + 7, 0x22);  // before the DSP took it: the high and middle bytes stay
  idle_for(100);
  EXPECT_NE(inp(kMsnd + 2) & 2, 0);
  send_word(0x333333);
  idle_for(100);
  EXPECT_EQ(std::vector<uint32_t>(multisound()->data_words().begin() + long(words), multisound()->data_words().end()),
            (std::vector<uint32_t>{0x111122, 0x333333}));
}

// The host data register holds the word until the host reads it: a word the
// DSP sends meanwhile follows it, with an interrupt of its own.
TEST_F(MultiSoundModel, AWordSentBeforeTheHostReadTheLastOneWaitsItsTurn) {
  boot();
  queue(4, 0x7930, 31, 0, 0);
  outp(kMsnd + 0, 2);
  outp(kMsnd + 9, 1);  // IRQ 5
  outp(kMsnd + 0, 1);
  multisound()->post_to_host(7);
  multisound()->post_to_host(8);
  EXPECT_EQ(peek16(kWindow + 0x7F26), 2);  // both in the queue
  EXPECT_EQ(inp(kMsnd + 7), 7);
  EXPECT_EQ(inp(kMsnd + 2) & 1, 1);
  EXPECT_NE(pic().master.irr & 0x20, 0);
  EXPECT_EQ(inp(kMsnd + 7), 8);
  EXPECT_EQ(inp(kMsnd + 2) & 1, 0);
  EXPECT_EQ(pic().master.irr & 0x20, 0);
}

// The host interface asks for the interrupt while a word for the host
// waits and interrupt control bit 0 is set, or while the transmit register is
// empty and bit 1 is set; the line rises each time that request begins.
TEST_F(MultiSoundModel, TheHostInterfaceInterruptsOnAnEmptyTransmitRegisterWithBit1) {
  boot();
  queue(4, 0x7930, 31, 0, 0);
  struct Step {
    const char* what;
    std::function<void()> act;
    bool rises;
  };
  const Step steps[] = {
      {"the IRQ selected with bit 1 set: the transmit register is empty",
       [] {
         outp(kMsnd + 0, 2);
         outp(kMsnd + 9, 1);  // IRQ 5, taken while bit 1 is set
       },
       true},
      {"bit 0 alone: nothing waits for the host", [] { outp(kMsnd + 0, 1); }, false},
      {"a word for the host", [] { multisound()->post_to_host(0x0101); }, true},
      {"taken", [] { inp(kMsnd + 7); }, false},
      {"bit 1 again: the register is empty", [] { outp(kMsnd + 0, 3); }, true},
      {"a word sent: full, then empty when the DSP has it", [] { send_word(0x000001); }, true},
      {"both bits clear", [] { outp(kMsnd + 0, 0); }, false},
  };
  for (const Step& k : steps) {
    SCOPED_TRACE(k.what);
    pic().master.irr &= uint8_t(~0x20);
    k.act();
    idle_for(kPitHz / 1000);
    EXPECT_EQ((pic().master.irr & 0x20) != 0, k.rises);
  }
}

// --- the RAP-10 ----------------------------------------------------------------------------------

constexpr uint16_t kRap = 0x330;

class Rap10Model : public ::testing::Test {
 protected:
  void SetUp() override {
    boot_with_sound("rap10");
    auto h = std::make_unique<Heard>();
    heard = h.get();
    rap10()->set_synth(std::move(h));
    sti();
  }
  static void midi(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) {
      for (int i = 0; i < 1000 && (inp(kRap + 1) & 0x40); ++i) {
      }
      outp(kRap, b);
    }
  }
  Heard* heard = nullptr;
};

TEST_F(Rap10Model, ItsMidiPortAcknowledgesLikeAnMpu401AndPlaysInUartModeOnly) {
  outp(kRap + 1, 0xFF);
  EXPECT_EQ(inp(kRap + 1) & 0x80, 0);
  EXPECT_EQ(inp(kRap), 0xFE);
  EXPECT_EQ(inp(kRap + 1) & 0x80, 0x80);
  midi({0x91, 64, 90});  // before 3Fh too: the port has no other mode
  EXPECT_EQ(heard->messages, (std::vector<std::array<uint8_t, 3>>{{0x91, 64, 90}}));
  outp(kRap + 1, 0x3F);
  EXPECT_EQ(inp(kRap), 0xFE);
  midi({0xB1, 7, 100});
  EXPECT_EQ(heard->messages.size(), 2u);
}

TEST_F(Rap10Model, RolandMessagesForTheCardStayOnItAndTheRestGoToTheSynthesiser) {
  const std::vector<uint8_t> wave_on = {0xF0, 0x41, 0x10, 0x56, 0x12, 0x03, 0x00, 0x01, 0x01,
                                        0x7F, 0x7F, 0x02, 0x40, 0x00, 0x40, 0x40, 0x00, 0xF7};
  std::vector<uint8_t> damaged = wave_on;
  damaged[16] = 0x11;  // a wrong checksum
  midi(damaged);
  EXPECT_FALSE(rap10()->wave_on());
  std::vector<uint8_t> good = wave_on;
  good[16] = uint8_t((128 - (3 + 1 + 1 + 0x7F + 0x7F + 2 + 0x40 + 0x40 + 0x40) % 128) % 128);
  midi(good);
  EXPECT_TRUE(rap10()->wave_on());
  EXPECT_TRUE(rap10()->wave_stereo());
  EXPECT_EQ(rap10()->rate(), 44100);
  const std::vector<uint8_t> gs_reset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  const std::vector<uint8_t> master = {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x20, 0xF7};
  midi(gs_reset);
  midi(master);
  EXPECT_EQ(heard->sysex_log, (std::vector<std::vector<uint8_t>>{gs_reset, master}));
  EXPECT_EQ(rap10()->master_volume(), 0x20 << 7);
  EXPECT_EQ(rap10()->roland_log().size(), 2u);
}

TEST_F(Rap10Model, ARegisterWriteShowsBusyForAMoment) {
  EXPECT_EQ(inpw(kRap + 8) & 0x400, 0);
  outp(kRap + 3, 8);
  EXPECT_EQ(inpw(kRap + 8) & 0x400, 0x400);
  idle_for(20);
  EXPECT_EQ(inpw(kRap + 8) & 0x400, 0);
  outp(kRap + 2, 0x99);
  EXPECT_EQ(rap10()->register_log().back().value, 0x99);
  rap10()->faults().busy_stuck = true;
  outp(kRap + 3, 8);
  idle_for(kPitHz);
  EXPECT_EQ(inpw(kRap + 8) & 0x400, 0x400);
}

TEST_F(Rap10Model, EachBlockRaisesTheInterruptAndReadingTheControlWordAcknowledgesIt) {
  // A 4 KB-aligned block never crosses a 128 KB boundary.
  uint32_t phys = (heap_malloc(0x2000) + 0xFFF) & ~0xFFFu;
  dma_program(5, phys, 2048, true);
  outpw(kRap + 6, 0x1840);
  outp(kRap + 5, 0x80 | 0x02);  // 1024-byte blocks, the first channel, 8-bit
  midi({0xF0, 0x41, 0x10, 0x56, 0x12, 0x02, 0x00, 0x0B, 0x01, 0x7F, 0x7F, 0x01, 0x40, 0x00, 0x40, 0x40, 0x33, 0xF7});
  EXPECT_TRUE(rap10()->playing());
  idle_for(kPitHz * 1015 / 22050);
  EXPECT_EQ(pic().master.irr & 0x80, 0);
  idle_for(kPitHz * 15 / 22050);
  EXPECT_NE(pic().master.irr & 0x80, 0);  // IRQ 7 after 1024 samples
  inpw(kRap + 6);
  EXPECT_EQ(pic().master.irr & 0x80, 0);
  // Halted by the control word, it stops taking samples.
  outpw(kRap + 6, 0x1840 | 0x20);
  EXPECT_FALSE(rap10()->playing());
}

}  // namespace
}  // namespace pc
