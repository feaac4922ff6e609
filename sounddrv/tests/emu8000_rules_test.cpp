// The EMU8000 back end's numbers and orders against the chip's model: the
// layer search over global, preset and instrument zones, generators held to
// their ranges and register fields to their bits, the note-on's attenuation,
// filter, envelope and pitch terms, the controllers that reach sounding
// voices, the non-registered pitch in one direction, the release to a
// sample's end; and the sound memory's plan, ROM samples, irom chunks, slot
// release and single samples.
#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include "platform/devices/emu8000.h"
#include "sounddrv/cards/emu8000.h"
#include "sounddrv/config_reader.h"
#include "sounddrv/effect_list.h"
#include "sounddrv/digital_engine.h"
#include "sounddrv/tests/awe32_fixture.h"
#include "tools/formats/sf1_writer.h"

namespace sounddrv::testing {
namespace {

using namespace emu;
using Port = pc::Emu8000::Port;
using Zone = tools::Sf1Zone;

constexpr uint32_t kRam = 0x200000;

// A sample of `n` words, looped from its middle to `loop_end`.
tools::Sf1Sample sample(const std::string& name, uint32_t n, uint32_t loop_end, int16_t value = 3000) {
  tools::Sf1Sample s;
  s.name = name;
  s.data.assign(n, value);
  s.loop_start = n / 2;
  s.loop_end = loop_end;
  return s;
}

// Zones played at their pitch: root 60, 22050 Hz, looped, level 127.
Zone zone(Zone extra, int sample_number = 0) {
  Zone z = {{58, 60}, {55, 7200}, {54, 1}, {48, 127}};
  z.insert(z.end(), extra.begin(), extra.end());
  z.push_back({53, int16_t(sample_number)});
  return z;
}

// One preset (program 0 of file bank 0) over one instrument of these zones.
tools::Sf1Bank bank_of(std::vector<Zone> instrument, Zone preset = {}) {
  tools::Sf1Bank b;
  b.samples = {sample("a", 2000, 1499), sample("b", 1200, 1189, -2000)};
  b.instruments.push_back({"i", instrument});
  preset.push_back({41, 0});
  b.presets.push_back({"p", 0, 0, {preset}});
  return b;
}

class Emu8000Rules : public Awe32Library {
 public:
  static uint32_t reg(uint16_t code) {
    static constexpr Port kPorts[] = {Port::kData0, Port::kData1, Port::kData3};
    Port p = kPorts[(code >> 10) & 3];
    if (p == Port::kData1 && (code & PLUS2)) p = Port::kData2;
    return chip().peek(p, (code >> 12) & 7, code & 31);
  }

