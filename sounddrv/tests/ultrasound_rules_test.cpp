// The UltraSound back end's numbers and orders, each held by what the GF1
// model shows: the heap's split, the latches, the loop fractions, where a
// note's pitch and volume come from (scaled keys, overlapping waves, bends,
// vibrato, the master level, the volume curve), the release and all-notes-off
// ramps, the pedal, where patches and the map are looked for, the critical
// section's deferred interrupt, the close's ramp down, a stream's volume
// floor, ended effects given back, 16-bit DMA addresses and 768 KB boards;
// and drum envelopes struck together all ending, with the output back at 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "sounddrv/cards/ultrasound.h"
#include "sounddrv/digital_engine.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/tests/ultrasound_fixture.h"
#include "tools/formats/gf1_patch_writer.h"

namespace sounddrv::testing {
namespace {

constexpr uint16_t BASE = 0x240;

// A voice's register written through the board's ports, as a program would.
void set_reg8(int voice, uint8_t reg, uint8_t value) {
  pc::outp(BASE + 0x102, uint8_t(voice));
  pc::outp(BASE + 0x103, reg);
  pc::outp(BASE + 0x105, value);
}
void set_reg16(int voice, uint8_t reg, uint16_t value) {
  pc::outp(BASE + 0x102, uint8_t(voice));
  pc::outp(BASE + 0x103, reg);
  pc::outpw(BASE + 0x104, value);
}

// A voice's address registers (high, low pair) as an address.
uint32_t address_of(uint16_t high, uint16_t low) { return uint32_t(high & 0x1FFF) << 7 | low >> 9; }

// The test wave with its own root, range and modes.
tools::Gf1Wave wave(uint32_t root, uint32_t low = 8176, uint32_t high = 12543853) {
  tools::Gf1Wave w = test_patch().layers[0][0];
  w.root = root;
  w.low = low;
  w.high = high;
  return w;
}

// --- numbers of the board and the patches ------------------------------------------------------

TEST_F(UltraSound, AFreeBlockIsSplitOnlyWhenMoreThan63BytesWouldBeLeft) {
  ASSERT_EQ(gus_board_open({0x240, 1, 1, 11, 7}), GUS_OK);
  // A free block of 1056 bytes between two used ones.
  uint32_t a = gus_dram_alloc(1024), b = gus_dram_alloc(40);
  ASSERT_NE(b, 0u);
  gus_dram_free(a);
  struct Case {
    uint32_t bytes, taken;  // asked, and what the free total loses
  };
  // 992 bytes take 1024 with the header: 32 left, kept in the block; 960
  // take 992: 64 left, split off as a free block of its own.
  for (const Case& k : {Case{992, 1056}, Case{960, 992}}) {
    SCOPED_TRACE(k.bytes);
    uint32_t before = gus_dram_free_total();
    uint32_t got = gus_dram_alloc(k.bytes);
    EXPECT_EQ(got, a);
    EXPECT_EQ(before - gus_dram_free_total(), k.taken);
    gus_dram_free(got);
  }
  gus_board_close();
}

TEST_F(UltraSound, TheLatchesNameBothIrqsAndBothChannelsOrOneForBoth) {
  struct Case {
    uint8_t play, record, gf1, midi;
  };
  for (const Case& k : {Case{1, 3, 11, 7}, Case{3, 1, 7, 11}, Case{5, 5, 5, 5}, Case{6, 7, 12, 15}, Case{7, 6, 15, 3}}) {
    SCOPED_TRACE(::testing::Message() << int(k.play) << "/" << int(k.record) << " " << int(k.gf1) << "/" << int(k.midi));
    ASSERT_EQ(gus_board_open({0x240, k.play, k.record, k.gf1, k.midi}), GUS_OK);
    EXPECT_EQ(chip().irq_line(), k.gf1);
    EXPECT_EQ(chip().midi_irq_line(), k.midi);
    EXPECT_EQ(chip().dma_channel(), k.play);
    EXPECT_EQ(chip().record_dma_channel(), k.record);
    gus_board_close();
  }
}

TEST_F(UltraSound, ALoopsFractionsGoToItsStartAndEndRegisters) {
  tools::Gf1Patch p = test_patch();
  p.layers[0][0].fractions = 0x53;  // loop start 3/16, loop end 5/16
  install_single("testpat", p);
  open("-c-m110");
  note_on(0, 60);
  int v = voices_of(0, 60)[0];
  EXPECT_EQ((reg(v, 0x03) >> 5) & 15, 3);
  EXPECT_EQ((reg(v, 0x05) >> 5) & 15, 5);
}

// Patches are looked for in the directory of option d, then the working
// directory, then ULTRADIR's MIDI directory; the map (named by option n) in
// the working directory, then option d's, then ULTRADIR's.
TEST_F(UltraSound, PatchesAndTheMapAreLookedForInTheirOrder) {
  struct Place {
    const char* dir;  // on C:
    uint32_t root;
  };
  const Place d{"/PATCHES", 200000}, cwd{"", 300000}, ultradir{"/ULTRASND/MIDI", 400000};
  auto put_in = [&](const Place& at, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(c + at.dir);
    put_file(c + at.dir + "/" + name, std::string(bytes.begin(), bytes.end()));
  };
  auto map_to = [](const std::string& patch) {
    std::string ini;
    for (int prog = 0; prog < 128; ++prog) ini += std::to_string(prog) + ", 0, 0, 0, 0, " + patch + "\r\n";
    return std::vector<uint8_t>(ini.begin(), ini.end());
  };
  struct Case {
    std::vector<Place> patches, maps;
    uint32_t root;       // of the patch that plays
    const char* patch;   // named by the map that was read
  };
  const Case cases[] = {
      {{d, cwd, ultradir}, {cwd, d, ultradir}, 200000, "CWD"},
      {{cwd, ultradir}, {d, ultradir}, 300000, "D"},
      {{ultradir}, {ultradir}, 400000, "ULTRADIR"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.patch);
    std::filesystem::remove_all(c);
    std::filesystem::create_directories(c);
    for (const Place& at : k.patches) {
      tools::Gf1Patch p;
      p.layers.push_back({wave(at.root)});
      for (const char* name : {"CWD.PAT", "D.PAT", "ULTRADIR.PAT"}) put_in(at, name, tools::gf1_patch_bytes(p));
    }
    for (const Place& at : k.maps)
      put_in(at, "VANTLE.INI", map_to(at.root == d.root ? "D" : at.root == cwd.root ? "CWD" : "ULTRADIR"));
    configure_library("-m110");
    ASSERT_EQ(gus_midi_open("-m110-dC:\\PATCHES-nVANTLE.INI", sound_config.ultrasnd, sound_config.ultradir), 1);
    EXPECT_STREQ(gus_patch_name(gus_patch_map[0]), k.patch);
    ASSERT_EQ(gus_load_program_patch(0), GUS_OK);
    note_on(0, 60);
    std::vector<int> v = voices_of(0, 60);
    ASSERT_EQ(v.size(), 1u);
    uint32_t step = ((261625u * 512 + k.root / 2) / k.root * 512 + 597 / 2) / 597;
    EXPECT_EQ(reg(v[0], 0x01), 2 * step);
    gus_midi_close();
  }
}

TEST_F(UltraSound, TheVolumeCurveRisesFrom129AndIsFullFromEntry122) {
  const std::pair<int, int> points[] = {{0, 0},     {1, 129},   {2, 145},   {3, 155},  {100, 244},
                                        {120, 254}, {121, 254}, {122, 255}, {127, 255}};
  for (auto [i, v] : points) EXPECT_EQ(gus_volume_curve(i), v) << i;
  for (int i = 1; i < 128; ++i) EXPECT_GE(gus_volume_curve(i), gus_volume_curve(i - 1)) << i;
}

// --- a note's pitch ---------------------------------------------------------------------------------

// A wave whose scale factor is not 1024 plays the frequency of its scaled key,
// between table entries; from entry 95 on in 32nds, so that the product fits
// 32 bits; below entry 0 entry 0, from 127 on entry 127.
TEST_F(UltraSound, AScaledKeyTakesItsFrequencyBetweenTheTablesEntries) {
  struct Case {
    uint16_t scale_factor;
    int key;
    uint16_t frequency;  // register 01h
    uint32_t root = 262500;
  };
  const Case cases[] = {
      {1025, 95, 34768, 50000},  // entry 95 and a fifth: the first in 32nds, on a low root that shows them
      {1100, 102, 11858},  // entry 106, in 32nds
      {512, 100, 2778},    // entry 80
      {0, 30, 874},        // the scale frequency's own, whatever the key
      {3000, 120, 41966},  // past the table: entry 127
      {3000, 0, 28},       // below it: entry 0
      {1536, 83, 6424},    // entry 94 and a half
      {1536, 85, 7640},    // entry 97 and a half, in 32nds
      {2048, 80, 8822},    // entry 100
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.scale_factor << " key " << k.key);
    tools::Gf1Patch p;
    tools::Gf1Wave w = wave(k.root, 0, 20000000);
    w.scale_frequency = 60;
    w.scale_factor = k.scale_factor;
    p.layers.push_back({w});
    install_single("testpat", p);
    open("-c-m110");
    note_on(0, k.key);
    std::vector<int> v = voices_of(0, k.key);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(reg(v[0], 0x01), k.frequency);
    TearDown();
    SetUp();
  }
}

// Where the waves' ranges overlap, the later wave plays.
TEST_F(UltraSound, WhereWaveRangesOverlapTheLaterWavePlays) {
  tools::Gf1Patch p;
  p.layers.push_back({wave(200000, 82406, 329627), wave(300000, 261625, 523251), wave(400000, 466163, 2637020)});
  install_single("testpat", p);
  open("-c-m110");
  struct Case {
    int key, wave;
    uint16_t frequency;
  };
  for (const Case& k : {Case{50, 0, 644}, Case{62, 1, 860}, Case{66, 1, 1082}, Case{71, 2, 1084}, Case{90, 2, 3248}}) {
    SCOPED_TRACE(k.key);
    note_on(0, k.key);
    std::vector<int> v = voices_of(0, k.key);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(reg(v[0], 0x01), k.frequency) << "wave " << k.wave;
    note_off(0, k.key);
  }
}

// b = range x (value - 8192); a downward bend divides by the factor of its
// semitones.
TEST_F(UltraSound, ABendMultipliesTheStepUpwardAndDividesItDownward) {
  install_single("testpat", test_patch());
  open("-c-m110");
  note_on(0, 60);
  int v = voices_of(0, 60)[0];
  struct Case {
    int value;
    uint16_t frequency;
  };
  for (const Case& k : {Case{0, 778}, Case{4096, 824}, Case{8192, 874}, Case{12288, 926}, Case{16383, 978}}) {
    SCOPED_TRACE(k.value);
    gus_midi_message(0xE0, uint8_t(k.value & 127), uint8_t(k.value >> 7));
    EXPECT_EQ(reg(v, 0x01), k.frequency);
  }
}

// The modulation wheel's depth is value x 30 / 128 + 2 at rate 200; a wave's
// own vibrato takes 45289 / ((rate x 2334 + 5000) / 100 x 4) ticks a quarter.
TEST_F(UltraSound, TheVibratosDepthAndPeriodFollowTheWheelAndTheWave) {
  struct Case {
    int wheel;            // controller 1, or 0 for the wave's own vibrato
    uint8_t wave_rate;    // with depth 60
    int quarter;          // ticks
    uint16_t high, low;   // register 01h at the swing's ends
  };
  const Case cases[] = {
      {1, 0, 2, 876, 872},        // depth 2
      {64, 0, 2, 894, 854},       // depth 17
      {127, 0, 2, 912, 836},      // depth 31
      {0, 40, 12, 952, 796},      // the wave's: depth 60, rate 40
      {0, 0, 226, 952, 796},      // rate 0
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "wheel " << k.wheel << " rate " << int(k.wave_rate));
    tools::Gf1Patch p = test_patch();
    if (!k.wheel) {
      p.layers[0][0].vibrato_depth = 60;
      p.layers[0][0].vibrato_rate = k.wave_rate;
    }
    install_single("testpat", p);
    open("-c-m110");
    pc::cli();  // only the ticks below move the vibrato
    note_on(0, 60);
    int v = voices_of(0, 60)[0];
    if (k.wheel) cc(0, 1, k.wheel);
    std::vector<uint16_t> seen;
    for (int t = 0; t < 8 * k.quarter; ++t) {
      gus_lfo_tick_now();
      seen.push_back(reg(v, 0x01));
    }
    auto high = std::max_element(seen.begin(), seen.end());
    EXPECT_EQ(*high, k.high);
    EXPECT_EQ(*std::min_element(seen.begin(), seen.end()), k.low);
    // The top comes first at the start of the second quarter.
    EXPECT_EQ(high - seen.begin(), k.quarter);
    pc::sti();
    TearDown();
    SetUp();
  }
}

