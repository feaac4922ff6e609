// The OPL register layer: F-numbers, levels, the timed write, instrument banks
// and their lookup, and a note as the emulated chip sounds it.
#include "sounddrv/opl_registers.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/devices/opl3.h"
#include "platform/devices/sound_devices.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/fm_voices.h"
#include "sounddrv/songs.h"
#include "sounddrv/tests/sound_fixture.h"
#include "tools/setup/setup_music_data.h"

namespace sounddrv::testing {
namespace {

using tools::FmOperator;

// A sine: the modulator silent, the carrier held at full level.
std::vector<uint8_t> sine_record(uint8_t pitch = 0) {
  return tools::fm_record(pitch, {0x01, 0x3F, 0xF0, 0x0F, 0}, 0x00, {0x21, 0x00, 0xF0, 0x05, 0});
}

class OplRegisters : public SoundLibraryTest {};

TEST_F(OplRegisters, NotesGiveTheirFNumberAndBlock) {
  struct Case {
    int note;
    int32_t offset;
    uint16_t value;
  } cases[] = {
      {60, 0, 0x1159},                           // block 4, C
      {60, 2048, 4451},                          // half a semitone up
      {60, -2048, 3742},                         // half a semitone down: B of block 3
      {69, 0, 4 << 10 | 580},                    // A4
      {0, 0, 345}, {23, 0, 651}, {12, 0, 345},   // octaves 0 and 1 share block 0
      {96, 0, 7 << 10 | 345}, {127, 0, 7 << 10 | 517}, {255, 0, 7 << 10 | 410},
      {62, 2 * 4096, 4 << 10 | 435},              // two whole semitones of bend
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.note) + " " + std::to_string(k.offset));
    EXPECT_EQ(opl_note_fnum(k.note, k.offset), k.value);
  }
  for (int note = 0; note < 24; ++note) EXPECT_EQ(opl_note_fnum(note, 0) >> 10, 0) << note;
  for (int note = 96; note < 128; ++note) EXPECT_EQ(opl_note_fnum(note, 0) >> 10, 7) << note;
}

// Each of the twelve steps of an octave has its F-number (440 Hz and the
// equal-tempered steps around it, at the chip's 49,716 Hz, a block below
// the note's octave), and a bend between it and the next step moves by its
// own span: half a semitone up is halfway, just under a whole one is the
// next step's F-number less one.
TEST_F(OplRegisters, EachStepOfTheOctaveHasItsFNumberAndItsBendSpan) {
  struct Step {
    int fnum, span;
  } steps[12] = {{345, 20}, {365, 22}, {387, 23}, {410, 25}, {435, 25}, {460, 28},
                 {488, 29}, {517, 30}, {547, 33}, {580, 35}, {615, 36}, {651, 39}};
  for (int step = 0; step < 12; ++step) {
    SCOPED_TRACE(step);
    const Step& k = steps[step];
    const int note = 48 + step, block = 3 << 10;
    EXPECT_EQ(opl_note_fnum(note, 0), block | k.fnum);
    EXPECT_EQ(opl_note_fnum(note, 2048), block | (k.fnum + k.span / 2));
    EXPECT_EQ(opl_note_fnum(note, 4095), block | (k.fnum + k.span - 1));
    // The span reaches the next step (the octave's first, doubled, after the last).
    EXPECT_EQ(k.fnum + k.span, step < 11 ? steps[step + 1].fnum : 2 * steps[0].fnum);
  }
}

TEST_F(OplRegisters, TheLevelScalesTheCarriersOnly) {
  fm_music(true);
  MidiChannel& c = midi_channels[0];
  EXPECT_EQ(opl_level(127, 0), 255);
  c.volume_sent = 0;
  c.expression_sent = 127;
  EXPECT_EQ(opl_level(100, 0), 80);
  c.expression_sent = 0;
  EXPECT_EQ(opl_level(127, 0), 0);
  c.volume_sent = c.expression_sent = 127;

  // Full level keeps TL 0 at 0 and turns TL 63 into 62; the modulator of an FM
  // connection keeps its own level, an additive one is scaled too.
  struct Case {
    uint8_t modulator_level, connection, carrier_level;
    int level;
    uint8_t modulator_written, carrier_written;
  } cases[] = {
      {0x15, 0x00, 0x00, 255, 0x15, 0x00},
      {0x15, 0x00, 0x3F, 255, 0x15, 0x3E},
      {0x55, 0x01, 0x80, 255, 0x55, 0x80},
      {0x00, 0x01, 0x00, 128, 0x1F, 0x1F},
      {0x00, 0x00, 0xC0, 0, 0x00, 0xFE},  // level 0 still leaves one step
  };
  for (const Case& k : cases) {
    auto bank = tools::fm_bank_file(
        {tools::fm_record(0, {0x01, k.modulator_level, 0xF0, 0x0F, 0}, k.connection, {0x01, k.carrier_level, 0xF0, 0x0F, 0})},
        35, {});
    ASSERT_EQ(load_bank(bank), 1);
    opl_program_voice(fm_instrument_lookup(0, 60, 0, 0), 4, k.level);
    pc::Opl3& chip = *pc::opl_chip();
    EXPECT_EQ(chip.reg(0x40 + 9), k.modulator_written);
    EXPECT_EQ(chip.reg(0x43 + 9), k.carrier_written);
  }
}

