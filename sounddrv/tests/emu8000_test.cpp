// The EMU8000 back end against the chip's model: detection on both port
// layouts, the start-up sequence, memory sizing and the sample counter, voice
// allocation, the note-on's registers and the MIDI operations.
#include <algorithm>
#include <map>

#include "platform/devices/emu8000.h"
#include "platform/devices/emu8000_rom.h"
#include "sounddrv/cards/emu8000.h"
#include "sounddrv/config_reader.h"
#include "sounddrv/tests/sound_fixture.h"

namespace sounddrv::testing {
namespace {

using namespace emu;
using Port = pc::Emu8000::Port;

class Emu8000Test : public SoundLibraryTest {
 protected:
  std::string sound() const override { return "awe32"; }
  static pc::Emu8000& chip() { return *pc::emu8000_chip(); }

  // The library started with the AWE32 as its music device.
  void start(const std::string& blaster = "A220 I5 D1 H5 T6") {
    ASSERT_EQ(open_with("blaster=" + blaster + "\nmidi=blaster\nwave=none\n"), 1);
    ASSERT_EQ(sound_config.awe, 1);
  }
  // The register writes of the log as (port, register, channel, value), 32-bit halves joined.
  struct Write {
    Port port;
    int reg, channel;
    uint32_t value;
    bool operator==(const Write&) const = default;
  };
  static std::vector<Write> writes() {
    std::vector<Write> w;
    for (const auto& a : chip().register_log()) {
      if (!a.write) continue;
      if (a.high && !w.empty() && w.back().reg == a.reg && w.back().channel == a.channel) {
        w.back().value |= uint32_t(a.value) << 16;
        continue;
      }
      w.push_back({a.port, a.reg, a.channel, a.value});
    }
    return w;
  }
  static uint32_t reg(uint16_t code) {
    static constexpr Port kPorts[] = {Port::kData0, Port::kData1, Port::kData3};
    Port p = kPorts[(code >> 10) & 3];
    if (p == Port::kData1 && (code & PLUS2)) p = Port::kData2;
    return chip().peek(p, (code >> 12) & 7, code & 31);
  }
  // A voice made to look as the allocator finds it: its state, volume target and envelope.
  static void voice_as(int v, uint16_t state, uint16_t target, bool envelope_running) {
    emu8000_voices[v].state = state;
    // The envelope engine off (bit 7) keeps the target as written.
    emu8000_write(uint16_t(DCYSUSV | v), envelope_running ? 0x0080 : 0x8080);
    emu8000_write32(uint16_t(VTFT | v), uint32_t(target) << 16);
  }
};

// --- detection and start-up -------------------------------------------------------------------

TEST_F(Emu8000Test, TheChipIsFoundAtDataZeroSixTwentyWhetherBlasterNamesItOrNot) {
  // (A "blaster=" value holds at most 19 characters.)
  for (const char* blaster : {"A220 I5 D1 H5 T6", "A220 E620 I5 H5 T6", "A240 E620 I5 H5 T6"}) {
    SCOPED_TRACE(blaster);
    start(blaster);
    EXPECT_EQ(emu8000_data0, 0x620);
    EXPECT_EQ(emu8000_data1, 0xA20);
    EXPECT_EQ(emu8000_data3, 0xE20);
    EXPECT_EQ(emu8000_data3 + 2, 0xE22);  // the pointer
    EXPECT_EQ(sound_config.midi_fm, 0);   // the FM voices are off
    EXPECT_EQ(sound_config.external_midi_active, 1);
    sound_close(nullptr);
    sound_library_reset();
  }
}

TEST_F(Emu8000Test, TheCompactLayoutIsFoundWhenOnlyItAnswersAndNothingWhenNeitherDoes) {
  {
    // The fitted chip's ports taken away: nothing answers at either layout.
    pc::release_ports(0x620, 4, &chip());
    pc::release_ports(0xA20, 4, &chip());
    pc::release_ports(0xE20, 4, &chip());
    EXPECT_EQ(emu8000_detect(0x220), 1);
    pc::Emu8000Settings s;
    s.compact = true;
    pc::Emu8000 compact(s);
    compact.claim();
    EXPECT_EQ(emu8000_detect(0x220), 0);
    EXPECT_EQ(emu8000_data0, 0x624);
    EXPECT_EQ(emu8000_data1, 0x628);
    EXPECT_EQ(emu8000_data3, 0x62C);
    emu8000_voice_count = 30;
    EXPECT_EQ(emu8000_init(), 0);
    EXPECT_EQ(emu8000_memory_words, 0x40000u);
  }
  chip().claim();
}

TEST_F(Emu8000Test, StartUpWritesTheConfigurationAndInitialisationArraysThenChecksTheAudioBit) {
  chip().log_registers(true);
  start();
  std::vector<Write> w = writes();
  // HWCF1, HWCF2, HWCF3 first.
  ASSERT_GE(w.size(), 3u);
  EXPECT_EQ(w[0], (Write{Port::kData1, 1, 29, 0x59}));
  EXPECT_EQ(w[1], (Write{Port::kData1, 1, 30, 0x20}));
  EXPECT_EQ(w[2], (Write{Port::kData1, 1, 31, 0}));
  // The arrays: INIT1 channel 0 gets the first table's first word, then
  // again with the odd words' bit 15, then the second table's; the last pass
  // writes the second table as stored.
  std::vector<uint32_t> init1_ch0, init1_ch1;
  for (const Write& x : w) {
    if (x.port == Port::kData1 && x.reg == 2 && x.channel == 0) init1_ch0.push_back(x.value);
    if (x.port == Port::kData1 && x.reg == 2 && x.channel == 1) init1_ch1.push_back(x.value);
  }
  EXPECT_EQ(init1_ch0, (std::vector<uint32_t>{0x03FF, 0x03FF, 0x0C10, 0x0C10}));
  EXPECT_EQ(init1_ch1, (std::vector<uint32_t>{0x0030, 0x8030, 0x8470, 0x8470}));
  // HWCF3 = 4 comes last of the configuration, and HWCF2 is read back with bit 6 set.
  auto audio_on = std::find(w.begin(), w.end(), Write{Port::kData1, 1, 31, 4});
  ASSERT_NE(audio_on, w.end());
  bool read_back = false;
  for (const auto& a : chip().register_log())
    if (!a.write && a.port == Port::kData1 && a.reg == 1 && a.channel == 30 && (a.value & 0x40)) read_back = true;
  EXPECT_TRUE(read_back);
  // The FM pass-through on voices 30 and 31.
  EXPECT_EQ(reg(PSST | 30), 0xFFFFFFE0u);
  EXPECT_EQ(reg(PSST | 31), 0x00FFFFF0u);
  EXPECT_EQ(reg(VTFT | 31), 0xFFFFFFFFu);

  // The close silences the voices and finds the pass-through in place.
  chip().register_log_clear();
  sound_close(nullptr);
  int silenced = 0;
  for (const Write& x : writes()) {
    EXPECT_FALSE(x.port == Port::kData0 && x.reg == 6 && x.channel >= 30);
    silenced += x.port == Port::kData1 && x.reg == 5 && x.value == 0x00FF;
  }
  EXPECT_EQ(silenced, 30);
}

TEST_F(Emu8000Test, SizingFindsFiveHundredTwelveKilobytesAndNoRamAsNone) {
  start();
  EXPECT_EQ(emu8000_memory_words, 0x40000u);
  struct Case {
    uint32_t ram_words, sized;
  };
  for (Case k : {Case{0, 0}, Case{0x80000, 0x80000}, Case{0x20000, 0x20000}}) {
    SCOPED_TRACE(k.ram_words);
    pc::release_ports(0x620, 4, &chip());
    pc::release_ports(0xA20, 4, &chip());
    pc::release_ports(0xE20, 4, &chip());
    pc::Emu8000Settings s;
    s.ram_words = k.ram_words;
    pc::Emu8000 other(s);
    other.claim();
    ASSERT_EQ(emu8000_detect(0x620), 0);
    EXPECT_EQ(emu8000_init(), 0);
    EXPECT_EQ(emu8000_memory_words, k.sized);
    pc::release_ports(0x620, 4, &other);
    pc::release_ports(0xA20, 4, &other);
    pc::release_ports(0xE20, 4, &other);
    chip().claim();
  }
}

TEST_F(Emu8000Test, AFrozenSampleCounterEndsTheWaitAfter0x4000UnchangedReads) {
  start();
  chip().freeze_counter(true);
  chip().log_registers(true);
  emu8000_wait_samples(100);
  size_t reads = 0;
  for (const auto& a : chip().register_log())
    if (!a.write && a.port == Port::kData2 && a.reg == 1 && a.channel == 27) ++reads;
  EXPECT_GE(reads, 0x4000u);
  EXPECT_LE(reads, 0x4003u);
  // A counting chip: the wait takes the samples' time.
  chip().freeze_counter(false);
  pc::Ticks before = pc::now();
  emu8000_wait_samples(441);
  EXPECT_NEAR(double(pc::now() - before) / pc::kPitHz, 0.01, 0.0005);
}

TEST_F(Emu8000Test, TheRomsIdentificationAndZerosBeforeEverySampleOfTheBuiltInSet) {
  start();
  uint32_t id = emu8000_read_rom_id();
  EXPECT_EQ(std::string({char(id), char(id >> 8), char(id >> 16), char(id >> 24)}), "GMR1");
  // Every sample the built-in set names is a waveform of the ROM, with at
  // least 46 zero words before it (a voice starts reading there).
  uint32_t record = emu8000_rom_set();
  ASSERT_NE(record, 0u);
  uint32_t samples = pc::peek32(record + 4 * SAMPLES);
  const auto& waves = pc::emu8000_rom_waves();
  size_t n = 0;
  for (; pc::peek32(samples + 16 * uint32_t(n)); ++n) {
    uint32_t start = pc::peek32(samples + 16 * uint32_t(n)), end = pc::peek32(samples + 16 * uint32_t(n) + 4);
    ASSERT_LT(n, waves.size());
    EXPECT_EQ(start, waves[n].start) << waves[n].name;
    if (waves[n].looped) {
      EXPECT_EQ(end, waves[n].end);
      EXPECT_EQ(pc::peek32(samples + 16 * uint32_t(n) + 8), waves[n].loop_start);
      EXPECT_EQ(pc::peek32(samples + 16 * uint32_t(n) + 12), waves[n].loop_end);
    } else {
      EXPECT_EQ(end, waves[n].end);
    }
    for (uint32_t a = start - 46; a < start; ++a) ASSERT_EQ(chip().memory_word(a), 0) << waves[n].name << " " << a;
    // A one-shot idles a few words past its end: zeros there too.
    for (uint32_t a = end; a < end + 10; ++a) ASSERT_EQ(chip().memory_word(a), 0) << waves[n].name;
    EXPECT_NE(chip().memory_word(start + 10), 0) << waves[n].name;
  }
  EXPECT_EQ(n, waves.size());
}

// --- voices --------------------------------------------------------------------------------------

TEST_F(Emu8000Test, TheAllocatorTakesTheCheapestVoiceWithItsTieBreaks) {
  start();
  struct Case {
    const char* what;
    std::map<int, std::array<int, 3>> voices;  // voice: state, target, envelope running
    int want;
  };
  const int playing = 0x0140, held = 0x01FF, free = EMU_VOICE_FREE;
  const Case cases[] = {
      {"the lowest volume target", {{7, {playing, 0x1000, 1}}}, 7},
      {"not sustained before sustained", {{4, {held, 0x0100, 1}}, {5, {playing, 0x0300, 1}}}, 5},
      {"released before playing", {{6, {free, 0x1000, 0}}, {8, {playing, 0x1000, 1}}}, 6},
      {"a free silent voice at once", {{12, {free, 0, 0}}, {13, {free, 0, 0}}}, 12},
      {"the last scanned among equals: odd after even", {}, 29},
      {"starting and reserved voices are never taken", {{28, {EMU_VOICE_STARTING, 0, 0}}, {29, {EMU_VOICE_RESERVED, 0, 0}}}, 27},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    for (int v = 0; v < 30; ++v) voice_as(v, playing, 0x8000, true);
    for (const auto& [v, s] : k.voices) voice_as(v, uint16_t(s[0]), uint16_t(s[1]), s[2]);
    EXPECT_EQ(emu8000_alloc_voice(EMU_VOICE_STARTING), k.want);
  }
  // A voice that has played out to its stop address comes before any cost.
  for (int v = 0; v < 30; ++v) voice_as(v, playing, 0x8000, true);
  voice_as(3, free, 0, 0);
  emu8000_voices[17].stop = 0x1000;
  emu8000_write32(uint16_t(CCCA | 17), 0x1004);
  emu8000_write32(uint16_t(PSST | 17), 0x1000);
  emu8000_write32(uint16_t(CSL | 17), 0x1008);
  EXPECT_EQ(emu8000_alloc_voice(EMU_VOICE_STARTING), 17);
  EXPECT_EQ(emu8000_voices[17].stop, 0u);
  EXPECT_EQ(reg(DCYSUSV | 17), 0x807Fu);
}

TEST_F(Emu8000Test, ANoteOnWritesItsRegistersInOrderAndStartsTheEnvelopeLast) {
  start();
  emu8000_controller(100, 7, 0);
  chip().log_registers(true);
  ASSERT_EQ(emu8000_note(100, 60, 0), 0);
  int v = -1;
  for (int i = 0; i < 30; ++i)
    if (emu8000_voices[i].state == 0x003C) v = i;
  ASSERT_GE(v, 0);
  std::vector<std::pair<int, int>> order;  // (port, register) of the voice's writes after IP = E000h
  bool started = false;
  for (const Write& x : writes()) {
    if (x.channel != v) continue;
    if (x.port == Port::kData3 && x.reg == 0 && x.value == 0xE000) started = true;
    else if (started) order.push_back({int(x.port), x.reg});
  }
  const std::vector<std::pair<int, int>> want = {
      {1, 5}, {0, 3}, {1, 4}, {2, 4}, {1, 6}, {2, 6}, {1, 7}, {3, 0}, {3, 1}, {2, 5},
      {2, 7}, {3, 2}, {3, 3}, {3, 4}, {3, 5}, {0, 1}, {0, 6}, {0, 7}, {1, 0}, {1, 5}};
  EXPECT_EQ(order, want);
  // The voice starts 46 words before its sample, at the pitch of middle C, panned to the centre.
  uint32_t record = emu8000_rom_set(), samples = pc::peek32(record + 4 * SAMPLES);
  uint32_t bright = pc::peek32(samples + 16 * 6);  // piano plays the bright wave
  const auto& keyed = chip().voice_log().back();
  EXPECT_EQ(keyed.kind, pc::Emu8000::VoiceEventKind::KeyOn);
  EXPECT_EQ(keyed.voice, v);
  EXPECT_EQ(keyed.address, bright - 46);
  EXPECT_EQ(keyed.pitch, emu8000_cents_to_pitch(-6));  // the cycle's 6 cents corrected
  EXPECT_EQ(keyed.pan, 127);
}

TEST_F(Emu8000Test, PanBytesFollowTheChannelPanClamped) {
  start();
  for (auto [pan, want] : {std::pair{0, 255}, {1, 253}, {64, 127}, {100, 55}, {127, 1}}) {
    SCOPED_TRACE(pan);
    emu8000_controller(pan, 10, 2);
    ASSERT_EQ(emu8000_note(90, 67, 2), 0);
    EXPECT_EQ(chip().voice_log().back().pan, want);
    emu8000_note_off(0, 67, 2);
  }
}

TEST_F(Emu8000Test, NoteOffsVelocityZeroAndTheSustainPedal) {
  start();
  auto voices_of = [](int channel, int key) {
    int n = 0;
    for (int v = 0; v < 30; ++v) n += emu8000_voices[v].state == (channel << 8 | key);
    return n;
  };
  ASSERT_EQ(emu8000_note(100, 64, 3), 0);
  EXPECT_EQ(voices_of(3, 64), 1);
  emu8000_note(0, 64, 3);  // velocity 0 is a note-off
  EXPECT_EQ(voices_of(3, 64), 0);
  EXPECT_EQ(chip().voice_log().back().kind, pc::Emu8000::VoiceEventKind::Release);

  emu8000_controller(127, 64, 3);
  emu8000_note(100, 65, 3);
  emu8000_note_off(0, 65, 3);
  EXPECT_EQ(voices_of(3, 0xFF), 1);  // held by the pedal, still sounding
  EXPECT_EQ(chip().voice_log().back().kind, pc::Emu8000::VoiceEventKind::KeyOn);
  emu8000_controller(64, 64, 3);  // 64 is still down
  EXPECT_EQ(voices_of(3, 0xFF), 1);
  emu8000_controller(63, 64, 3);
  EXPECT_EQ(voices_of(3, 0xFF), 0);
  EXPECT_EQ(chip().voice_log().back().kind, pc::Emu8000::VoiceEventKind::Release);
}

TEST_F(Emu8000Test, BendRangeZeroActsAsTwoAndAFullBendOfAHighNoteSaturates) {
  start();
  auto ip_of = [&](int key) {
    for (int v = 0; v < 30; ++v)
      if (emu8000_voices[v].state == (4 << 8 | key)) return reg(IP | v);
    return 0xFFFFFFFFu;
  };
  emu8000_note(100, 60, 4);
  uint32_t base = ip_of(60);
  emu8000_pitch_bend(127, 127, 4);  // range 2: + 2 semitones less a step
  EXPECT_EQ(ip_of(60), base + 2 * 341 * 8191 / 8192);
  emu8000_controller(0, 101, 4);
  emu8000_controller(0, 100, 4);
  emu8000_controller(0, 6, 4);  // bend range 0
  emu8000_pitch_bend(0, 0, 4);
  EXPECT_EQ(ip_of(60), base - 2 * 341);
  emu8000_controller(24, 6, 4);
  emu8000_note(100, 120, 4);
  emu8000_pitch_bend(127, 127, 4);
  EXPECT_EQ(ip_of(120), 0xFFFFu);
}

TEST_F(Emu8000Test, ControllersSendsAndUnsupportedOnes) {
  start();
  struct Case {
    int controller, value, result;
  };
  for (Case k : {Case{91, 127, 0}, Case{93, 100, 0}, Case{2, 5, 1}, Case{94, 1, 1}, Case{122, 0, 1}})
    EXPECT_EQ(emu8000_controller(k.value, k.controller, 5), k.result) << k.controller;
  EXPECT_EQ(emu8000_channels[5].reverb, 114);
  EXPECT_EQ(emu8000_channels[5].chorus, 90);
  // A registered parameter other than the bend range has no effect.
  emu8000_controller(0, 101, 5);
  emu8000_controller(1, 100, 5);
  EXPECT_EQ(emu8000_controller(12, 6, 5), 1);
  EXPECT_EQ(emu8000_channels[5].bend_range, 2);
}

TEST_F(Emu8000Test, ProgramChangesWithBankAndDrumKitFallbacks) {
  start();
  // Bank 5 has no program 20: bank 0's.
  emu8000_controller(5, 0, 1);
  EXPECT_EQ(emu8000_program_change(20, 1), 0);
  EXPECT_EQ(emu8000_channels[1].bank, 5);
  EXPECT_EQ(emu8000_channels[1].slot, 0);
  EXPECT_EQ(emu8000_channels[1].preset, 20);
  // Drums: a program above the kit takes the highest kit not above it.
  EXPECT_EQ(emu8000_program_change(40, 9), 0);
  EXPECT_EQ(emu8000_channels[9].preset, 128);
  // With no kit at all: bank 0 at the same program.
  uint32_t rom = emu8000_bank_slots[0];
  uint32_t copy = sound_block_alloc(256);
  // A bank of one preset (program 40 of bank 0) and no kit.
  uint32_t presets = copy;
  pc::poke8(presets, 40);
  pc::poke8(presets + 1, 0);
  pc::poke16(presets + 2, 0);
  pc::poke8(presets + 4, 0);
  pc::poke8(presets + 5, EMU8000_END_BANK);
  pc::poke16(presets + 6, 0);
  uint32_t record = copy + 64;
  for (int t = 0; t < 7; ++t) pc::poke32(record + 4 * uint32_t(t), t == PRESETS ? presets : copy + 128);
  emu8000_bank_slots[0] = record;
  EXPECT_EQ(emu8000_program_change(40, 9), 0);
  EXPECT_EQ(emu8000_channels[9].preset, 0);
  EXPECT_EQ(emu8000_program_change(41, 9), 1);
  emu8000_bank_slots[0] = rom;
  sound_block_free(copy);
}

TEST_F(Emu8000Test, GsChorusTypesWriteTheirWordsAndTypesAboveSevenAreRefused) {
  start();
  chip().log_registers(true);
  const uint8_t chorus6[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x38, 0x06, 0x01, 0xF7};
  EXPECT_EQ(emu8000_sysex(chorus6, int(sizeof chorus6)), 0);
  std::vector<Write> w = writes();
  EXPECT_EQ(w, (std::vector<Write>{{Port::kData1, 3, 9, 0xE600},
                                    {Port::kData1, 3, 12, 0x0B06},
                                    {Port::kData2, 3, 3, 0xBC00},
                                    {Port::kData1, 1, 9, 0x0006E000},
                                    {Port::kData1, 1, 10, 0x0083},
                                    {Port::kData1, 1, 13, 0x8000},
                                    {Port::kData1, 1, 14, 0}}));
  chip().register_log_clear();
  uint8_t bad[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x38, 0x08, 0x01, 0xF7};
  EXPECT_EQ(emu8000_sysex(bad, int(sizeof bad)), 1);
  bad[7] = 0x30;  // reverb type 8
  EXPECT_EQ(emu8000_sysex(bad, int(sizeof bad)), 1);
  bad[8] = 0x04;
  EXPECT_EQ(emu8000_sysex(bad, int(sizeof bad)), 0);
  EXPECT_EQ(writes().size(), 28u);
  const uint8_t other[] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
  EXPECT_EQ(emu8000_sysex(other, int(sizeof other)), 1);
}

TEST_F(Emu8000Test, NonRegisteredParametersChangeSoundingVoicesAndLaterNotes) {
  start();
  emu8000_note(100, 60, 6);
  int v = -1;
  for (int i = 0; i < 30; ++i)
    if (emu8000_voices[i].state == (6 << 8 | 60)) v = i;
  ASSERT_GE(v, 0);
  uint32_t cutoff = reg(IFATN | v) >> 8;
  // MSB 127, LSB 21: the filter cutoff, real time.
  emu8000_controller(127, 99, 6);
  emu8000_controller(21, 98, 6);
  EXPECT_EQ(emu8000_channels[6].nrpn_data, 8192);
  emu8000_controller(64, 6, 6);
  emu8000_controller(32, 38, 6);  // 8192 + 32
  EXPECT_EQ(reg(IFATN | v) >> 8, 64u);
  EXPECT_NE(reg(IFATN | v) >> 8, cutoff);
  // A new note takes the stored value.
  emu8000_note(100, 62, 6);
  for (int i = 0; i < 30; ++i) {
    if (emu8000_voices[i].state != (6 << 8 | 62)) continue;
    EXPECT_EQ(reg(IFATN | i) >> 8, reg(IFATN | v) >> 8);
  }
  // Reset all controllers clears the store.
  emu8000_controller(0, 121, 6);
  EXPECT_EQ(emu8000_channels[6].nrpn_set[21], 0);
  EXPECT_EQ(emu8000_channels[6].parameter_mode, 0);
}

TEST_F(Emu8000Test, ShutdownSilencesTheVoicesAndLeavesTheFmPassThrough) {
  start();
  emu8000_note(100, 60, 0);
  sound_close(nullptr);
  for (int v = 0; v < 30; ++v) EXPECT_EQ(reg(DCYSUSV | v) & 0x80, 0x80u);
  EXPECT_EQ(reg(PSST | 30), 0xFFFFFFE0u);
  EXPECT_EQ(emu8000_bank_slots[0], 0u);
}

}  // namespace
}  // namespace sounddrv::testing