// --- a note's volume ------------------------------------------------------------------------------

TEST_F(UltraSound, TheMasterLevelIsHeldWithin1To127) {
  install_single("testpat", test_patch());
  open("-c-m110");
  struct Case {
    int level;
    uint16_t attack_to;  // ramp end of the note's attack
  };
  // curve[127] x (master + 64) x curve[100] / 48705, then offset 240 of 255.
  for (const Case& k : {Case{127, 229}, Case{128, 229}, Case{200, 229}, Case{1, 78}, Case{0, 78}, Case{-5, 78}}) {
    SCOPED_TRACE(k.level);
    gus_master_volume(k.level);
    note_on(0, 60, 127);
    std::vector<int> v = voices_of(0, 60);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(reg(v[0], 0x08), k.attack_to);
    cc(0, 123, 0);
    run_for(0.05);
  }
}

// --- releases and their ramps ---------------------------------------------------------------------

TEST_F(UltraSound, AClampedReleaseRampsToTheFloorAtTheLastPointsRate) {
  tools::Gf1Patch p = test_patch(1, tools::GF1_LOOP | tools::GF1_SUSTAIN | tools::GF1_ENVELOPE | tools::GF1_CLAMPED);
  const uint8_t rates[6] = {63, 63, 63, 0x21, 0x22, 0x4A};
  std::copy(rates, rates + 6, p.layers[0][0].env_rate);
  install_single("testpat", p);
  open("-c-m110");
  note_on(0, 60);
  run_for(0.1);
  int v = voices_of(0, 60)[0];
  note_off(0, 60);
  EXPECT_EQ(reg(v, 0x06), 0x4A);
  EXPECT_EQ(reg(v, 0x07), 5);
  EXPECT_EQ(reg(v, 0x0D) & 0x40, 0x40);  // downward
}

