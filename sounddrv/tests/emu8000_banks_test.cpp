// The EMU8000's sound memory against the chip's model: the region plan,
// SoundFont 1.0 banks (request, download, preset tables) with their refusals,
// the download filter, single-sample banks for WAV effects and the effects
// played from them, and releasing a slot.
#include <filesystem>

#include "platform/devices/emu8000.h"
#include "sounddrv/cards/emu8000.h"
#include "sounddrv/config_reader.h"
#include "sounddrv/digital_engine.h"
#include "sounddrv/effect_list.h"
#include "sounddrv/note_samples.h"
#include "sounddrv/songs.h"
#include "sounddrv/tests/awe32_fixture.h"
#include "tools/formats/sf1_writer.h"
#include "tools/formats/wav_writer.h"

namespace sounddrv::testing {
namespace {

using namespace emu;

// Word address where sound RAM begins. Slot 0's region takes nothing, so both slot 0 and slot 1
// report this base.
constexpr uint32_t RAM = 0x200000;

// A bank of our own: one instrument and one preset (program k of bank 0) per
// sample, the sample looped over its second half.
tools::Sf1Bank bank_of(const std::vector<std::vector<int16_t>>& samples) {
  tools::Sf1Bank b;
  for (size_t k = 0; k < samples.size(); ++k) {
    tools::Sf1Sample s;
    s.name = "s" + std::to_string(k);
    s.data = samples[k];
    // The loop covers the second half of the sample. For 1000 words, the loop starts at 500 and
    // ends at 999, the last word.
    s.loop_start = uint32_t(s.data.size() / 2);
    s.loop_end = uint32_t(s.data.size() - 1);
    b.samples.push_back(s);
    // Instrument k has one zone playing sample k (generator 53) at root key 60. Its 7200 is the
    // value the single-sample test below ties to 22050 Hz. The out-of-range test below relies on
    // generator 53 being this sample index.
    b.instruments.push_back({"i", {{{58, 60}, {55, 7200}, {54, 1}, {53, int16_t(k)}}}});
    // Preset k is program k of file bank 0. Generator 41 points it at instrument k, so program k
    // plays sample k.
    b.presets.push_back({"p", uint16_t(k), 0, {{{41, int16_t(k)}}}});
  }
  return b;
}

std::vector<int16_t> constant(size_t n, int16_t value) { return std::vector<int16_t>(n, value); }

class Emu8000Banks : public Awe32Library {
 protected:
  // A bank record holds 32-bit pointers, 4 bytes apart, indexed by table kind. This reads the t-th
  // pointer from emulated memory.
  static uint32_t table(uint32_t record, Emu8000Table t) { return pc::peek32(record + 4 * uint32_t(t)); }
  // Counts logged writes to one port, register and channel. The tests expect zero after a refused
  // or merely requested load, so a nonzero count shows that data reached sound memory.
  static int memory_writes() {
    int n = 0;
    for (const auto& a : chip().register_log())
      n += a.write && a.port == pc::Emu8000::kData1 && a.reg == 1 && a.channel == 26;
    return n;
  }
};

TEST_F(Emu8000Banks, ASoundFontBankLoadsIntoSlotOneAndItsPresetsPlayFromRam) {
  tools::Sf1Bank bank = bank_of({constant(1000, 3000), constant(600, -2000)});
  put("BANK.SBK", tools::sf1_file(bank));
  chip().log_registers(true);
  // The effect list returns 1 when every line loaded. On failure, effect_message holds the reason.
  ASSERT_EQ(list("b1 bank.sbk\n"), 1) << effect_message;
  ASSERT_NE(emu8000_bank_slots[1], 0u);
  // The plan: slot 0 takes nothing, slot 1 starts the RAM.
  EXPECT_EQ(emu8000_bank_base(-1), RAM);
  EXPECT_EQ(emu8000_bank_base(0), RAM);
  // The two samples take 1600 words and the lead takes 50. Gaps between samples push slot 2's
  // region strictly past RAM + 1650.
  EXPECT_GT(emu8000_bank_base(1), RAM + 1650);
  // 48 zero words, then the samples two words late: at base + 50.
  for (uint32_t a = RAM; a < RAM + 50; ++a) ASSERT_EQ(chip().memory_word(a), 0) << a;
  // Sample 0's tenth word, read back at base + 50 + 10, keeps its value of 3000.
  EXPECT_EQ(int16_t(chip().memory_word(RAM + 50 + 10)), 3000);
  std::vector<tools::Sf1SamplePlace> places = tools::sf1_sample_places(bank);
  uint32_t samples = table(emu8000_bank_slots[1], SAMPLES);
  // Each header's start and end are the writer's offsets plus RAM + 50. The 46 words before each
  // start must be zero, since a voice starts reading there.
  for (size_t k = 0; k < places.size(); ++k) {
    uint32_t start = pc::peek32(samples + 16 * uint32_t(k));
    EXPECT_EQ(start, RAM + 50 + places[k].start);
    EXPECT_EQ(pc::peek32(samples + 16 * uint32_t(k) + 4), RAM + 50 + places[k].end);
    for (uint32_t a = start - 46; a < start; ++a) ASSERT_EQ(chip().memory_word(a), 0) << k << " " << a;
  }
  EXPECT_EQ(int16_t(chip().memory_word(RAM + 50 + places[1].start + 10)), -2000);
  // Bank 0 of the file is bank 1 here (its slot's number is added).
  emu8000_controller(1, 0, 2);
  // Selects program 1 on channel 2, which is the second sample, the -2000 one.
  ASSERT_EQ(emu8000_program_change(1, 2), 0);
  EXPECT_EQ(emu8000_channels[2].slot, 1);
  size_t from = chip().voice_log().size();
  // Arguments are velocity 100, key 60, channel 2.
  ASSERT_EQ(emu8000_note(100, 60, 2), 0);
  ASSERT_EQ(voices_keyed(from).size(), 1u);
  const auto& on = chip().voice_log().back();
  // The voice starts 46 words before the sample proper, in the zeroed gap, rather than at the
  // header's start.
  EXPECT_EQ(on.address, RAM + 50 + places[1].start - 46);
  EXPECT_EQ(on.loop_start, RAM + 50 + places[1].loop_start);
  // The chip's loop end is one word past the header's last loop word.
  EXPECT_EQ(on.loop_end, RAM + 50 + places[1].loop_end + 1);
  EXPECT_EQ(on.pitch, 0xD000);  // 22050 Hz at its root key: half a word a frame
}

TEST_F(Emu8000Banks, RefusedFilesAndTheirCodes) {
  // plan takes bytes, two per word, so this region holds 0x40000 words.
  plan(0x40000 * 2);
  struct Case {
    const char* what;
    int code;
    std::function<void(tools::Sf1Bank&)> change;
  };
  const Case cases[] = {
      {"a SoundFont 2 file", 2, [](tools::Sf1Bank& b) { b.major = 2; }},
      {"version 1.1", 2, [](tools::Sf1Bank& b) { b.minor = 1; }},
      {"another ROM", 4, [](tools::Sf1Bank& b) { b.rom_name = "XROM"; }},
      {"our ROM", 0, [](tools::Sf1Bank& b) { b.rom_name = "GMR1"; }},
  };
  // Version refusals give code 2 and a foreign ROM name gives 4. The chip's own ROM name is
  // accepted with 0.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    tools::Sf1Bank b = bank_of({constant(100, 1)});
    k.change(b);
    Emu8000BankLoad load = request_for(tools::sf1_file(b));
    EXPECT_EQ(emu8000_bank_load_request(&load), k.code);
  }
  std::vector<uint8_t> file = tools::sf1_file(bank_of({constant(100, 1)}));
  Emu8000BankLoad load = request_for(file);
  // Slot 64 is refused with code 4, the same code as a foreign ROM.
  load.slot = 64;
  EXPECT_EQ(emu8000_bank_load_request(&load), 4);
  // Corrupting any of these header bytes, with 'X' at offset 8 or one flipped bit at 12 and 20,
  // gives code 2.
  for (size_t at : {size_t(8), size_t(12), size_t(20)}) {
    std::vector<uint8_t> bad = file;
    bad[at] ^= 0x20;
    if (at == 8) bad[at] = 'X';
    Emu8000BankLoad l = request_for(bad);
    EXPECT_EQ(emu8000_bank_load_request(&l), 2) << at;
  }
  free_blocks();
}

TEST_F(Emu8000Banks, ABankTooBigForItsRegionIsRefusedWithNothingDownloaded) {
  chip().log_registers(true);
  plan(2 * (1000 + 49));  // 1049 words: 1000 samples and 50 do not fit
  // The sample plus kSf1SampleGap makes 1000 words, so the bank needs 1050 words with the 50-word
  // lead.
  std::vector<uint8_t> file = tools::sf1_file(bank_of({constant(1000 - tools::kSf1SampleGap, 7)}));
  Emu8000BankLoad load = request_for(file);
  // Code 3 means the region is too small. It is decided before any download begins.
  EXPECT_EQ(emu8000_bank_load_request(&load), 3);
  plan(2 * (1000 + 50));
  load = request_for(file);
  EXPECT_EQ(emu8000_bank_load_request(&load), 0);
  // Even the accepted request wrote nothing, because a request only checks and reserves.
  EXPECT_EQ(memory_writes(), 0);
  free_blocks();
  // Through the effect list: the bank line fails with its message and the slot stays empty.
  std::vector<int16_t> huge(0x40000, 5);
  put("HUGE.SBK", tools::sf1_file(bank_of({huge})));
  chip().register_log_clear();
  // Line result 2 with "Error loading" is kept apart from "Error reading", which the list reports
  // for files it could not read.
  EXPECT_EQ(list("b1 huge.sbk\n"), 2);
  EXPECT_STREQ(effect_message, "Error loading 'SOUND\\huge.sbk'");
  EXPECT_EQ(emu8000_bank_slots[1], 0u);
  EXPECT_EQ(memory_writes(), 0);
}

TEST_F(Emu8000Banks, TheDownloadFilterKeepsSilenceAndSaturatesAnImpulse) {
  plan(0x10000);
  // 8-bit samples of 128 (silence, unsigned) throughout: zeros.
  uint32_t data = sound_block_alloc(256);
  // Unsigned 8-bit 128 is silence. Filtered, it must give all zeros through the lead and beyond
  // the 256 words.
  for (uint32_t i = 0; i < 256; ++i) pc::poke8(data + i, 128);
  emu8000_download(256, 0, RAM, 8, data);
  for (uint32_t a = RAM; a < RAM + 400; ++a) ASSERT_EQ(chip().memory_word(a), 0) << a;
  // A lone full-scale 16-bit impulse: 6 x 32767 is beyond the range; the
  // silence around it stays silent.
  for (uint32_t i = 0; i < 64; ++i) pc::poke16(data + 2 * i, i == 20 ? 32767 : 0);
  emu8000_download(64, 0, RAM, 16, data);
  // The output sits 50 words late, as for banks. Six times full scale saturates to 0x7FFF.
  EXPECT_EQ(chip().memory_word(RAM + 50 + 20), 0x7FFF);
  for (uint32_t i : {17u, 18u, 19u, 21u, 22u, 23u}) EXPECT_EQ(chip().memory_word(RAM + 50 + i), 0) << i;
  // Two in a row: each takes a sixth of the other's weight away; the edges stay silent.
  for (uint32_t i = 0; i < 64; ++i) pc::poke16(data + 2 * i, i == 20 || i == 21 ? 8000 : 0);
  emu8000_download(64, 0, RAM, 16, data);
  // Worked value: (6 × 8000 − 8000) / 4 = 10000 for each of the two words.
  EXPECT_EQ(int16_t(chip().memory_word(RAM + 50 + 20)), (6 * 8000 - 8000) / 4);
  EXPECT_EQ(int16_t(chip().memory_word(RAM + 50 + 21)), (6 * 8000 - 8000) / 4);
  EXPECT_EQ(chip().memory_word(RAM + 50 + 19), 0);
  EXPECT_EQ(chip().memory_word(RAM + 50 + 22), 0);
  for (uint32_t i = 0; i < 64; ++i) pc::poke16(data + 2 * i, i == 20 ? uint16_t(-32768) : 0);
  emu8000_download(64, 0, RAM, 16, data);
  // The negative extreme saturates too, to 0x8000, which is −32768.
  EXPECT_EQ(chip().memory_word(RAM + 50 + 20), 0x8000);
  sound_block_free(data);
}

TEST_F(Emu8000Banks, SingleSamplePresetsByRateAndAnUnknownRateLeavesTheSlotEmpty) {
  plan(0x10000);
  uint32_t data = sound_block_alloc(2000), preset = sound_block_alloc(EMU_SAMPLE_PRESET_BYTES);
  for (uint32_t i = 0; i < 1000; ++i) pc::poke16(data + 2 * i, 1000);
  // Each known rate maps to a fixed pitch value. 16000 Hz has none, marked −1.
  for (auto [rate, pitch] : {std::pair{8000, 8955}, {11025, 8400}, {22050, 7200}, {44100, 6000}, {16000, -1}}) {
    SCOPED_TRACE(rate);
    Emu8000SampleLoad load{};
    load.kind = EMU_SAMPLE_PLAIN;
    load.slot = 1;
    load.data = data;
    load.length = 1000;
    load.rate = uint32_t(rate);
    load.bits = 16;
    load.channels = 1;
    // The request sizes the preset block, 88 bytes, which the caller then allocates and attaches.
    ASSERT_EQ(emu8000_sample_request(&load), 0);
    EXPECT_EQ(load.preset_bytes, 88);
    load.preset = preset;
    EXPECT_EQ(emu8000_sample_download(&load), 0);
    // A second download call on the same load returns 1.
    EXPECT_EQ(emu8000_sample_download(&load), 1);
    // The slot is cleared first so the check below can see whether emu8000_sample_preset set it.
    emu8000_bank_slots[1] = 0;
    emu8000_sample_preset(&load);
    if (pitch < 0) {
      EXPECT_EQ(emu8000_bank_slots[1], 0u);
      continue;
    }
    // The slot's record lies 60 bytes into the preset block.
    ASSERT_EQ(emu8000_bank_slots[1], preset + 60);
    uint32_t generators = table(emu8000_bank_slots[1], INSTRUMENT_GENERATORS);
    // The entry 12 bytes into the generator table is id 55, followed by its 16-bit amount.
    EXPECT_EQ(pc::peek8(generators + 3 * 4), 55);
    EXPECT_EQ(pc::peek16(generators + 3 * 4 + 1), pitch);
    uint32_t samples = table(emu8000_bank_slots[1], SAMPLES);
    EXPECT_EQ(pc::peek32(samples), RAM + 50);
    // 1000 words placed from RAM + 50 end at RAM + 1049.
    EXPECT_EQ(pc::peek32(samples + 4), RAM + 1000 + 49);
    EXPECT_EQ(pc::peek32(samples + 12), RAM + 1000 + 46);
  }
  Emu8000SampleLoad load{};
  load.kind = 0x102;
  EXPECT_EQ(emu8000_sample_request(&load), 1);
  load.kind = EMU_SAMPLE_PLAIN;
  load.channels = 2;
  EXPECT_EQ(emu8000_sample_request(&load), 2);
  load.channels = 1;
  load.slot = 64;
  EXPECT_EQ(emu8000_sample_request(&load), 4);
  load.slot = 1;
  load.length = 0x10000;
  // The region is 0x10000 bytes, which is 0x8000 words. A 0x10000-word sample cannot fit, so the
  // code is 3.
  EXPECT_EQ(emu8000_sample_request(&load), 3);
  sound_block_free(data);
  sound_block_free(preset);
}

TEST_F(Emu8000Banks, AWaveEffectUploadedPlaysNoteSixtyOnAReservedChannelUntilItsTimeIsUp) {
  std::vector<int16_t> snare(22050 / 4);
  // Values stay within −999..1000, so the filter's saturation never comes into play.
  for (size_t i = 0; i < snare.size(); ++i) snare[i] = int16_t((i * 37 % 2000) - 1000 + 1);
  put("SNARE.WAV", tools::wav_bytes(tools::WavSpec{}, tools::pcm16_bytes(snare)));
  // Only the 'x' line loads a sample on this card. The plain d42 line maps nothing.
  ASSERT_EQ(list("d38 x snare.wav\nd42 snare.wav\n"), 1) << effect_message;
  ASSERT_EQ(effect_count, 1);
  EXPECT_EQ(effect_sample[0], 0u);  // its memory copy is gone
  int slot = effect_emu_sample[0];
  ASSERT_EQ(slot, 1);
  EXPECT_EQ(drum_map[42], 0);  // not for a card with its own drums
  uint32_t generators = table(emu8000_bank_slots[slot], INSTRUMENT_GENERATORS);
  EXPECT_EQ(pc::peek16(generators + 3 * 4 + 1), 7200);
  // The lead before the first sample is zero from base + 4 on.
  for (uint32_t a = emu8000_bank_base(0) + 4; a < emu8000_bank_base(0) + 50; ++a) ASSERT_EQ(chip().memory_word(a), 0);

  midi_reset_channels();
  size_t from = chip().voice_log().size();
  uint16_t handle = play_note_sample(38, DRUM_CHANNEL, 100, NO_NOTE_PAN);
  ASSERT_NE(handle, NO_VOICE);
  // 255 means no channel is reserved for effects.
  int ch = awe_sample_channel;
  ASSERT_NE(ch, 255);
  EXPECT_NE(ch, DRUM_CHANNEL);
  EXPECT_EQ(midi_channels[ch].claim, CHANNEL_LENT);
  EXPECT_EQ(emu8000_channels[ch].bank, slot);
  EXPECT_EQ(emu8000_channels[ch].program, 0);
  ASSERT_EQ(voices_keyed(from).size(), 1u);
  const auto& on = chip().voice_log().back();
  // As with bank presets, the voice starts 46 words before the sample.
  EXPECT_EQ(on.address, emu8000_bank_base(0) + 50 - 46);
  EXPECT_EQ(on.pitch, 0xD000);
  // Voice state packs channel << 8 | key, with key 60 as the note the effect plays.
  EXPECT_EQ(emu8000_voices[on.voice].state, ch << 8 | 60);
  // 5512 mono 16-bit frames give a mixed position of 11024 bytes.
  EXPECT_EQ(voice_mixed_position(handle), int32_t(snare.size() * 2));
  // Queuing the same sound again on the reserved path yields no voice.
  EXPECT_EQ(queue_note_sample(handle, 38, DRUM_CHANNEL, 100, NO_NOTE_PAN), NO_VOICE);

  // The effect lasts (5512 frames) / 1211 + 1 = 5 BIOS ticks; then the channel goes back.
  awe_channel_release();
  // Released before its five ticks are up, the channel stays reserved.
  EXPECT_EQ(awe_sample_channel, ch);
  // Runs six BIOS ticks at 18.2 Hz, one more than the effect lasts.
  run_for(6 / 18.2);
  awe_channel_release();
  EXPECT_EQ(awe_sample_channel, 255);
  EXPECT_EQ(midi_channels[ch].claim, CHANNEL_FREE);
  EXPECT_EQ(voice_mixed_position(handle), -1);

  // Stopped early: the note is released.
  handle = play_note_sample(38, DRUM_CHANNEL, 100, NO_NOTE_PAN);
  int voice = chip().voice_log().back().voice;
  stop_voice(handle);
  EXPECT_EQ(chip().voice_log().back().kind, pc::Emu8000::VoiceEventKind::Release);
  EXPECT_EQ(chip().voice_log().back().voice, voice);
}

TEST_F(Emu8000Banks, ReleasingASlotStopsEveryVoiceReadingInItsRegion) {
  put("BANK.SBK", tools::sf1_file(bank_of({constant(4000, 3000)})));
  ASSERT_EQ(list("b1 bank.sbk\n"), 1) << effect_message;
  for (int ch : {0, 3}) {
    emu8000_controller(1, 0, ch);
    emu8000_program_change(0, ch);
    emu8000_note(100, 60, ch);
  }
  // Channel 5 keeps the ROM bank, so its voice's state is 0x53C and it lies outside slot 1's
  // region.
  emu8000_note(100, 60, 5);  // the ROM's piano
  run_for(0.01);
  int in_region = 0;
  // 0x3C and 0x33C are key 60 on channels 0 and 3, both playing from slot 1.
  for (int v = 0; v < 30; ++v) in_region += emu8000_voices[v].state == 0x3C || emu8000_voices[v].state == 0x33C;
  ASSERT_EQ(in_region, 2);
  size_t from = chip().voice_log().size();
  EXPECT_EQ(emu8000_release_bank(1), 0);
  // Slot 64 does not exist, so the release returns 1.
  EXPECT_EQ(emu8000_release_bank(64), 1);
  EXPECT_EQ(emu8000_bank_slots[1], 0u);
  int cut = 0, still = 0;
  // Every event after the release that is not a key-on counts as a voice cut.
  for (size_t i = from; i < chip().voice_log().size(); ++i) cut += chip().voice_log()[i].kind != pc::Emu8000::VoiceEventKind::KeyOn;
  for (int v = 0; v < 30; ++v) still += emu8000_voices[v].state == 0x53C;
  EXPECT_EQ(cut, 2);
  EXPECT_EQ(still, 1);
}

TEST_F(Emu8000Banks, PresetTablesWithIndicesOutsideThemAreRefused) {
  tools::Sf1Bank good = bank_of({constant(100, 1), constant(100, 2)});
  struct Case {
    const char* what;
    std::function<void(tools::Sf1Bank&)> change;
  };
  const Case cases[] = {
      {"an instrument beyond the list", [](tools::Sf1Bank& b) { b.presets[0].zones[0][0].amount = 2; }},
      {"a sample beyond the headers", [](tools::Sf1Bank& b) { b.instruments[1].zones[0].back().amount = 9; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    tools::Sf1Bank b = good;
    k.change(b);
    put("BAD.SBK", tools::sf1_file(b));
    EXPECT_EQ(list("b1 bad.sbk\n"), 2);
    EXPECT_EQ(emu8000_bank_slots[1], 0u);
  }
  // A sample header past the sample data, and a chunk of an unknown kind.
  std::vector<uint8_t> file = tools::sf1_file(good);
  // Returns the byte offset of the first occurrence of a four-byte chunk id.
  auto at = [&](const char* id) { return std::search(file.begin(), file.end(), id, id + 4) - file.begin(); };
  std::vector<uint8_t> bad = file;
  bad[size_t(at("shdr")) + 8 + 16 + 7] = 0x01;  // the second sample's end, 16M words on
  put("BAD.SBK", bad);
  EXPECT_EQ(list("b1 bad.sbk\n"), 2);
  bad = file;
  // A chunk id renamed to an unknown kind makes the whole bank fail.
  bad[size_t(at("imod"))] = 'x';
  put("BAD.SBK", bad);
  EXPECT_EQ(list("b1 bad.sbk\n"), 2);
  put("GOOD.SBK", file);
  // The unedited file loads, so each failure above comes from its single edit.
  EXPECT_EQ(list("b1 good.sbk\n"), 1);
}

TEST_F(Emu8000Banks, TheGeneratorConversionAndItsTimeTables) {
  // Each decay entry is half the one before for the first step, going from 47513 to 23756.
  EXPECT_EQ(emu8000_decay_times[0], 47513);
  EXPECT_EQ(emu8000_decay_times[1], 23756);
  EXPECT_EQ(emu8000_decay_times[31], 1485);
  EXPECT_EQ(emu8000_decay_times[32], 1397);
  EXPECT_EQ(emu8000_decay_times[63], 371);
  EXPECT_EQ(emu8000_decay_times[127], 23);
  EXPECT_EQ(emu8000_attack_times[0], 0);
  // Attack entry 0 is 0. From entry 1 on, the times fall from 11878 down to 6 at entry 127.
  EXPECT_EQ(emu8000_attack_times[1], 11878);
  EXPECT_EQ(emu8000_attack_times[5], 2376);
  EXPECT_EQ(emu8000_attack_times[32], 371);
  EXPECT_EQ(emu8000_attack_times[33], 349);
  EXPECT_EQ(emu8000_attack_times[96], 23);
  EXPECT_EQ(emu8000_attack_times[127], 6);
  struct Case {
    int scale, amount, generator, want;
  };
  // Arguments are (scale, amount, generator). Scale multiplies the amount: 725 with scale 4 moves
  // four times as far as with scale 1. 47513, the first decay entry, converts to 1.
  const Case cases[] = {{1, 200, 5, 127},   {1, -300, 7, -127}, {1, 100, 8, 200},      {1, 80, 9, 10},
                        {1, 725, 21, 0x8000 - 1000}, {4, 725, 33, 0x8000 - 4000}, {1, 6, 34, 127},
                        {1, 7, 34, 125},    {1, 12000, 26, 1},  {1, 0, 38, 127},       {1, 47513, 28, 1},
                        {1, 92 * 27, 27, 100}, {1, 96, 37, 127}, {1, 30, 29, 40},      {4, 100, 36, 400},
                        {1, 1234, 51, 1234}};
  for (const Case& k : cases)
    EXPECT_EQ(emu8000_convert(k.scale, k.amount, k.generator), k.want) << k.generator << " " << k.amount;
}

}  // namespace
}  // namespace sounddrv::testing