// Records every access to the ports it claims.
struct PortRecorder : pc::PortDevice {
  std::string log;
  uint8_t read8(uint16_t port) override {
    log += "r";
    return 0;
  }
  void write8(uint16_t port, uint8_t value) override {
    char s[16];
    std::snprintf(s, sizeof s, " %X=%02X ", port, value);
    log += s;
  }
};

TEST_F(OplRegisters, AWriteIsIndexDelayReadsDataDelayReadsAndThePasKeepsIt) {
  PortRecorder rec;
  pc::claim_ports(0x3A0, 4, &rec);
  sound_config.opl_port = 0x3A0;
  opl_delay_first = 3;
  opl_delay_second = 5;
  opl_write_reg(0xB4, 0x2D, 0);
  opl_write_reg(0x05, 0x01, 1);
  EXPECT_EQ(rec.log, " 3A0=B4 rrr 3A1=2D rrrrr 3A2=05 rrr 3A3=01 rrrrr");

  // The Pro Audio Spectrum driver's state table holds the last write of each set.
  uint32_t shadow = pc::heap_malloc(16);
  for (uint32_t i = 0; i < 16; ++i) pc::poke8(shadow + i, 0);
  pas_shadow = shadow;
  sound_config.pas_present = 1;
  opl_write_reg(0xA0, 0x11, 0);
  opl_write_reg(0xA3, 0x22, 1);
  EXPECT_EQ(pc::peek8(shadow + 4), 0xA0);
  EXPECT_EQ(pc::peek8(shadow + 5), 0x11);
  EXPECT_EQ(pc::peek8(shadow + 6), 0xA3);
  EXPECT_EQ(pc::peek8(shadow + 7), 0x22);
  pas_shadow = 0;
  pc::release_ports(0x3A0, 4, &rec);
}

TEST_F(OplRegisters, BankSlotsAndLookupsStayInsideTheFile) {
  std::vector<std::vector<uint8_t>> melodic = {sine_record(1), tools::fm_record_empty(), sine_record(2)};
  std::vector<std::vector<uint8_t>> drums = {sine_record(35), sine_record(36), sine_record(37)};
  auto bank = tools::fm_bank_file(melodic, 35, drums);

  // Not the music device: nothing to load, and no failure.
  EXPECT_EQ(load_bank(bank, 0), 1);
  EXPECT_EQ(fm_bank_slots[0].block, 0u);

  fm_music(false);
  EXPECT_EQ(load_bank(bank, 3), 1);  // odd slots stay empty on an OPL2
  EXPECT_EQ(fm_bank_slots[3].block, 0u);
  EXPECT_EQ(load_bank(bank, 16), 0);
  EXPECT_EQ(fm_bank_load(nullptr, 2), 0);
  EXPECT_EQ(fm_bank_load("NONE.FM", 2), 0);
  ASSERT_EQ(load_bank(bank, 2), 1);
  EXPECT_EQ(pc::dpmi_lock_balance(), 1);

  auto pitch = [](uint32_t record) { return record ? int(pc::peek8(record + 1)) : -1; };
  struct Case {
    const char* what;
    int program, note, slot, channel, pitch;
  } lookups[] = {
      {"program 0", 0, 60, 2, 0, 1},
      {"program 2 of slot 3, which an OPL2 reads as slot 2", 2, 60, 3, 5, 2},
      {"an empty record", 1, 60, 2, 0, -1},
      {"a program past the bank's count", 3, 60, 2, 0, -1},
      {"the first drum", 0, 35, 2, 9, 35},
      {"the last drum", 0, 37, 2, 9, 37},
      {"a drum below the first", 0, 34, 2, 9, -1},
      {"a drum past the count", 0, 38, 2, 9, -1},
      {"an empty slot", 0, 60, 4, 0, -1},
  };
  for (const Case& k : lookups) EXPECT_EQ(pitch(fm_instrument_lookup(k.program, k.note, k.slot, k.channel)), k.pitch) << k.what;

  // A header that promises more records than the file holds: only the whole
  // records inside it are instruments.
  auto short_bank = bank;
  short_bank.resize(0x28 + 24 * 4 + 10);
  ASSERT_EQ(load_bank(short_bank, 4), 1);
  EXPECT_EQ(pitch(fm_instrument_lookup(2, 60, 4, 0)), 2);
  EXPECT_EQ(pitch(fm_instrument_lookup(0, 35, 4, 9)), 35);
  EXPECT_EQ(pitch(fm_instrument_lookup(0, 36, 4, 9)), -1);
  short_bank.resize(0x28 + 24);
  ASSERT_EQ(load_bank(short_bank, 6), 1);
  EXPECT_EQ(pitch(fm_instrument_lookup(0, 60, 6, 0)), 1);
  EXPECT_EQ(pitch(fm_instrument_lookup(2, 60, 6, 0)), -1);
  EXPECT_EQ(pitch(fm_instrument_lookup(0, 35, 6, 9)), -1);
  // Shorter than its header: no bank.
  short_bank.resize(0x27);
  EXPECT_EQ(load_bank(short_bank, 8), 0);
  EXPECT_EQ(fm_bank_slots[8].block, 0u);

  // A bank loaded again replaces the one before; all go at the end.
  ASSERT_EQ(load_bank(bank, 2), 1);
  EXPECT_EQ(pc::dpmi_lock_balance(), 3);
  uint32_t free_before = pc::heap_total_free();
  fm_banks_free();
  EXPECT_EQ(pc::dpmi_lock_balance(), 0);
  EXPECT_GT(pc::heap_total_free(), free_before);
  EXPECT_EQ(fm_instrument_lookup(0, 60, 2, 0), 0u);
}