TEST_F(UltraSound, AllNotesOffRampsEveryVoiceOfTheChannelDownAtFullRate) {
  install_single("testpat", test_patch());
  open("-c-m110");
  note_on(0, 60);
  note_on(0, 64);
  note_on(1, 67);
  run_for(0.1);
  std::vector<int> off = {voices_of(0, 60)[0], voices_of(0, 64)[0]};
  int other = voices_of(1, 67)[0];
  uint16_t other_rate = reg(other, 0x06);
  cc(0, 123, 0);
  for (int v : off) {
    EXPECT_EQ(reg(v, 0x06), 0x3F);
    EXPECT_EQ(reg(v, 0x07), 5);
    EXPECT_EQ(reg(v, 0x0D) & 0x40, 0x40);
  }
  EXPECT_EQ(reg(other, 0x06), other_rate);
  run_for(0.1);
  for (int v : off) EXPECT_FALSE(gus_voice_allocated(v));
  EXPECT_TRUE(gus_voice_allocated(other));
}

TEST_F(UltraSound, TheSustainPedalIsDownAbove63) {
  install_single("testpat", test_patch());
  open("-c-m110");
  for (auto [pedal, held] : {std::pair{63, false}, std::pair{64, true}, std::pair{0, false}, std::pair{127, true}}) {
    SCOPED_TRACE(pedal);
    cc(0, 64, pedal);
    note_on(0, 60);
    int v = voices_of(0, 60)[0];
    note_off(0, 60);
    run_for(1.0);
    EXPECT_EQ(gus_voice_allocated(v), held);
    cc(0, 64, 0);
    run_for(1.0);
    EXPECT_FALSE(gus_voice_allocated(v));
  }
}

