// The UltraSound back end against the GF1 model: the board's ports, latches
// and interrupt route from ULTRASND, sample memory and its heap, the patch
// map's columns and the patch loader, voices stolen by priority, notes,
// controllers and bend, and the digital engine's effects streamed through
// the staging blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/devices/sound_devices.h"
#include "platform/kits/crt.h"
#include "sounddrv/cards/ultrasound.h"
#include "sounddrv/digital_engine.h"
#include "sounddrv/effect_list.h"
#include "sounddrv/output_levels.h"
#include "sounddrv/tests/ultrasound_fixture.h"
#include "tools/formats/gf1_patch_writer.h"
#include "tools/setup/setup_ultrasound_data.h"

namespace sounddrv::testing {
namespace {


// --- the board -------------------------------------------------------------------------------------

TEST_F(UltraSound, Ultrasnd240PutsEveryPort20hAboveIts220ValueAndIrq11TakesTheInt1fRoute) {
  const uint16_t at_220[] = {0x220, 0x226, 0x228, 0x229, 0x22A, 0x22B, 0x22F, 0x322, 0x323, 0x324, 0x325, 0x327};
  GusBoardSettings s;
  ASSERT_EQ(gus_parse_ultrasnd("240, 1,\t1,11,7", &s), 1);
  EXPECT_EQ(s.base, 0x240);
  EXPECT_EQ(s.gf1_irq, 11);
  pc::FarPtr old1f = pc::get_vector(0x1F);
  ASSERT_EQ(gus_board_open(s), GUS_OK);
  const GusBoard& b = gus_board;
  const uint16_t ports[] = {b.mix, b.irq_status, b.timer_control, b.timer_data, b.probe, b.irq_dma,
                            b.reg_control, b.voice_select, b.reg_select, b.data_low, b.data_high, b.dram_data};
  for (size_t i = 0; i < std::size(ports); ++i) EXPECT_EQ(ports[i], at_220[i] + 0x20) << i;
  EXPECT_EQ(b.reg_select, 0x343);
  EXPECT_EQ(b.reg_control, 0x24F);
  // The latches the board took: IRQ 11, DMA 1.
  EXPECT_EQ(chip().irq_line(), 11);
  EXPECT_EQ(chip().dma_channel(), 1);
  // Protected-mode 73h and 1Fh both reach the handler; real-mode 73h reaches the INT 1Fh stub.
  EXPECT_STREQ(pc::handler_name(pc::get_vector(0x73)), "gus_irq_handler");
  EXPECT_STREQ(pc::handler_name(pc::get_vector(0x1F)), "gus_irq_handler");
  pc::RealPtr stub = pc::get_real_vector(0x73);
  EXPECT_EQ(pc::peek8(uint32_t(stub.segment) * 16 + stub.offset), 0xCD);
  EXPECT_EQ(pc::peek8(uint32_t(stub.segment) * 16 + stub.offset + 1), 0x1F);
  EXPECT_EQ(pc::inp(0xA1) & 0x08, 0);  // unmasked
  EXPECT_EQ(gus_board_close(), GUS_OK);
  EXPECT_EQ(pc::get_vector(0x1F), old1f);
  EXPECT_EQ(pc::inp(0xA1) & 0x08, 0x08);
}

TEST_F(UltraSound, AnUnusableBaseIrqOrDmaChannelIsRefused) {
  EXPECT_EQ(gus_board_open({0x270, 1, 1, 11, 7}), GUS_NO_BOARD);
  EXPECT_EQ(gus_board_open({0x250, 1, 1, 11, 7}), GUS_NO_BOARD);  // nothing answers there
  EXPECT_EQ(gus_board_open({0x240, 2, 2, 11, 7}), GUS_READ_FAILED);
  EXPECT_EQ(gus_board_open({0x240, 1, 1, 9, 7}), GUS_READ_FAILED);
  GusBoardSettings s;
  EXPECT_EQ(gus_parse_ultrasnd("240,1,1,11", &s), 0);
  EXPECT_EQ(gus_parse_ultrasnd("240,0,1,11,7", &s), 0);
}

TEST_F(UltraSound, AVoiceCountOf28RunsTheGf1At24Voices) {
  install_sample_set();
  open("-m110");
  EXPECT_EQ(gus_board.voices, 24);
  EXPECT_EQ(chip().active_voices(), 24);
  EXPECT_EQ(chip().playback_rate(), 25725);
  EXPECT_EQ(gus_rate_for_voices(14), 44100);
  EXPECT_EQ(gus_rate_for_voices(32), 19293);
}

TEST_F(UltraSound, TheDramHeapIsFirstFitSplitsLargeBlocksAndMergesBothNeighbours) {
  ASSERT_EQ(gus_board_open({0x240, 1, 1, 11, 7}), GUS_OK);
  EXPECT_EQ(gus_board.banks, 0x0F);
  EXPECT_EQ(gus_dram_free_total(), 4u * 0x40000);
  uint32_t a = gus_dram_alloc(100), b = gus_dram_alloc(1000), c = gus_dram_alloc(40);
  // 100 bytes take 128 and a 32-byte header.
  EXPECT_EQ(a, 32u);
  EXPECT_EQ(b, a + 128 + 32);
  EXPECT_EQ(c, b + 1024 + 32);
  EXPECT_EQ(gus_dram_free_total(), 4u * 0x40000 - (160 + 1056 + 96));
  gus_dram_free(b);
  // First fit: a smaller block goes into b's place, the rest of which is split off.
  uint32_t d = gus_dram_alloc(500);
  EXPECT_EQ(d, b);
  // A block less than 64 bytes too large is taken whole.
  uint32_t e = gus_dram_alloc(440);
  EXPECT_EQ(e, b + 512 + 32);
  gus_dram_free(a);
  gus_dram_free(e);
  gus_dram_free(d);  // merges with a before it and e after it: one block from 0 again
  uint32_t f = gus_dram_alloc(128 + 32 + 1024);
  EXPECT_EQ(f, 32u);
  // A bank holds no more than itself; a free of nonsense is ignored.
  EXPECT_EQ(gus_dram_alloc(0x40001), 0u);
  gus_dram_free(12345);
  EXPECT_EQ(gus_dram_free_total(), 4u * 0x40000 - 1216 - 96);
}

TEST_F(UltraSound, With256KbTheDramIsOneBankAndTheMapUsesColumn0) {
  dram_kb = 256;
  TearDown();
  SetUp();
  install_sample_set();
  open();
  EXPECT_EQ(gus_board.banks, 0x01);
  EXPECT_EQ(gus_column, 0);
  // Column 0's set, loaded whole, leaves room for the eight staging blocks.
  for (int p = 0; p < gus_patch_count; ++p) EXPECT_TRUE(gus_patch_flags(p) & GUS_PATCH_LOADED) << gus_patch_name(p);
  EXPECT_EQ(gus_patch_count, 8);
  EXPECT_EQ(gus_staging_ready(), GUS_STAGING_BLOCKS);
  for (int program : {0, 33, 48, 73, 128 + 36, 128 + 38, 128 + 42, 128 + 49}) {
    int p = gus_patch_map[program];
    ASSERT_NE(p, GUS_NO_PATCH) << program;
    EXPECT_EQ(gus_patch_name(p), tools::ultrasound_patch_for(program, 0)) << program;
  }
}

TEST_F(UltraSound, With1MbTheMapUsesColumn3AndEveryPatchLoads) {
  install_sample_set();
  open();
  EXPECT_EQ(gus_column, 3);
  EXPECT_EQ(gus_patch_count, 16 + 8);
  for (int p = 0; p < gus_patch_count; ++p) EXPECT_TRUE(gus_patch_flags(p) & GUS_PATCH_LOADED) << gus_patch_name(p);
  for (int program = 0; program < 256; ++program) {
    std::string want = tools::ultrasound_patch_for(program, 3);
    int p = gus_patch_map[program];
    if (want.empty()) EXPECT_EQ(p, GUS_NO_PATCH) << program;
    else EXPECT_EQ(gus_patch_name(p), want) << program;
  }
  // Without option c each program has a record of its own, none loaded.
  gus_midi_close();
  open("-m110");
  EXPECT_EQ(gus_patch_count, 128 + 47);
  EXPECT_FALSE(gus_patch_flags(0) & GUS_PATCH_LOADED);
  EXPECT_EQ(gus_load_program_patch(73), GUS_OK);
  EXPECT_TRUE(gus_patch_flags(gus_patch_map[73]) & GUS_PATCH_LOADED);
}

TEST_F(UltraSound, APatchOfAnOlderVersionOrWithBadFieldsIsRefused) {
  struct Case {
    const char* what;
    int result;
    std::function<void(tools::Gf1Patch&)> field;   // a field written as given
    std::function<void(std::vector<uint8_t>&)> byte;  // bytes of the file changed
  };
  auto none_p = [](tools::Gf1Patch&) {};
  auto none_b = [](std::vector<uint8_t>&) {};
  const Case cases[] = {
      {"version 100", GUS_OLD_PATCH, [](tools::Gf1Patch& p) { p.version = "100"; }, none_b},
      {"not a patch", GUS_BAD_PATCH, none_p, [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
      {"no layer", GUS_BAD_PATCH, none_p, [](std::vector<uint8_t>& b) { b[151] = 0; }},
      {"five layers", GUS_BAD_PATCH, none_p, [](std::vector<uint8_t>& b) { b[151] = 5; }},
      {"more waves than the header", GUS_BAD_PATCH, none_p, [](std::vector<uint8_t>& b) { b[198] = 9; }},
      {"wave past the file", GUS_BAD_PATCH, none_p, [](std::vector<uint8_t>& b) { b[239 + 10] = 0x10; }},
      {"loop end past the wave", GUS_BAD_PATCH, [](tools::Gf1Patch& p) { p.layers[0][0].loop_end = 900; }, none_b},
      {"no sample rate", GUS_BAD_PATCH, [](tools::Gf1Patch& p) { p.layers[0][0].rate = 0; }, none_b},
      {"cut short", GUS_BAD_PATCH, none_p, [](std::vector<uint8_t>& b) { b.resize(200); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    tools::Gf1Patch p = test_patch();
    k.field(p);
    std::vector<uint8_t> bytes = tools::gf1_patch_bytes(p);
    k.byte(bytes);
    install_single("testpat", test_patch());
    put("TESTPAT.PAT", bytes);
    open("-m110");
    int64_t locks = pc::dpmi_lock_balance();
    uint32_t free_dram = gus_dram_free_total();
    EXPECT_EQ(gus_load_program_patch(0), k.result);
    EXPECT_FALSE(gus_patch_flags(gus_patch_map[0]) & GUS_PATCH_LOADED);
    EXPECT_EQ(gus_dram_free_total(), free_dram);  // nothing of it stays in DRAM
    EXPECT_EQ(pc::dpmi_lock_balance(), locks);
    gus_midi_close();
  }
}

// The patch map is read to its 4,096th line at most (256 programs and their
// comments take far fewer): a program named past it has no record, and a map
// of endless comments costs no more.
TEST_F(UltraSound, ThePatchMapIsReadNoFurtherThanItsFourThousandAndNinetySixthLine) {
  put("TESTPAT.PAT", tools::gf1_patch_bytes(test_patch()));
  for (int comments : {4095, 4096}) {
    SCOPED_TRACE(comments);
    std::string ini;
    for (int i = 0; i < comments; ++i) ini += "#\r\n";
    ini += "0, 0, 0, 0, 0, testpat\r\n1, 1, 1, 1, 1, testpat\r\n";
    put("ULTRAMID.INI", std::vector<uint8_t>(ini.begin(), ini.end()));
    configure_library("-m110");
    gus_wave_open();
    EXPECT_EQ(gus_patch_count, comments == 4095 ? 1 : 0);
    gus_midi_close();
    gus_wave_close();
  }
}

TEST_F(UltraSound, SixteenBitWavesAreReducedAndUnsignedOnesTurnedSigned) {
  tools::Gf1Patch p = test_patch();
  tools::Gf1Wave& w = p.layers[0][0];
  std::vector<int16_t> s;
  for (int i = 0; i < 840; ++i) s.push_back(int16_t((i * 97) % 30000 - 15000));
  w.data = tools::gf1_sample_bytes(s, true, true);
  w.modes |= tools::GF1_16BIT | tools::GF1_UNSIGNED;
  w.loop_start = 336;
  w.loop_end = 1512;
  install_single("wide", p);
  open("-c-m110");
  int patch = gus_patch_map[0];
  ASSERT_TRUE(gus_patch_flags(patch) & GUS_PATCH_LOADED);
  // The voice of a note shows the halved loop in its registers; DRAM holds the high bytes, signed.
  note_on(0, 60);
  std::vector<int> v = voices_of(0, 60);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(reg(v[0], 0) & 0x04, 0);  // 8-bit voice
  uint32_t start = uint32_t(reg(v[0], 0x02) & 0x1FFF) << 7 | reg(v[0], 0x03) >> 9;
  uint32_t end = uint32_t(reg(v[0], 0x04) & 0x1FFF) << 7 | reg(v[0], 0x05) >> 9;
  EXPECT_EQ(end - start, (1512u - 336u) / 2);
  uint32_t data = start - 336 / 2;
  for (int i = 0; i < 840; ++i) ASSERT_EQ(int8_t(chip().dram(data + uint32_t(i))), int8_t(s[size_t(i)] >> 8)) << i;
  // With option 16 they stay 16-bit.
  gus_midi_close();
  open("-c-16-m110");
  note_on(0, 60);
  v = voices_of(0, 60);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(reg(v[0], 0) & 0x04, 0x04);
}

TEST_F(UltraSound, AFullDramUnloadsWhatMayGoAndTriesOnce) {
  dram_kb = 256;
  TearDown();
  SetUp();
  // Two patches of 150 KB each: only one fits at a time.
  tools::Gf1Patch big = test_patch();
  big.layers[0][0].data.assign(150000, 1);
  std::string ini = "0, 0, 0, 0, 0, bigone\r\n1, 1, 1, 1, 1, bigtwo\r\n";
  put("ULTRAMID.INI", std::vector<uint8_t>(ini.begin(), ini.end()));
  put("BIGONE.PAT", tools::gf1_patch_bytes(big));
  put("BIGTWO.PAT", tools::gf1_patch_bytes(big));
  open("-m110");
  ASSERT_EQ(gus_load_program_patch(0), GUS_OK);
  EXPECT_EQ(gus_load_program_patch(1), GUS_DRAM_FULL);  // the first may not go
  gus_mark_all_unloadable();
  EXPECT_EQ(gus_load_program_patch(1), GUS_OK);
  EXPECT_FALSE(gus_patch_flags(gus_patch_map[0]) & GUS_PATCH_LOADED);
  EXPECT_TRUE(gus_patch_flags(gus_patch_map[1]) & GUS_PATCH_LOADED);
}

// --- notes -------------------------------------------------------------------------------------------

TEST_F(UltraSound, ANoteAtTheWavesRootStepsBy512TimesItsRateOverTheGf1s) {
  install_single("testpat", test_patch());
  open("-c-m110");
  note_on(0, 60, 127);
  std::vector<int> v = voices_of(0, 60);
  ASSERT_EQ(v.size(), 1u);
  // Key 60 (261.625 Hz) on a wave rooted at 262.5 Hz: (f * 512 / root) * 512 / 597.
  uint32_t base = (25725 * 512 + 11025) / 22050;
  EXPECT_EQ(base, 597u);
  uint32_t step = ((261625u * 512 + 262500 / 2) / 262500 * 512 + base / 2) / base;
  EXPECT_EQ(reg(v[0], 0x01), step * 2);
  // The attack ramps to offset 0 scaled by the voice volume: curve[velocity] x
  // (master + 64) x curve[channel volume] / 48705.
  int volume = gus_volume_curve(127) * (110 + 64) * gus_volume_curve(100) / 48705;
  EXPECT_EQ(gus_volume_curve(127), 255);
  EXPECT_EQ(reg(v[0], 0x08), std::max(240 * volume / 255, 5));
  EXPECT_EQ(reg(v[0], 0x07), 5);
  // At the wave's own root the step is 262144 / base.
  tools::Gf1Patch at_root = test_patch();
  at_root.layers[0][0].root = 261625;
  gus_midi_close();
  install_single("testpat", at_root);
  open("-c-m110");
  note_on(0, 60, 127);
  v = voices_of(0, 60);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(reg(v[0], 0x01), 2 * ((262144u + 597 / 2) / 597));
  EXPECT_EQ(reg(v[0], 0x01), 2 * 439u);
}

TEST_F(UltraSound, WithAllVoicesSoundingANewNoteTakesTheOldestReleasedThenTheOldestSounding) {
  install_sample_set();
  open();
  // Program 16 (organ) has one layer, 48 (ensemble) two.
  gus_midi_message(0xC0, 16, 0);
  gus_midi_message(0xC1, 48, 0);
  note_on(1, 30);  // two voices, the oldest notes
  for (int k = 0; k < 22; ++k) note_on(0, 40 + k);
  for (int n = 0; n < 24; ++n) ASSERT_TRUE(gus_voice_allocated(n));
  std::vector<int> layered = voices_of(1, 30);
  ASSERT_EQ(layered.size(), 2u);
  // Released notes (priority 33) go before sounding ones, the oldest first.
  int released_late = voices_of(0, 50)[0], released_early = voices_of(0, 45)[0];
  note_off(0, 50);
  note_off(0, 45);
  EXPECT_EQ(gus_voice_priority(released_early), 33u);
  note_on(0, 80);
  EXPECT_EQ(voices_of(0, 80), std::vector<int>{released_early});
  note_on(0, 81);
  EXPECT_EQ(voices_of(0, 81), std::vector<int>{released_late});
  // With none released the oldest sounding note goes: the layered one, both its voices.
  note_on(0, 82);
  EXPECT_EQ(voices_of(1, 30).size(), 0u);
  std::vector<int> taken = voices_of(0, 82);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_TRUE(taken[0] == layered[0] || taken[0] == layered[1]);
  int other = taken[0] == layered[0] ? layered[1] : layered[0];
  EXPECT_FALSE(gus_voice_allocated(other));
  EXPECT_FALSE(running(other));
}

TEST_F(UltraSound, StreamVoicesAreNeverTaken) {
  install_sample_set();
  open();
  std::vector<int16_t> s = distinct_samples(20000, 0x1234);
  uint32_t sample = sample_of(bytes_of(s));
  uint16_t handle = play_sample(sample, uint32_t(s.size() * 2), 127, 64, 64, 1, 16, 1);
  ASSERT_NE(handle, NO_VOICE);
  run_for(0.01);
  int stream = gus_slot_voice(handle >> 8);
  ASSERT_GE(stream, 0);
  gus_midi_message(0xC0, 16, 0);
  for (int k = 0; k < 40; ++k) note_on(0, 30 + k);
  EXPECT_EQ(gus_slot_voice(handle >> 8), stream);
  EXPECT_EQ(gus_voice_channel(stream), -1);
  EXPECT_TRUE(running(stream));
  stop_voice(handle);
  free_samples();
}

TEST_F(UltraSound, BendRangeZeroGivesNoBendAndARangeAbove24IsStoredAs24) {
  install_single("testpat", test_patch());
  open("-c-m110");
  cc(0, 101, 0);
  cc(0, 100, 0);
  cc(0, 6, 0);
  note_on(0, 60);
  int v = voices_of(0, 60)[0];
  uint16_t straight = reg(v, 0x01);
  gus_midi_message(0xE0, 0x7F, 0x7F);  // full up
  EXPECT_EQ(gus_channel_bend_factor(0), 1024);
  EXPECT_EQ(reg(v, 0x01), straight);
  cc(0, 6, 40);
  EXPECT_EQ(gus_channel_bend_range(0), 24);
  gus_midi_message(0xE0, 0x00, 0x40);  // centre again
  EXPECT_EQ(reg(v, 0x01), straight);
  cc(0, 6, 12);
  gus_midi_message(0xE0, 0x7F, 0x7F);  // an octave up, less a step
  EXPECT_NEAR(reg(v, 0x01), straight * 2, straight * 2 / 100);
  // Another RPN selected: data entry leaves the range.
  cc(0, 101, 0);
  cc(0, 100, 1);
  cc(0, 6, 5);
  EXPECT_EQ(gus_channel_bend_range(0), 12);
}

TEST_F(UltraSound, ADrumNoteWithNoPatchPlaysNothingAndChannelVolumeZeroStillSounds) {
  install_sample_set();
  open();
  chip().log_clear();
  note_on(9, 30);  // no drum below 35 in the map
  note_on(9, 90);
  EXPECT_TRUE(chip().voice_log().empty());
  note_on(9, 36);
  EXPECT_EQ(chip().voice_log().size(), 1u);
  // Volume 0: the effective volume stays 1, the curve's floor of 129.
  gus_midi_message(0xC0, 16, 0);
  cc(0, 7, 0);
  note_on(0, 60, 127);
  int v = voices_of(0, 60)[0];
  EXPECT_EQ(gus_volume_curve(1), 129);
  int volume = 255 * (110 + 64) * 129 / 48705;
  EXPECT_EQ(reg(v, 0x08), 250 * volume / 255);
  EXPECT_GT(reg(v, 0x08), 100);
}

TEST_F(UltraSound, ANoteEndsOnItsReleaseAndAllNotesOffSilencesAChannel) {
  install_single("testpat", test_patch());
  open("-c-m110");
  chip().log_clear();
  note_on(0, 60);
  note_on(0, 64);
  run_for(0.2);
  int v = voices_of(0, 60)[0];
  EXPECT_TRUE(running(v));
  note_off(0, 60);
  run_for(0.5);
  EXPECT_FALSE(gus_voice_allocated(v));
  EXPECT_FALSE(running(v));
  // Sustain holds a note past its note-off; the pedal's release lets it go.
  cc(0, 64, 127);
  int w = voices_of(0, 64)[0];
  note_off(0, 64);
  run_for(0.3);
  EXPECT_TRUE(gus_voice_allocated(w));
  cc(0, 64, 0);
  run_for(0.5);
  EXPECT_FALSE(gus_voice_allocated(w));
  note_on(0, 67);
  note_on(0, 71);
  cc(0, 123, 0);
  run_for(0.05);
  for (int n = 0; n < 24; ++n) EXPECT_FALSE(gus_voice_allocated(n)) << n;
  // Every start has its stop.
  int starts = 0, stops = 0;
  for (const auto& e : chip().voice_log()) (e.start ? starts : stops)++;
  EXPECT_EQ(starts, 4);
  EXPECT_EQ(stops, 4);
}

TEST_F(UltraSound, ModulationSwingsThePitchFromTimerTwoAndTremoloLoopsTheSustainedVolume) {
  tools::Gf1Patch p = test_patch();
  p.layers[0][0].tremolo_depth = 60;
  p.layers[0][0].tremolo_rate = 80;
  install_single("testpat", p);
  open("-c-m110");
  note_on(0, 60);
  int v = voices_of(0, 60)[0];
  uint16_t straight = reg(v, 0x01);
  cc(0, 1, 127);  // depth 127 x 30 / 128 + 2 = 31
  std::vector<int> seen;
  for (int i = 0; i < 40; ++i) {
    run_for(0.005);
    seen.push_back(reg(v, 0x01));
  }
  auto [low, high] = std::minmax_element(seen.begin(), seen.end());
  // A triangle of about a semitone and a half each way, from the LFO ticks.
  EXPECT_LT(*low, straight - 20);
  EXPECT_GT(*high, straight + 20);
  EXPECT_LT(*high, straight * 1.1);
  cc(0, 1, 0);
  run_for(0.05);
  EXPECT_EQ(reg(v, 0x01), straight);
  // At the sustain point the volume loops up and down between the tremolo's bounds.
  note_off(0, 60);
  note_on(0, 62);
  int w = voices_of(0, 62)[0];
  run_for(0.3);
  EXPECT_EQ(reg(w, 0x0D) & 0x18, 0x18);  // looping, bidirectional
  std::vector<int> volumes;
  for (int i = 0; i < 100; ++i) {
    run_for(0.01);
    volumes.push_back(reg(w, 0x09) >> 8);
  }
  // Depth 60: bounds 7 steps apart (of 16 a 6 dB), swept in about a quarter of a second.
  auto [quiet, loud] = std::minmax_element(volumes.begin(), volumes.end());
  EXPECT_EQ(reg(w, 0x08) - reg(w, 0x07), 7);
  EXPECT_GE(*loud - *quiet, 6);
  EXPECT_GE(*quiet, reg(w, 0x07));
  EXPECT_LE(*loud, reg(w, 0x08));
}

// --- downloads and effects ------------------------------------------------------------------------------

TEST_F(UltraSound, ADmaThatNeverEndsFailsAfter120000Polls) {
  ASSERT_EQ(gus_board_open({0x240, 1, 1, 11, 7}), GUS_OK);
  chip().faults().dma_never_ends = true;
  uint32_t host = sample_of(std::vector<uint8_t>(4096, 7));
  uint64_t before = pc::port_access_count();
  gus_enter();
  ASSERT_EQ(gus_download(host, 4096, 0x1000, 0, 1), GUS_OK);
  EXPECT_EQ(gus_dma_wait(), GUS_DMA_TIMEOUT);
  gus_leave();
  // Each poll reads the IRQ status and ten times the DRAM port.
  EXPECT_GE(pc::port_access_count() - before, 120000u * 11);
  EXPECT_LT(pc::port_access_count() - before, 120000u * 12);
  // The board takes the next transfer.
  chip().faults().dma_never_ends = false;
  gus_enter();
  gus_download(host, 4096, 0x1000, 0, 1);
  EXPECT_EQ(gus_dma_wait(), GUS_OK);
  gus_leave();
  EXPECT_EQ(chip().dram(0x1000 + 4095), 7);
  gus_board_close();
  free_samples();
}

TEST_F(UltraSound, AnEffectStreamsThroughItsStagingBlockWhole) {
  install_single("testpat", test_patch());
  open("-m110");
  chip().tap().on = true;
  // Two tones, so that resampling keeps them: a second at 22050 Hz.
  std::vector<int16_t> s;
  for (int i = 0; i < 22050; ++i)
    s.push_back(int16_t(9000 * std::cos(2 * 3.14159265 * 310 * i / 22050) + 6000 * std::sin(2 * 3.14159265 * 1130 * i / 22050)));
  uint32_t sample = sample_of(bytes_of(s));
  uint16_t handle = play_sample(sample, uint32_t(s.size() * 2), 127, 64, 64, 1, 16, 0);
  ASSERT_NE(handle, NO_VOICE);
  EXPECT_EQ(voice_state[handle >> 8], VOICE_GUS_PLAYING);
  run_for(1.3);
  EXPECT_EQ(gus_slot_voice(handle >> 8), -1);  // it has ended
  // What the GF1 played, resampled to 22050 Hz, follows the sample.
  std::vector<pc::PcmFrame> frames = chip().tap().frames;
  size_t first = 0;
  while (first < frames.size() && frames[first].left == 0) ++first;
  ASSERT_LT(first, frames.size());
  double frames_a_sample = 512.0 / 439;  // the stream's step at 24 voices: 439/512 of a sample a frame
  double best = 0, dot = 0, ss = 0;
  for (int shift = -2; shift <= 2; ++shift) {
    double d = 0, s2 = 0, f2 = 0;
    for (size_t i = 0; i + 2 < s.size(); ++i) {
      double at = double(first) + shift + double(i) * frames_a_sample;
      size_t k = size_t(at);
      if (k + 1 >= frames.size()) break;
      double g = frames[k].left + (frames[k + 1].left - frames[k].left) * (at - std::floor(at));
      d += g * s[i];
      s2 += double(s[i]) * s[i];
      f2 += g * g;
    }
    if (d / std::sqrt(s2 * f2) > best) best = d / std::sqrt(s2 * f2), dot = d, ss = s2;
  }
  double ff = dot * dot / (best * best * ss);
  EXPECT_GT(dot / std::sqrt(ss * ff), 0.99);
  free_samples();
}

TEST_F(UltraSound, AnEffectShorterThanABlockPlaysFromOneStagingBlockWithSilenceAfter) {
  install_single("testpat", test_patch());
  open("-m110");
  chip().tap().on = true;
  std::vector<int16_t> s(300, 9000);  // 600 bytes
  uint32_t sample = sample_of(bytes_of(s));
  uint16_t handle = play_sample(sample, 600, 127, 64, 64, 1, 16, 0);
  ASSERT_NE(handle, NO_VOICE);
  int v = gus_slot_voice(handle >> 8);
  ASSERT_GE(v, 0);
  run_for(0.1);
  EXPECT_FALSE(running(v));
  std::vector<pc::PcmFrame> frames = chip().tap().frames;
  size_t loud = 0, after = 0;
  bool ended = false;
  for (const pc::PcmFrame& f : frames) {
    if (std::abs(f.left) > 3000) {
      ++loud;
      EXPECT_FALSE(ended);
    } else if (loud) {
      ended = true;
      if (std::abs(f.left) > 100) ++after;
    }
  }
  // 300 samples at 22050 Hz are about 350 frames of 25725 Hz.
  EXPECT_NEAR(double(loud), 300 * 25725.0 / 22050, 8);
  EXPECT_LT(after, 40u);  // only the ramp to silence
  free_samples();
}

TEST_F(UltraSound, AQueuedEffectOfTheSameFormatContinuesOnTheSameVoice) {
  install_single("testpat", test_patch());
  open("-m110");
  chip().tap().on = true;
  std::vector<int16_t> a(3000, 6000), b(3000, -6000);
  uint32_t first = sample_of(bytes_of(a)), second = sample_of(bytes_of(b));
  uint16_t h1 = play_sample(first, 6000, 127, 64, 0, 1, 16, 0);
  ASSERT_NE(h1, NO_VOICE);
  int v = gus_slot_voice(h1 >> 8);
  uint16_t h2 = queue_sample(h1, second, 6000, 127, 64, 0, 1, 16, 0);
  ASSERT_NE(h2, NO_VOICE);
  run_for(0.4);
  EXPECT_EQ(voice_state[h2 >> 8], VOICE_GUS_PLAYING);
  // One voice played both, the second right after the first.
  std::vector<pc::PcmFrame> frames = chip().tap().frames;
  size_t up = 0, down = 0, gap = 0;
  for (size_t f = 0; f < frames.size(); ++f) {
    if (frames[f].left > 3000) ++up;
    else if (frames[f].left < -3000) ++down;
    else if (up && !down) ++gap;
  }
  EXPECT_NEAR(double(up), 3000 * 25725.0 / 22050, 10);
  EXPECT_NEAR(double(down), 3000 * 25725.0 / 22050, 10);
  EXPECT_LE(gap, 2u);
  int starts = 0;
  for (const auto& e : chip().voice_log()) starts += e.start && e.voice == v;
  EXPECT_EQ(starts, 1);
  free_samples();
}

TEST_F(UltraSound, AStereoEffectStreamsEachSideOnAVoiceOfItsOwn) {
  install_single("testpat", test_patch());
  open("-m110");
  chip().tap().on = true;
  std::vector<int16_t> frames_lr;
  for (int i = 0; i < 4000; ++i) {
    frames_lr.push_back(int16_t(8000 * std::sin(2 * 3.14159265 * 300 * i / 22050)));
    frames_lr.push_back(int16_t(8000 * std::cos(2 * 3.14159265 * 500 * i / 22050)));
  }
  uint32_t sample = sample_of(bytes_of(frames_lr));
  uint16_t handle = play_sample(sample, uint32_t(frames_lr.size() * 2), 127, 64, 64, 2, 16, 0);
  ASSERT_NE(handle, NO_VOICE);
  int allocated = 0;
  for (int n = 0; n < 24; ++n) allocated += gus_voice_allocated(n);
  EXPECT_EQ(allocated, 2);
  run_for(0.4);
  EXPECT_EQ(gus_slot_voice(handle >> 8), -1);
  // Left plays the 300 Hz side alone, right the 500 Hz side.
  auto correlation = [&](bool right, int side) {
    std::vector<pc::PcmFrame> f = chip().tap().frames;
    size_t first = 0;
    while (first < f.size() && (right ? f[first].right : f[first].left) == 0) ++first;
    double best = 0;
    for (int shift = -2; shift <= 2; ++shift) {
      double d = 0, s2 = 0, g2 = 0;
      for (size_t i = 0; i + 2 < 4000; ++i) {
        double at = double(first) + shift + double(i) * 512 / 439;
        size_t k = size_t(at);
        if (k + 1 >= f.size()) break;
        double a = right ? f[k].right : f[k].left, b = right ? f[k + 1].right : f[k + 1].left;
        double g = a + (b - a) * (at - std::floor(at)), w = frames_lr[2 * i + size_t(side)];
        d += g * w, s2 += w * w, g2 += g * g;
      }
      best = std::max(best, d / std::sqrt(s2 * g2));
    }
    return best;
  };
  EXPECT_GT(correlation(false, 0), 0.99);
  EXPECT_GT(correlation(true, 1), 0.99);
  free_samples();
}

TEST_F(UltraSound, UnsignedEightBitEffectsHaveTheirSignBitTurnedOnTheWayToDram) {
  install_single("testpat", test_patch());
  open("-m110");
  chip().tap().on = true;
  uint32_t sample = sample_of(std::vector<uint8_t>(800, 0xC0));  // +64 as unsigned bytes
  uint16_t handle = play_sample(sample, 800, 127, 64, 64, 1, 8, 0, SAMPLE_UNSIGNED);
  ASSERT_NE(handle, NO_VOICE);
  run_for(0.1);
  int positive = 0, negative = 0;
  for (const pc::PcmFrame& f : chip().tap().frames) positive += f.left > 3000, negative += f.left < -3000;
  EXPECT_NEAR(double(positive), 800 * 25725.0 / 22050, 8);
  EXPECT_EQ(negative, 0);
  free_samples();
}

TEST_F(UltraSound, AQueuedEffectStartsWhenItsTimeHasCome) {
  install_single("testpat", test_patch());
  open("-m110");
  std::vector<int16_t> a(12000, 5000), b(4000, -5000);
  uint32_t first = sample_of(bytes_of(a)), second = sample_of(bytes_of(b));
  uint16_t h1 = play_sample(first, 24000, 127, 64, 64, 1, 16, 0);
  ASSERT_NE(h1, NO_VOICE);
  // A different format cannot continue the stream: the service starts it at its time.
  uint16_t h2 = queue_sample(h1, second, 8000, 127, 64, 64, 1, 8, 0);
  ASSERT_NE(h2, NO_VOICE);
  EXPECT_EQ(voice_state[h2 >> 8], VOICE_GUS_QUEUED);
  EXPECT_EQ(gus_slot_voice(h2 >> 8), -1);
  // 12000 frames: 10 BIOS ticks (1211 frames each) and one more.
  for (int t = 0; t < 9; ++t) {
    pc::poke32(pc::kBdaTickCount, pc::peek32(pc::kBdaTickCount) + 1);
    gus_effect_service();
  }
  EXPECT_EQ(voice_state[h2 >> 8], VOICE_GUS_QUEUED);
  pc::poke32(pc::kBdaTickCount, pc::peek32(pc::kBdaTickCount) + 3);
  gus_effect_service();
  EXPECT_EQ(voice_state[h2 >> 8], VOICE_GUS_PLAYING);
  EXPECT_GE(gus_slot_voice(h2 >> 8), 0);
  stop_all_voices();
  free_samples();
}

TEST_F(UltraSound, TheEnginesVolumePanPositionsAndStopReachTheStreamsVoice) {
  install_single("testpat", test_patch());
  open("-m110");
  chip().tap().on = true;
  std::vector<int16_t> s(22050, 4000);  // a second: 44100 bytes
  uint32_t sample = sample_of(bytes_of(s));
  uint16_t handle = play_sample(sample, 44100, 127, 64, 64, 1, 16, 0);
  ASSERT_NE(handle, NO_VOICE);
  int v = gus_slot_voice(handle >> 8);
  ASSERT_GE(v, 0);
  // The first 1024 bytes are in the staging block, none played yet.
  EXPECT_EQ(voice_mixed_position(handle), 0);
  EXPECT_EQ(voice_played_position(handle), 0);
  set_voice_pan(handle, 0);
  EXPECT_EQ(reg(v, 0x0C), 0);
  set_voice_pan(handle, 127);
  run_for(0.01);  // a change made before the first data are in DRAM holds once they are
  EXPECT_EQ(reg(v, 0x0C), 15);
  // Volume 0 ramps to the floor of the effect curve (1595), 127 back to the top.
  set_voice_volume(handle, 0);
  run_for(0.05);
  EXPECT_NEAR(reg(v, 0x09) >> 4, 0x630, 0x10);
  set_voice_volume(handle, 127);
  run_for(0.05);
  EXPECT_NEAR(reg(v, 0x09) >> 4, 0xFB0, 0x10);
  // A tenth of a second in: the stream is the staging block's size ahead of the ear.
  double played = 0.1 * 44100;
  int32_t mixed = voice_mixed_position(handle), heard = voice_played_position(handle);
  EXPECT_EQ(mixed % 4, 0);
  EXPECT_EQ(heard, mixed);
  EXPECT_NEAR(double(mixed), played, 1024);
  run_for(0.2);
  EXPECT_NEAR(double(voice_mixed_position(handle) - mixed), 0.2 * 44100, 1024);
  // Stopped: the voice and the slot are free, and the card falls silent.
  stop_voice(handle);
  EXPECT_EQ(voice_mixed_position(handle), -1);
  EXPECT_EQ(voice_played_position(handle), -1);
  EXPECT_FALSE(running(v));
  EXPECT_FALSE(gus_voice_allocated(v));
  chip().tap().frames.clear();
  run_for(0.05);
  chip().catch_up();
  std::vector<pc::PcmFrame> after = chip().tap().frames;
  ASSERT_GT(after.size(), 200u);
  for (size_t f = after.size() - 200; f < after.size(); ++f) EXPECT_LT(std::abs(after[f].left), 100) << f;
  free_samples();
}

TEST_F(UltraSound, AStereoEffectChangesVolumeOnBothSidesAndKeepsThemApart) {
  install_single("testpat", test_patch());
  open("-m110");
  std::vector<int16_t> lr(2 * 22050, 4000);
  uint32_t sample = sample_of(bytes_of(lr));
  uint16_t handle = play_sample(sample, uint32_t(lr.size() * 2), 127, 64, 64, 2, 16, 0);
  ASSERT_NE(handle, NO_VOICE);
  std::vector<int> pair;
  for (int n = 0; n < 24; ++n)
    if (gus_voice_allocated(n)) pair.push_back(n);
  ASSERT_EQ(pair.size(), 2u);
  set_voice_volume(handle, 0);
  set_voice_pan(handle, 64);
  run_for(0.05);
  for (int n : pair) EXPECT_NEAR(reg(n, 0x09) >> 4, 0x630, 0x10) << n;
  std::vector<int> pans{reg(pair[0], 0x0C), reg(pair[1], 0x0C)};
  std::sort(pans.begin(), pans.end());
  EXPECT_EQ(pans, (std::vector<int>{0, 15}));
  stop_voice(handle);
  free_samples();
}

TEST_F(UltraSound, TheEffectListsReloadKeepsTheSongsPatchesAndLetsTheOthersGo) {
  install_sample_set();
  open("-m110");  // a record a program, none loaded
  ASSERT_EQ(gus_load_program_patch(0), GUS_OK);
  uint8_t used[256] = {};
  used[73] = used[128 + 36] = 1;
  sound_config.sound_running = 1;
  // Without the song's table nothing changes.
  gus_reload_used_patches();
  EXPECT_FALSE(gus_patch_flags(gus_patch_map[73]) & GUS_PATCH_LOADED);
  used_instruments = used;
  gus_reload_used_patches();
  used_instruments = nullptr;
  EXPECT_EQ(sound_config.sound_running, 1);
  for (int program : {73, 128 + 36}) {
    uint16_t flags = gus_patch_flags(gus_patch_map[program]);
    EXPECT_TRUE(flags & GUS_PATCH_LOADED) << program;
    EXPECT_FALSE(flags & GUS_PATCH_UNLOADABLE) << program;
  }
  // The patch the song does not use stays until the memory is wanted.
  uint16_t old = gus_patch_flags(gus_patch_map[0]);
  EXPECT_TRUE(old & GUS_PATCH_LOADED);
  EXPECT_TRUE(old & GUS_PATCH_UNLOADABLE);
  EXPECT_FALSE(gus_patch_flags(gus_patch_map[33]) & GUS_PATCH_LOADED);
}

}  // namespace
}  // namespace sounddrv::testing