TEST_F(OplRegisters, ABankOnAReadOnlyMediumLoads) {
  fm_music(true);
  auto bank = tools::fm_bank_file({sine_record()}, 35, {});
  put_file(r + "/BANK.FM", std::string(bank.begin(), bank.end()));
  EXPECT_EQ(fm_bank_load("R:\\BANK.FM", 1), 1);
  EXPECT_NE(fm_instrument_lookup(0, 60, 1, 0), 0u);
  fm_banks_free();
}

// A bank holds at most its header and 65,535 + 255 records: what a file has
// past that is not read, whatever its length.
TEST_F(OplRegisters, ABankIsReadNoFurtherThanTheMostABankHolds) {
  fm_music(true);
  const uint32_t most = 0x28 + (65535 + 255) * 24;
  auto bank = tools::fm_bank_file({sine_record()}, 35, {});
  for (uint32_t size : {most, most + 4096}) {
    SCOPED_TRACE(size);
    bank.resize(size, 0x5A);
    ASSERT_EQ(load_bank(bank, 1), 1);
    EXPECT_EQ(fm_bank_slots[1].length, most);
    EXPECT_NE(fm_instrument_lookup(0, 60, 1, 0), 0u);
    fm_banks_free();
  }
}

// The pitch of a sampled channel by its rising zero crossings, from `from` on.
double measured_frequency(const std::vector<int16_t>& stereo, size_t from) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = from + 1; i < stereo.size() / 2; ++i) {
    int a = stereo[2 * (i - 1)], b = stereo[2 * i];
    if (a < 0 && b >= 0) {
      double t = double(i - 1) + double(a) / double(a - b);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  return crossings > 1 ? (crossings - 1) * double(pc::kMixRate) / (last - first) : 0;
}

class OplNote : public OplRegisters, public ::testing::WithParamInterface<const char*> {
 protected:
  std::string sound() const override { return GetParam(); }
};

TEST_P(OplNote, A4SoundsAt440Hz) {
  fm_music(std::string(GetParam()).find("opl3") != std::string::npos);
  ASSERT_EQ(load_bank(tools::fm_bank_file({sine_record()}, 35, {})), 1);
  pc::AudioChannel& out = pc::opl_chip()->channel();
  out.tap_enable(true);
  midi_note_on(69, 0, 127);
  run_for(pc::kPitHz / 2);
  out.sync();
  ASSERT_GT(out.tap().size(), size_t(pc::kMixRate / 2));
  EXPECT_NEAR(measured_frequency(out.tap(), pc::kMixRate / 20), 440.0, 4.4);
  fm_banks_free();
}

INSTANTIATE_TEST_SUITE_P(Chips, OplNote, ::testing::Values("opl3:388", "opl2:388"));

}  // namespace
}  // namespace sounddrv::testing