TEST_F(UltraSound, ABackwardWaveStartsAtItsLoopEnd) {
  install_single("testpat", test_patch(1, tools::GF1_LOOP | tools::GF1_BACKWARD | tools::GF1_SUSTAIN |
                                              tools::GF1_ENVELOPE));
  open("-c-m110");
  pc::cli();
  note_on(0, 60);
  int v = voices_of(0, 60)[0];
  uint32_t at = address_of(reg(v, 0x0A), reg(v, 0x0B));
  uint32_t loop_start = address_of(reg(v, 0x02), reg(v, 0x03)), loop_end = address_of(reg(v, 0x04), reg(v, 0x05));
  pc::sti();
  EXPECT_EQ(loop_end - loop_start, 756u - 168u);
  EXPECT_LE(loop_end - at, 2u);  // a frame or two played, backwards
  EXPECT_EQ(reg(v, 0x00) & 0x40, 0x40);
}

// At the close every voice is ramped down to the floor before it stops, so
// that no voice is left sounding its last sample at its level.
TEST_F(UltraSound, TheBoardsCloseRampsEverySoundingVoiceDownBeforeItStops) {
  ASSERT_EQ(gus_board_open({0x240, 1, 1, 11, 7}), GUS_OK);
  // Two voices sounding at their levels, looping over memory.
  for (int v : {3, 17}) {
    set_reg16(v, 0x04, 0x0100);
    set_reg16(v, 0x01, 0x0400);
    set_reg16(v, 0x09, uint16_t(v == 3 ? 0xE000 : 0x4000));
    set_reg8(v, 0x0D, 3);
    set_reg8(v, 0x00, 0x08);
  }
  run_for(0.01);
  gus_board_close();
  for (int v : {3, 17}) {
    EXPECT_LE(reg(v, 0x09) >> 8, 5) << v;
    EXPECT_EQ(reg(v, 0x00) & 3, 3) << v;
  }
}