 protected:
  // The bank into slot 1 through the effect list: its bank 0 is bank 1 here.
  void load(const tools::Sf1Bank& b) {
    std::vector<uint8_t> bytes = tools::sf1_file(b);
    put_file(c + "/SOUND/T.SBK", std::string(bytes.begin(), bytes.end()));
    write_config("SOUND/WAV.CFG", "b1 t.sbk\n");
    ASSERT_EQ(load_effect_list("SOUND\\wav.cfg", ""), 1) << effect_message;
    ASSERT_NE(emu8000_bank_slots[1], 0u);
  }
  static void choose(int channel, int bank = 1, int program = 0) {
    emu8000_controller(bank, 0, channel);
    ASSERT_EQ(emu8000_program_change(program, channel), 0);
  }
  // The voices a note started, in the order they were keyed.
  static std::vector<int> play(int channel, int key, int velocity = 100) {
    size_t from = chip().voice_log().size();
    emu8000_note(velocity, key, channel);
    return voices_keyed(from);
  }
  static uint32_t sample_entry(int slot, int s, int field) {
    uint32_t samples = pc::peek32(emu8000_bank_slots[slot] + 4 * SAMPLES);
    return pc::peek32(samples + 16 * uint32_t(s) + 4 * uint32_t(field));
  }
  static void nrpn(int channel, int lsb, int data) {
    emu8000_controller(127, 99, channel);
    emu8000_controller(lsb, 98, channel);
    emu8000_controller(data >> 7, 6, channel);
    emu8000_controller(data & 127, 38, channel);
  }
};

// --- the layer search -------------------------------------------------------------------------

// Two instrument zones holding the key make two layers, each with its own
// generators only: the list goes back, before each zone, to what the
// preset's zones and the instrument's global zone gave.
TEST_F(Emu8000Rules, OverlappingZonesEachPlayWithTheirOwnGeneratorsOverTheGlobalZones) {
  std::vector<Zone> instrument = {
      {{16, 100}},                                    // global: reverb for both
      zone({{43, 0x7F00}, {17, 10}}, 0),              // looped, pan 10
      {{43, 0x7F00}, {58, 60}, {55, 7200}, {53, 1}},  // one-shot, its pan the preset's
  };
  tools::Sf1Bank b = bank_of(instrument, {{15, 50}, {17, 100}});
  b.presets[0].zones.insert(b.presets[0].zones.begin(), Zone{{93, 0}, {52, 0}});  // a global zone first
  load(b);
  choose(0);
  std::vector<int> v = play(0, 60);
  ASSERT_EQ(v.size(), 2u);
  uint32_t b_end = sample_entry(1, 1, 1);
  for (int n : v) {
    SCOPED_TRACE(n);
    bool looped = (reg(PSST | n) & 0xFFFFFF) == sample_entry(1, 0, 2);
    int pan = int(reg(PSST | n) >> 24);
    EXPECT_EQ(pan, looped ? 255 - 2 * (10 + 64 - 64) : 255 - 2 * (100 + 64 - 64)) << "the zone's own pan, or the preset's";
    if (!looped) {
      EXPECT_EQ(reg(PSST | n) & 0xFFFFFF, b_end + 4);  // one-shot: past its end
      EXPECT_EQ(reg(CSL | n) & 0xFFFFFF, b_end + 8);
    }
    EXPECT_EQ((reg(PTRX | n) >> 8) & 0xFF, 36u + 100);  // the channel's 36, the global zone's 100
    EXPECT_EQ(reg(CSL | n) >> 24, 50u);                 // the preset's chorus
  }
  EXPECT_NE(reg(PSST | v[0]) & 0xFFFFFF, reg(PSST | v[1]) & 0xFFFFFF);
}

TEST_F(Emu8000Rules, AKeyPlaysFourLayersAtMost) {
  std::vector<Zone> five(5, zone({{43, 0x7F00}}));
  load(bank_of(five));
  choose(0);
  EXPECT_EQ(play(0, 60).size(), 4u);
}

// 40 pairs end the search: a zone with 39 others before its sample sounds,
// one with 40 does not.
TEST_F(Emu8000Rules, FortyGeneratorsEndTheSearch) {
  for (auto [pairs, layers] : {std::pair{35, 1u}, std::pair{36, 0u}}) {
    SCOPED_TRACE(pairs);
    Zone z = zone({});  // four before the sample
    z.insert(z.end() - 1, size_t(pairs), tools::Sf1Generator{16, 10});
    load(bank_of({z}));
    choose(0);
    EXPECT_EQ(play(0, 60).size(), layers);
    emu8000_controller(0, 123, 0);
  }
}

// A preset zone's key number takes the instrument's key ranges and the pitch.
TEST_F(Emu8000Rules, APresetsKeyNumberChoosesTheInstrumentsZoneAndThePitch) {
  std::vector<Zone> instrument = {zone({{43, 0x3B00}}, 0), zone({{43, 0x7F3C}}, 1)};  // 0-59, 60-127
  load(bank_of(instrument, {{46, 72}}));
  choose(0);
  std::vector<int> v = play(0, 40);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(reg(PSST | v[0]) & 0xFFFFFF, sample_entry(1, 1, 2));  // the upper zone's sample
  EXPECT_EQ(reg(IP | v[0]), 0xE000u);                             // key 72 (key 40 plays B555h)
}

// --- generators and register fields -------------------------------------------------------------

struct RuleField {
  uint16_t reg;
  uint32_t mask;
};
const std::vector<uint16_t> kNoteRegisters = {ENVVOL, ATKHLDV, ENVVAL, ATKHLD, DCYSUS, IP,   IFATN, LFO1VAL, LFO2VAL,
                                              PEFE,   FMMOD,   TREMFRQ, FM2FRQ2, PTRX, PSST, CSL,   CCCA,    DCYSUSV};
std::map<uint16_t, uint32_t> registers_of(int v) {
  std::map<uint16_t, uint32_t> m;
  for (uint16_t r : kNoteRegisters) m[r] = Emu8000Rules::reg(uint16_t(r | v)) & (r == CCCA ? 0xF0000000 : 0xFFFFFFFF);
  return m;
}

// A bank's generator at either end of its 16 bits moves only the fields
// it names; none reaches a neighbouring field or register.
TEST_F(Emu8000Rules, AGeneratorAtItsExtremesChangesOnlyTheFieldItNames) {
  struct Case {
    int generator;
    std::vector<RuleField> fields;
  };
  const Case cases[] = {
      {4, {{IP, 0xFFFF}}},
      {5, {{FMMOD, 0xFF00}}},
      {6, {{FM2FRQ2, 0xFF00}}},
      {7, {{PEFE, 0xFF00}}},
      {8, {{IFATN, 0xFF00}}},
      {9, {{CCCA, 0xF0000000}}},
      {10, {{FMMOD, 0x00FF}}},
      {11, {{PEFE, 0x00FF}}},
      {13, {{TREMFRQ, 0xFF00}}},
      {15, {{CSL, 0xFF000000}}},
      {16, {{PTRX, 0x0000FF00}}},
      {17, {{PSST, 0xFF000000}}},
      {21, {{LFO1VAL, 0xFFFF}}},
      {22, {{TREMFRQ, 0x00FF}}},
      {23, {{LFO2VAL, 0xFFFF}}},
      {24, {{FM2FRQ2, 0x00FF}}},
      {25, {{ENVVAL, 0xFFFF}}},
      {26, {{ATKHLD, 0x007F}}},
      {27, {{ATKHLD, 0x7F00}}},
      {28, {{DCYSUS, 0x007F}}},
      {29, {{DCYSUS, 0x7F00}}},
      {33, {{ENVVOL, 0xFFFF}}},
      {34, {{ATKHLDV, 0x007F}, {IFATN, 0xFF00}}},  // a fast attack scales the cut-off by velocity
      {35, {{ATKHLDV, 0x7F00}}},
      {36, {{DCYSUSV, 0x007F}}},
      {37, {{DCYSUSV, 0x7F00}}},
      {39, {{ATKHLDV, 0x7F00}}},
      {40, {{DCYSUSV, 0x007F}}},
      {48, {{IFATN, 0x00FF}}},
      {51, {{IP, 0xFFFF}}},
      {52, {{IP, 0xFFFF}}},
      {55, {{IP, 0xFFFF}}},
      {58, {{IP, 0xFFFF}}},
  };
  auto named = [](const Case& k, uint16_t r) {
    uint32_t m = 0;
    for (const RuleField& f : k.fields)
      if (f.reg == r) m |= f.mask;
    return m;
  };
  // The cut-off at 100 and a hold of 920 ms around them, as banks have.
  const Zone around = {{8, 50}, {35, 920}};
  load(bank_of({zone(around)}));
  choose(0);
  int v = play(0, 72)[0];
  std::map<uint16_t, uint32_t> plain = registers_of(v);
  emu8000_controller(0, 123, 0);
  for (const Case& k : cases) {
    for (int16_t extreme : {int16_t(-32768), int16_t(32767)}) {
      SCOPED_TRACE(::testing::Message() << "generator " << k.generator << " = " << extreme);
      Zone z = around;
      z.push_back({uint16_t(k.generator), extreme});
      load(bank_of({zone(z)}));
      choose(0);
      std::vector<int> keyed = play(0, 72);
      ASSERT_EQ(keyed.size(), 1u);
      for (auto [r, value] : registers_of(keyed[0]))
        EXPECT_EQ(value & ~named(k, r), plain[r] & ~named(k, r)) << "register " << std::hex << r;
      emu8000_controller(0, 123, 0);
    }
  }
}

// A non-registered parameter at either end of its 14 bits: the sounding
// voice and the next note both keep every other field.
TEST_F(Emu8000Rules, ANonRegisteredParameterAtItsExtremesChangesOnlyItsField) {
  struct Case {
    int lsb;
    std::vector<RuleField> fields;
  };
  const Case cases[] = {
      {1, {{TREMFRQ, 0x00FF}}}, {3, {{FM2FRQ2, 0x00FF}}}, {16, {{IP, 0xFFFF}}},    {17, {{FMMOD, 0xFF00}}},
      {18, {{FM2FRQ2, 0xFF00}}}, {19, {{PEFE, 0xFF00}}},  {20, {{TREMFRQ, 0xFF00}}}, {21, {{IFATN, 0xFF00}}},
      {23, {{FMMOD, 0x00FF}}},  {24, {{PEFE, 0x00FF}}},   {26, {{PTRX, 0xFF00}}},   {15, {{DCYSUSV, 0x7FFF}}},
      {0, {{LFO1VAL, 0xFFFF}}}, {10, {{ENVVOL, 0xFFFF}}}, {22, {{CCCA, 0xF0000000}}}, {27, {{PSST, 0xFF000000}}},
  };
  load(bank_of({zone({{8, 50}})}));
  choose(0);
  int v = play(0, 72)[0];
  std::map<uint16_t, uint32_t> plain = registers_of(v);
  emu8000_controller(0, 123, 0);
  for (const Case& k : cases) {
    for (int data : {0, 16383}) {
      SCOPED_TRACE(::testing::Message() << "parameter " << k.lsb << " = " << data);
      auto others = [&](int voice) {
        for (auto [r, value] : registers_of(voice)) {
          uint32_t m = 0;
          for (const RuleField& f : k.fields)
            if (f.reg == r) m |= f.mask;
          EXPECT_EQ(value & ~m, plain[r] & ~m) << "register " << std::hex << r;
        }
      };
      int sounding = play(0, 72)[0];
      nrpn(0, k.lsb, data);
      others(sounding);
      emu8000_controller(0, 123, 0);
      others(play(0, 72)[0]);
      emu8000_controller(0, 121, 0);  // the store cleared
      emu8000_controller(0, 123, 0);
    }
  }
}

// The pitch parameter moves sounding notes and new ones the same way:
// (value - 8192) cents, 4096 / 1200 pitch units each.
TEST_F(Emu8000Rules, ThePitchParameterRaisesSoundingAndNewNotesAlike) {
  load(bank_of({zone({})}));
  choose(0);
  int plain = int(reg(IP | play(0, 60)[0]));
  emu8000_controller(0, 123, 0);
  for (auto [cents, units] : {std::pair{1200, 4096}, std::pair{-600, -2048}, std::pair{100, 341}}) {
    SCOPED_TRACE(cents);
    int sounding = play(0, 60)[0];
    nrpn(0, 16, 8192 + cents);
    EXPECT_EQ(int(reg(IP | sounding)), plain + units);
    EXPECT_EQ(int(reg(IP | play(0, 64)[0])), plain + units + 4 * 4096 / 12);
    emu8000_controller(0, 121, 0);
    emu8000_controller(0, 123, 0);
  }
}

// --- the note-on's terms ----------------------------------------------------------------------------

// The attenuation byte: velocity, volume and level steps (the level's
// (127 - level) x 3 >> 3 at note-on, x 25 / 80 when a controller refreshes
// it), then the expression's share of what is left.
TEST_F(Emu8000Rules, TheAttenuationComesFromVelocityVolumeLevelAndExpression) {
  struct Case {
    int level, expression;  // before the note (expression 127 unless given)
    int controller, value;  // a controller after it, 0 none
    uint8_t attenuation;
  };
  const Case cases[] = {
      {127, 127, 0, 0, 26},   {127, 64, 0, 0, 56},  {127, 0, 0, 0, 255},   {0, 127, 0, 0, 152},
      {100, 127, 0, 0, 53},   {100, 127, 7, 100, 48},  // refreshed: 27 x 25 / 80 steps
      {127, 127, 7, 50, 58},  {127, 127, 7, 10, 255}, {127, 127, 11, 30, 94},
      {127, 30, 121, 0, 26},  // reset all controllers: expression 127
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "level " << k.level << " expression " << k.expression << " controller "
                                    << k.controller << " " << k.value);
    load(bank_of({zone({{48, int16_t(k.level)}})}));
    choose(0);
    emu8000_controller(100, 7, 0);
    emu8000_controller(k.expression, 11, 0);
    int v = play(0, 60)[0];
    if (k.controller) emu8000_controller(k.value, k.controller, 0);
    EXPECT_EQ(reg(IFATN | v) & 0xFF, k.attenuation);
    emu8000_controller(0, 123, 0);
  }
}

// With a fast attack the cut-off follows the velocity, never below 70.
TEST_F(Emu8000Rules, AFastAttacksCutOffFollowsTheVelocityFrom70) {
  struct Case {
    int attack, velocity;
    uint8_t cutoff;
  };
  // Cut-off 100 is 200 on the chip; (200 x max(velocity, 70) + 64) / 127.
  for (const Case& k : {Case{100, 30, 110}, Case{100, 70, 110}, Case{100, 100, 157}, Case{100, 127, 200},
                        Case{0, 30, 200}}) {
    SCOPED_TRACE(::testing::Message() << "attack " << k.attack << " velocity " << k.velocity);
    load(bank_of({zone({{8, 100}, {34, int16_t(k.attack)}})}));
    choose(0);
    EXPECT_EQ(reg(IFATN | play(0, 60, k.velocity)[0]) >> 8, k.cutoff);
    emu8000_controller(0, 123, 0);
  }
}

// The decay shortens by key from key 60 on (outside the drums); the hold is
// 127 less its time in 92 ms steps.
TEST_F(Emu8000Rules, TheVolumeEnvelopesHoldAndDecayByKeyFrom60) {
  struct Case {
    int hold, key;
    uint8_t hold_byte, decay_rate;
  };
  // Decay 1000 ms, 10 ms less a key: 880 at 72, 1120 at 48.
  for (const Case& k : {Case{0, 60, 127, 39}, Case{92, 72, 126, 43}, Case{910, 60, 118, 39}, Case{920, 48, 117, 37}, Case{11684, 60, 0, 39},
                        Case{20000, 60, 0, 39}}) {
    SCOPED_TRACE(::testing::Message() << "hold " << k.hold << " key " << k.key);
    load(bank_of({zone({{35, int16_t(k.hold)}, {36, 1000}, {40, 10}})}));
    choose(0);
    int v = play(0, k.key)[0];
    EXPECT_EQ(reg(ATKHLDV | v) >> 8, k.hold_byte);
    EXPECT_EQ(reg(DCYSUSV | v) & 0x7F, k.decay_rate);
    emu8000_controller(0, 123, 0);
  }
}

TEST_F(Emu8000Rules, ScaleTuningOneHalvesTheCents) {
  for (auto [halved, pitch] : {std::pair{0, 0xF000u}, std::pair{1, 0xE800u}}) {
    load(bank_of({zone({{56, int16_t(halved)}})}));
    choose(0);
    EXPECT_EQ(reg(IP | play(0, 84)[0]), pitch) << halved;  // 1200 cents above key 72's E000h, or 600
    emu8000_controller(0, 123, 0);
  }
}

// On the drum channel an instant attack (127) starts the envelopes at once (B7FFh).
TEST_F(Emu8000Rules, OnTheDrumChannelAnInstantAttackStartsTheEnvelopesAtOnce) {
  tools::Sf1Bank b = bank_of({zone({{26, 0}, {34, 0}})});
  b.presets[0].bank = 127;  // 128 in slot 1: a drum kit
  load(b);
  ASSERT_EQ(emu8000_program_change(0, 9), 0);
  int drum = play(9, 60)[0];
  EXPECT_EQ(reg(ENVVAL | drum), 0xB7FFu);
  EXPECT_EQ(reg(ENVVOL | drum), 0xB7FFu);
  choose(0, 128);
  int melodic = play(0, 60)[0];
  EXPECT_EQ(reg(ENVVAL | melodic), 0x8000u);
  EXPECT_EQ(reg(ENVVOL | melodic), 0x8000u);
}

TEST_F(Emu8000Rules, TheReverbSendStartsAt36AndTheWheelRefreshesTheModulation) {
  load(bank_of({zone({{5, 20}})}));
  choose(0);
  int v = play(0, 60)[0];
  EXPECT_EQ((reg(PTRX | v) >> 8) & 0xFF, 36u + 28);  // the layer's default send is 28
  for (auto [wheel, depth] : {std::pair{127, 24u}, std::pair{60, 22u}, std::pair{0, 20u}}) {
    emu8000_controller(wheel, 1, 0);
    EXPECT_EQ(reg(FMMOD | v) >> 8, depth) << wheel;  // value / 30 and the layer's 20
  }
}

// A looped sample with 20 or more words past its loop plays them at its
// release: the loop becomes end + 4 to end + 8.
TEST_F(Emu8000Rules, AReleasePlaysOnToTheSamplesEndWhenItHasATail) {
  tools::Sf1Bank b = bank_of({zone({}, 0)});
  b.instruments.push_back({"short", {zone({}, 1)}});
  b.presets.push_back({"short", 1, 0, {{{41, 1}}}});
  load(b);
  struct Case {
    int program;
    bool tail;
  };
  for (const Case& k : {Case{0, true}, Case{1, false}}) {
    SCOPED_TRACE(k.program);
    choose(0, 1, k.program);
    int v = play(0, 60)[0];
    uint32_t end = sample_entry(1, k.program, 1), loop_start = sample_entry(1, k.program, 2);
    emu8000_note_off(0, 60, 0);
    if (k.tail) {
      EXPECT_EQ(reg(PSST | v) & 0xFFFFFF, end + 4);
      EXPECT_EQ(reg(CSL | v) & 0xFFFFFF, end + 8);
    } else {
      EXPECT_EQ(reg(PSST | v) & 0xFFFFFF, loop_start);
    }
  }
}

TEST_F(Emu8000Rules, AllNotesOffWithThePedalDownHoldsTheNotesUntilItIsUp) {
  load(bank_of({zone({})}));
  choose(0);
  int v = play(0, 60)[0];
  emu8000_controller(127, 64, 0);
  emu8000_controller(0, 123, 0);
  EXPECT_EQ(emu8000_voices[v].state, 0x00FF);
  EXPECT_EQ(reg(DCYSUSV | v) & 0x8000, 0u);
  emu8000_controller(0, 64, 0);
  EXPECT_EQ(emu8000_voices[v].state, EMU_VOICE_FREE);
  EXPECT_EQ(reg(DCYSUSV | v) & 0x8000, 0x8000u);
}

TEST_F(Emu8000Rules, TheFmPassThroughsWordGoesToVoice30) {
  EXPECT_EQ(reg(PTRX | 30) >> 16, 0x4828u);
}

// --- sound memory --------------------------------------------------------------------------------

TEST_F(Emu8000Rules, TheRegionPlanMustFitTheRam) {
  uint32_t words = emu8000_memory_words;
  ASSERT_GT(words, 0u);
  const uint32_t fits[2] = {0, 2 * words}, over[2] = {0, 2 * words + 2};
  EXPECT_EQ(emu8000_define_bank_sizes(2, fits), 0);
  EXPECT_EQ(emu8000_bank_base(1), kRam + words);
  EXPECT_EQ(emu8000_define_bank_sizes(2, over), 2);
  EXPECT_EQ(emu8000_bank_base(1), kRam + words);  // the plan stays as it was
}

TEST_F(Emu8000Rules, AnIromChunkIsEmptyOrNamesOurRom) {
  struct Case {
    const char* name;
    bool empty;
    int code;
  };
  for (const Case& k : {Case{"", true, 0}, Case{"GM", false, 2}, Case{"G", false, 2}, Case{"XROM", false, 4},
                        Case{"GMR1", false, 0}}) {
    SCOPED_TRACE(k.name);
    tools::Sf1Bank b = bank_of({zone({})});
    b.rom_name = k.name;
    b.empty_rom_chunk = k.empty;
    Emu8000BankLoad load = request_for(tools::sf1_file(b));
    plan(0x10000);
    EXPECT_EQ(emu8000_bank_load_request(&load), k.code);
  }
}

// Samples before the first one starting at 0 are the ROM's and keep their
// addresses; the bank's own follow in its region.
TEST_F(Emu8000Rules, ABanksRomSamplesStayInTheRom) {
  tools::Sf1Bank b = bank_of({zone({{43, 0x3B00}}, 0), zone({{43, 0x7F3C}}, 2)});
  tools::Sf1Sample rom;
  rom.name = "rom";
  rom.rom = true;
  uint32_t rom_sample = pc::peek32(pc::peek32(emu8000_rom_set() + 4 * SAMPLES) + 16 * 6);
  rom.rom_start = rom_sample;
  rom.rom_end = rom_sample + 200;
  rom.rom_loop_start = rom_sample + 100;
  rom.rom_loop_end = rom_sample + 199;
  b.samples.insert(b.samples.begin(), rom);
  b.rom_name = "GMR1";
  load(b);
  EXPECT_EQ(sample_entry(1, 0, 0), rom_sample);
  EXPECT_EQ(sample_entry(1, 0, 2), rom_sample + 100);
  EXPECT_EQ(sample_entry(1, 1, 0), emu8000_bank_base(0) + 50);
  choose(0);
  EXPECT_EQ(reg(PSST | play(0, 40)[0]) & 0xFFFFFF, rom_sample + 100);  // the ROM's loop
  EXPECT_GE(reg(PSST | play(0, 70)[0]) & 0xFFFFFF, kRam);
}

TEST_F(Emu8000Rules, TheSlotIsEmptyFromTheFirstBlockOfADownloadOn) {
  load(bank_of({zone({})}));
  Emu8000BankLoad load = request_for(tools::sf1_file(bank_of({zone({})})));
  ASSERT_EQ(emu8000_bank_load_request(&load), 0);
  ASSERT_NE(emu8000_bank_slots[1], 0u);
  EXPECT_EQ(emu8000_bank_stream(&load, load.header), 0);
  EXPECT_EQ(emu8000_bank_slots[1], 0u);
}

// A slot owns the words from its region's start up to (not including) the next's.
TEST_F(Emu8000Rules, ReleasingASlotStopsTheVoicesInItsRegionUpToItsEnd) {
  load(bank_of({zone({})}));
  uint32_t from = emu8000_bank_base(0), to = emu8000_bank_base(1);
  const int inside = 3, at_end = 4, before = 5;
  const std::pair<int, uint32_t> placed[] = {{inside, to - 1}, {at_end, to}, {before, from - 1}};
  // Standing still (no pitch from the next block on, no loop) at those addresses.
  for (auto [v, address] : placed) {
    emu8000_voices[v].state = uint16_t(1 << 8 | 60);
    emu8000_write(uint16_t(DCYSUSV | v), 0x0080);
    for (uint16_t r : {CPF, PTRX, PSST, CSL}) emu8000_write32(uint16_t(r | v), 0);
    emu8000_write(uint16_t(IP | v), 0);
  }
  run_for(0.01);
  for (auto [v, address] : placed) {
    emu8000_write32(uint16_t(CCCA | v), address);
    ASSERT_EQ(emu8000_read32(uint16_t(CCCA | v)) & 0xFFFFFF, address) << v;
  }
  emu8000_release_bank(1);
  EXPECT_EQ(emu8000_voices[inside].state, EMU_VOICE_FREE);
  EXPECT_NE(emu8000_voices[at_end].state, EMU_VOICE_FREE);
  EXPECT_NE(emu8000_voices[before].state, EMU_VOICE_FREE);
}

TEST_F(Emu8000Rules, AnEffectNoteIsStoppedOnlyInItsBankAndProgram) {
  load(bank_of({zone({})}));
  choose(2, 1, 0);
  int ours = play(2, 60)[0];
  choose(2, 0, 0);  // the ROM's piano, on the same channel and key
  int rom = play(2, 60)[0];
  emu8000_sample_stop(2, 60, 1, 0);
  EXPECT_EQ(emu8000_voices[ours].state, EMU_VOICE_FREE);
  EXPECT_EQ(emu8000_voices[rom].state, 2 << 8 | 60);
}

TEST_F(Emu8000Rules, TheDecayConversionScalesItsTimeBeforeTheTable) {
  for (int g : {28, 30, 38}) {
    SCOPED_TRACE(g);
    EXPECT_EQ(emu8000_convert(4, 100, g), 61);  // 400 ms
    EXPECT_EQ(emu8000_convert(1, 400, g), 61);
    EXPECT_EQ(emu8000_convert(1, 100, g), 93);
    EXPECT_EQ(emu8000_convert(1, 1500, g), 31);
  }
}

TEST_F(Emu8000Rules, ASixteenBitSampleCountsTwiceTheBlocks) {
  const uint32_t sizes[2] = {0, 0x40000};
  ASSERT_EQ(emu8000_define_bank_sizes(2, sizes), 0);
  for (auto [bits, length, blocks] : {std::tuple{8, 8192u, 1}, std::tuple{8, 8193u, 2}, std::tuple{16, 8192u, 2},
                                      std::tuple{16, 20000u, 6}}) {
    SCOPED_TRACE(::testing::Message() << bits << " bits, " << length);
    Emu8000SampleLoad load{};
    load.kind = EMU_SAMPLE_PLAIN;
    load.slot = 1;
    load.length = length;
    load.bits = uint16_t(bits);
    load.channels = 1;
    ASSERT_EQ(emu8000_sample_request(&load), 0);
    EXPECT_EQ(load.blocks, blocks);
  }
}

}  // namespace
}  // namespace sounddrv::testing