// --- the critical section, streams and downloads ---------------------------------------------------

int g_ramp_reports = 0;
int count_ramp(int voice) {
  if (voice != 20) return 0;
  ++g_ramp_reports;
  return 1;
}

// An interrupt that comes inside the critical section waits for its leaving.
TEST_F(UltraSound, AnInterruptInsideTheCriticalSectionIsServedWhenItIsLeft) {
  install_single("testpat", test_patch());
  open("-c-m110");
  g_ramp_reports = 0;
  ASSERT_EQ(gus_install_routine(GUS_RAMP_SLOT, count_ramp), GUS_OK);
  gus_enter();
  set_reg16(20, 0x09, 0x0500);
  set_reg8(20, 0x07, 5);
  set_reg8(20, 0x08, 0x30);
  set_reg8(20, 0x06, 63);
  set_reg8(20, 0x0D, 0x20);
  set_reg8(20, 0x0D, 0x20);
  run_for(0.01);
  EXPECT_EQ(g_ramp_reports, 0);
  gus_leave();
  EXPECT_EQ(g_ramp_reports, 1);
}

// The target is the 12-bit volume's top 8 bits, from 050h to FB0h.
TEST_F(UltraSound, AStreamsVolumeStaysWithin050hAndFB0h) {
  install_single("testpat", test_patch());
  open("-c-m110");
  struct Case {
    int volume;
    uint8_t ramp_start;  // the ramp down from the top
  };
  for (const Case& k : {Case{0, 5}, Case{0x40, 5}, Case{0x5F, 5}, Case{0x60, 6}, Case{0x800, 0x80}, Case{0xFB5, 0xFB},
                        Case{0xFC0, 0xFB}, Case{0xFFF, 0xFB}}) {
    SCOPED_TRACE(k.volume);
    set_reg8(20, 0x0D, 3);
    set_reg16(20, 0x09, 0xFF00);
    gus_stream_volume(20, k.volume);
    EXPECT_EQ(reg(20, 0x07), k.ramp_start);
    EXPECT_EQ(reg(20, 0x0D) & 0x40, 0x40);
  }
}

TEST_F(UltraSound, AnEffectsSlotIsGivenBackWhenTheNextEffectStartsAfterItsStreamEnded) {
  install_single("testpat", test_patch());
  open("-c-m110");
  std::vector<int16_t> s = distinct_samples(1000, 0x2222);
  uint32_t sample = sample_of(bytes_of(s));
  uint16_t first = gus_effect_play(sample, uint32_t(s.size() * 2), 127, 64, 1, 16, 0, 0);
  ASSERT_NE(first, NO_VOICE);
  int slot = first >> 8;
  run_for(0.3);
  EXPECT_LT(gus_slot_voice(slot), 0);  // its stream has ended
  EXPECT_EQ(voice_state[slot], VOICE_GUS_PLAYING);
  uint16_t second = gus_effect_play(sample, uint32_t(s.size() * 2), 127, 64, 1, 16, 1, 0);
  ASSERT_NE(second, NO_VOICE);
  EXPECT_EQ(second >> 8, slot);  // the first slot, given back
  gus_slot_stop(second >> 8);
  free_samples();
}

class UltraSoundOnDma5 : public UltraSound {
 protected:
  std::string sound() const override { return "gus:240:11:5:1024"; }
};

// A 16-bit channel moves words: the DMA start register holds the address in
// the 16-bit voices' form, and the bytes land where they were sent.
TEST_F(UltraSoundOnDma5, ADownloadOnASixteenBitChannelLandsWhereItWasSent) {
  ASSERT_EQ(gus_board_open({0x240, 5, 5, 11, 7}), GUS_OK);
  EXPECT_EQ(chip().dma_channel(), 5);
  uint16_t selector = 0;
  uint32_t host = lowmem_alloc(4096, &selector);
  ASSERT_NE(host, 0u);
  for (uint32_t i = 0; i < 4096; ++i) pc::poke8(host + i, uint8_t(i * 7 + 3));
  for (uint32_t dram : {0x00040u, 0x30020u, 0x5F000u, 0xC4000u}) {
    SCOPED_TRACE(dram);
    gus_enter();
    ASSERT_EQ(gus_download(host, 4096, dram, 0, 1), GUS_OK);
    EXPECT_EQ(gus_dma_wait(), GUS_OK);
    gus_leave();
    for (uint32_t i = 0; i < 4096; ++i) ASSERT_EQ(chip().dram(dram + i), uint8_t(i * 7 + 3)) << i;
  }
  lowmem_free(selector);
  gus_board_close();
}

class UltraSound768 : public UltraSound {
 protected:
  std::string sound() const override { return "gus:240:11:1:768"; }
};

// Three banks: column 2 of the map, and every bank's memory in the heap.
TEST_F(UltraSound768, ABoardOf768KbHasThreeBanksAndUsesColumnTwo) {
  install_sample_set();
  open();
  EXPECT_EQ(gus_board.banks, 0x07);
  EXPECT_EQ(gus_column, 2);
  EXPECT_EQ(chip().dram_size(), 768u << 10);
  for (int p = 0; p < gus_patch_count; ++p) EXPECT_TRUE(gus_patch_flags(p) & GUS_PATCH_LOADED) << gus_patch_name(p);
}

// --- drums struck together --------------------------------------------------------------------------

// Drum envelopes (three points at one level, then short falls) walk point to
// point on ramp interrupts that come close together; every voice must reach
// its end and be given back, and the board's output come back to 0.
TEST_F(UltraSound, DrumsStruckTogetherAllEndAndTheOutputComesBackToZero) {
  install_sample_set();
  open();
  chip().tap().on = true;
  for (int round = 0; round < 3; ++round) {
    for (int key : {35, 36, 38, 39, 42, 45, 46, 49}) note_on(9, key, 120);
    run_for(0.05);
    for (int key : {35, 36, 38, 39, 42, 45, 46, 49}) note_off(9, key);
    run_for(0.4);
  }
  run_for(3.0);
  for (int v = 0; v < 24; ++v) EXPECT_FALSE(gus_voice_allocated(v)) << v;
  for (int v = 0; v < 24; ++v)
    if (reg(v, 9) >> 8 > 5 || !(reg(v, 0) & 1))
      ADD_FAILURE() << "voice " << v << " vc " << std::hex << reg(v, 0) << " vol " << reg(v, 9) << " volc " << reg(v, 0x0D)
                    << " pan " << reg(v, 0x0C);
  const auto& frames = chip().tap().frames;
  ASSERT_GT(frames.size(), 25725u);
  int64_t sum = 0;
  int nonzero = 0;
  for (size_t i = frames.size() - 25725 / 2; i < frames.size(); ++i) {
    sum += frames[i].left + frames[i].right;
    nonzero += frames[i].left != 0 || frames[i].right != 0;
  }
  EXPECT_EQ(sum, 0);
  EXPECT_EQ(nonzero, 0);
}

}  // namespace
}  // namespace sounddrv::testing
