// The FM voice manager on the emulated chips: which voice a note takes, what
// a steal, a pan or a four-operator instrument writes, and release tails.
#include "sounddrv/fm_voices.h"

#include <vector>

#include "platform/devices/opl3.h"
#include "platform/devices/sound_devices.h"
#include "platform/machine/memory.h"
#include "sounddrv/opl_registers.h"
#include "sounddrv/songs.h"
#include "sounddrv/tests/sound_fixture.h"
#include "tools/setup/setup_music_data.h"

namespace sounddrv::testing {
namespace {

// Program 0: a plain two-operator sound; program 1: a four-operator one; the
// drums 36 and 37 play notes 40 and 50; program 2 plays an octave down.
std::vector<uint8_t> test_bank() {
  tools::FmOperator mod{0x01, 0x10, 0xF2, 0x35, 0}, car{0x01, 0x00, 0xF2, 0x35, 0};
  tools::FmOperator four[4] = {mod, car, mod, car};
  return tools::fm_bank_file(
      {tools::fm_record(0, mod, 0x00, car), tools::fm_record_four(0, four, 0x00, 0x01), tools::fm_record(0xF4, mod, 0x00, car)},
      36, {tools::fm_record(40, mod, 0x00, car), tools::fm_record(50, mod, 0x00, car)});
}

// One write to a key register (B0h–B8h of either bank), decoded; fnum joins the written value's
// low five bits with the A0h-register byte that keys() reads from the chip afterwards.
struct Key {
  int voice;
  bool on;
  uint16_t fnum;  // block and F-number of the write
  bool operator==(const Key&) const = default;
};

// Each test calls start() before playing notes, and may call it again to switch between the OPL2
// and the OPL3; midi_channels is shared by all tests, so any field a test changes is put back
// before it ends.
class FmVoices : public SoundLibraryTest {
 protected:
  // The BIOS tick count is set before the bank loads, and the chip log is cleared last, so keys()
  // sees only the writes the test itself causes.
  void start(bool opl3) {
    fm_music(opl3);
    set_bios_ticks(100);
    ASSERT_EQ(load_bank(test_bank()), 1);
    pc::opl_chip()->log_clear();
  }
  void TearDown() override {
    // The banks are freed before the base teardown runs.
    fm_banks_free();
    SoundLibraryTest::TearDown();
  }
  // The key register writes since the last clear.
  static std::vector<Key> keys() {
    std::vector<Key> v;
    for (const pc::Opl3::LogEntry& e : pc::opl_chip()->log()) {
      int r = e.reg & 0xFF;
      if (r < 0xB0 || r > 0xB8) continue;
      // The bank bit picks the second set of nine voices: register 1B8h gives 1 * 9 + 8 = voice
      // 17.
      int voice = (e.reg >> 8) * 9 + (r - 0xB0);
      uint8_t low = pc::opl_chip()->reg(uint16_t((e.reg & 0x100) | (0xA0 + (r - 0xB0))));
      v.push_back({voice, (e.value & OPL_KEY_ON) != 0, uint16_t((e.value & 0x1F) << 8 | low)});
    }
    return v;
  }
  // Returns the lowest-numbered voice that is owned and has the note, or -1 when none is; a
  // released but not yet freed voice still counts.
  static int owner_of_note(int note) {
    for (int v = 0; v < FM_VOICES; ++v)
      if (fm_voices[v].owner != VOICE_FREE && fm_voices[v].note == note) return v;
    return -1;
  }
  // The voice manager takes its release times from this BIOS data area counter, as the tail test
  // shows.
  static void set_bios_ticks(uint32_t t) { pc::poke32(pc::kBdaTickCount, t); }
  // A voice's carrier total level register (second operator).
  static uint8_t carrier_level(int voice) {
    // Operator offsets of the second (carrier) operator for each of the nine channels; voice 17
    // reads register 100h | (43h + 18) = 155h.
    static const uint8_t slot[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
    return pc::opl_chip()->reg(uint16_t((voice >= 9 ? 0x100 : 0) | (0x43 + slot[voice % 9])));
  }
};

// Nine notes on one channel take voices 0 to 8 in order, so the tenth has no free voice.
TEST_F(FmVoices, OnAnOpl2TheTenthNoteOfAChannelStealsItsLastVoiceKeyedOffFirst) {
  start(false);
  for (int i = 0; i < 9; ++i) midi_note_on(60 + i, 0, 100);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(owner_of_note(60 + i), i);
  pc::opl_chip()->log_clear();
  midi_note_on(69, 0, 100);
  EXPECT_EQ(owner_of_note(69), 8);
  EXPECT_EQ(owner_of_note(68), -1);
  // The chip starts a note's attack only when its key goes from off to on.
  std::vector<Key> k = keys();
  ASSERT_EQ(k.size(), 2u);
  EXPECT_EQ(k[0].voice, 8);
  EXPECT_FALSE(k[0].on);
  EXPECT_EQ(k[1], (Key{8, true, opl_note_fnum(69, 0)}));
}

TEST_F(FmVoices, StealsTakeTheHighestChannelAtOrAboveTheAskingOneAndSpareProtectedAndHeldVoices) {
  // Voice v plays note 40 + v on channels[v]: spread cycles channels 0–3, while grouped gives
  // three voices to each of channels 0, 1 and 2.
  const int spread[9] = {0, 1, 2, 3, 0, 1, 2, 3, 0}, grouped[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
  struct Case {
    const char* what;
    const int* channels;   // of the voices' notes 40 + voice
    int protect_channel;   // -1 none
    int held_voice;        // its note ends under sustain; -1 none
    int channel;           // of the new note
    int taken;             // voice, or -1 for none
  } cases[] = {
      {"channel 5 finds every voice on channels 0..3: dropped", spread, -1, -1, 5, -1},
      {"channel 2 takes the last voice of channel 3", spread, -1, -1, 2, 7},
      {"channel 3 protected: channel 2 takes the last of channel 2", spread, 3, -1, 2, 6},
      {"a held voice goes before any steal", grouped, -1, 4, 0, 4},
      {"a held voice of a protected channel stays", grouped, 1, 4, 0, 8},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    start(false);
    // start() is not relied on to clear these, so each case resets them itself.
    for (MidiChannel& c : midi_channels) c.protect = c.sustain = 0;
    if (k.protect_channel >= 0) midi_channels[k.protect_channel].protect = 1;
    for (int v = 0; v < 9; ++v) midi_note_on(40 + v, k.channels[v], 100);
    if (k.held_voice >= 0) {
      midi_channels[k.channels[k.held_voice]].sustain = 1;
      midi_note_off(40 + k.held_voice, k.channels[k.held_voice]);
      EXPECT_EQ(fm_voices[k.held_voice].held, 1);
    }
    midi_note_on(80, k.channel, 100);
    EXPECT_EQ(owner_of_note(80), k.taken);
  }
  // Leaves no protected or sustained channel for the tests that follow.
  for (MidiChannel& c : midi_channels) c.protect = c.sustain = 0;
}

TEST_F(FmVoices, OnAnOpl3NotesTakeTheLastVoicesAndPanAsOutputsOrTwoVoices) {
  start(true);
  MidiChannel& c = midi_channels[0];
  c.pan = 64;
  midi_note_on(60, 0, 127);
  std::vector<Key> k = keys();
  ASSERT_EQ(k.size(), 1u);
  // On the OPL3 the first note takes the last voice, 17, and a centred pan sets both output bits
  // (30h) of its C8h register in the second bank.
  EXPECT_EQ(k[0], (Key{17, true, opl_note_fnum(60, 0)}));  // register 1B8h
  EXPECT_EQ(pc::opl_chip()->reg(0x1C8) & 0x30, 0x30);
  uint8_t full = carrier_level(17);

  struct Case {
    int pan;
    std::vector<int> voices;
    std::vector<uint8_t> outputs;
    std::vector<int> level_numerator;  // of 32
  } cases[] = {
      {0, {16}, {0x10}, {32}},
      {16, {16}, {0x10}, {32}},
      {127, {16}, {0x20}, {32}},
      {48, {16}, {0x30}, {32}},
      {32, {16, 15}, {0x20, 0x10}, {16, 32}},
      {96, {16, 15}, {0x20, 0x10}, {32, 15}},
  };
  // Each case starts afresh, plays a centred note on voice 17, then plays note 62 at the case's
  // pan; pans 32 and 96 spread that note over voices 16 and 15 with different levels.
  for (const Case& p : cases) {
    SCOPED_TRACE(p.pan);
    start(true);
    c.pan = 64;
    midi_note_on(60, 0, 127);  // voice 17, as above
    c.pan = uint8_t(p.pan);
    midi_note_on(62, 0, 127);
    std::vector<Key> k = keys();
    ASSERT_EQ(k.size(), 1 + p.voices.size());
    for (size_t i = 0; i < p.voices.size(); ++i) {
      int v = p.voices[i];
      EXPECT_EQ(fm_voices[v].note, 62);
      // Register 1C0h + v - 9 only addresses voices 9 to 17, which covers every voice in the
      // cases.
      EXPECT_EQ(pc::opl_chip()->reg(uint16_t(0x1C0 + v - 9)) & 0x30, p.outputs[i]);
      // Recomputes the expected carrier total level: for a numerator of 16, the level is 127, a =
      // (63 * 127 >> 8) + 1 = 32, and the register holds 31; for 32, a reaches 63 and the register
      // holds 0.
      int level = 255 * p.level_numerator[i] / 32;
      int a = ((63 - 0) * level >> 8) + 1;
      EXPECT_EQ(carrier_level(v), 63 - (a > 63 ? 63 : a));
    }
  }
  // The centred velocity-127 note gave the loudest level, the same 0 worked above.
  EXPECT_EQ(full, 0);
  c.pan = 64;
}

TEST_F(FmVoices, AnOpl2PlaysEveryPanOnOneVoiceWithNoOutputBits) {
  start(false);
  midi_channels[0].pan = 32;
  midi_note_on(60, 0, 127);
  ASSERT_EQ(keys().size(), 1u);
  EXPECT_EQ(pc::opl_chip()->reg(0xC0) & 0x30, 0);
}

// Program 1 pairs voice 0 with voice 3: bit 0 of 104h is set, voice 3 takes channel 1 as owner,
// and only voice 0 is keyed.
TEST_F(FmVoices, AFourOperatorNotePairsTwoVoicesAndATwoOperatorNoteTakingAHalfEndsThePair) {
  start(true);
  midi_channels[1].program = 1;
  midi_note_on(60, 1, 100);
  EXPECT_EQ(pc::opl_chip()->reg(0x104), 0x01);
  EXPECT_EQ(fm_voices[0].four_op, 1);
  EXPECT_EQ(fm_voices[3].four_op, 2);
  EXPECT_EQ(fm_voices[3].owner, 1);
  // Operators 3 and 4 of the pair are channel 3's.
  EXPECT_EQ(pc::opl_chip()->reg(0xC3) & 0x01, 0x01);
  std::vector<Key> k = keys();
  ASSERT_EQ(k.size(), 1u);
  EXPECT_EQ(k[0].voice, 0);

  midi_note_off(60, 1);
  EXPECT_EQ(fm_voices[0].owner, VOICE_FREE);
  EXPECT_EQ(fm_voices[3].owner, VOICE_FREE);
  // Sixteen notes fill every other voice; the seventeenth takes a half.
  for (int i = 0; i < 16; ++i) midi_note_on(40 + i, 0, 100);
  EXPECT_EQ(pc::opl_chip()->reg(0x104), 0x01);
  // The seventeenth note can only take voice 3, which clears bit 0 of 104h and the four-operator
  // marks on both halves.
  midi_note_on(70, 0, 100);
  EXPECT_EQ(owner_of_note(70), 3);
  EXPECT_EQ(pc::opl_chip()->reg(0x104), 0x00);
  EXPECT_EQ(fm_voices[0].four_op, 0);
  EXPECT_EQ(fm_voices[3].four_op, 0);
  EXPECT_EQ(fm_voices[0].owner, VOICE_FREE);

  // A four-operator instrument is the OPL3's: an OPL2 plays nothing for it.
  start(false);
  midi_channels[1].program = 1;
  midi_note_on(60, 1, 100);
  EXPECT_TRUE(keys().empty());
  midi_channels[1].program = 0;
}

TEST_F(FmVoices, AReleasedVoiceIsMutedOnlyAfterItsTail) {
  start(false);
  set_bios_ticks(1000);
  midi_note_on(60, 0, 100);
  midi_note_off(60, 0);
  // released holds the tick of the note-off; the voice is keyed off but its carrier is not yet
  // muted.
  EXPECT_EQ(fm_voices[0].released, 1000u);
  EXPECT_FALSE(keys().back().on);
  EXPECT_NE(carrier_level(0) & 0x3F, 0x3F);
  for (uint32_t t : {1001u, 1006u}) {
    set_bios_ticks(t);
    fm_release_idle();
    EXPECT_NE(carrier_level(0) & 0x3F, 0x3F) << t;
  }
  // Seven ticks after the note-off, the carrier level goes to 3Fh and released is cleared.
  set_bios_ticks(1007);
  fm_release_idle();
  EXPECT_EQ(carrier_level(0) & 0x3F, 0x3F);
  EXPECT_EQ(fm_voices[0].released, 0u);
  // Over midnight the tail counts on.
  set_bios_ticks(1573035);
  midi_note_on(61, 0, 100);
  midi_note_off(61, 0);
  set_bios_ticks(5);
  fm_release_idle();
  EXPECT_EQ(fm_voices[0].released, 0u);
}

TEST_F(FmVoices, DrumsPlayTheirRecordsPitchMelodicNotesTheirTranspose) {
  start(false);
  // Keys 36 and 37 play their records' notes, 40 and 50; key 38 has no record, so it writes
  // nothing.
  midi_note_on(36, 9, 100);
  midi_note_on(37, 9, 100);
  midi_note_on(38, 9, 100);  // no record: silent
  midi_channels[2].program = 2;
  // Program 2 plays its note transposed an octave down, so note 72 sounds with note 60's F-number.
  midi_note_on(72, 2, 100);
  std::vector<Key> k = keys();
  ASSERT_EQ(k.size(), 3u);
  EXPECT_EQ(k[0].fnum, opl_note_fnum(40, 0));
  EXPECT_EQ(k[1].fnum, opl_note_fnum(50, 0));
  EXPECT_EQ(k[2].fnum, opl_note_fnum(60, 0));
}

TEST_F(FmVoices, AllNotesOffKeysOffAndMutesAtOnce) {
  start(true);
  midi_channels[1].program = 1;
  midi_note_on(60, 1, 100);
  midi_channels[0].sustain = 1;
  midi_note_on(62, 0, 100);
  midi_note_off(62, 0);
  // Clears the held note and the four-operator pair together, together with the channel's sustain.
  fm_all_notes_off();
  for (int v = 0; v < FM_VOICES; ++v) {
    EXPECT_EQ(fm_voices[v].owner, VOICE_FREE) << v;
    EXPECT_EQ(fm_voices[v].released, 0u) << v;
    EXPECT_EQ(pc::opl_chip()->reg(uint16_t((v >= 9 ? 0x100 : 0) | (0xB0 + v % 9))) & OPL_KEY_ON, 0) << v;
  }
  EXPECT_EQ(midi_channels[0].sustain, 0);
  // The held note on voice 17 is muted at once, with no release tail.
  EXPECT_EQ(carrier_level(17) & 0x3F, 0x3F);
  midi_channels[1].program = 0;
}

TEST_F(FmVoices, ABankLoadedAgainIsProgrammedAfreshIntoTheVoices) {
  start(false);
  midi_note_on(60, 0, 100);
  midi_note_off(60, 0);
  set_bios_ticks(200);
  fm_release_idle();  // voice 0 idle again: the next note takes it
  EXPECT_NE(fm_voices[0].record, 0u);
  // Another bank, likely at the same address, with another instrument for program 0.
  auto other = tools::fm_bank_file({tools::fm_record(0, {0x02, 0x20, 0xF4, 0x44, 0}, 0x01, {0x03, 0x00, 0xF4, 0x44, 0})},
                                   36, {});
  ASSERT_EQ(load_bank(other), 1);
  // The reload clears each voice's record, so the next note writes every operator register, not
  // only the levels.
  EXPECT_EQ(fm_voices[0].record, 0u);
  midi_note_on(60, 0, 100);
  EXPECT_EQ(pc::opl_chip()->reg(0x20), 0x02);  // the new modulator, not only new levels
  EXPECT_EQ(pc::opl_chip()->reg(0xC0) & 0x0F, 0x01);
}

// The image belongs to the caller: the heap's free total, the image's first byte and the caller's
// lock are all unchanged after the release.
TEST_F(FmVoices, ABankInTheCallersMemoryPlaysAndIsLeftToItsOwnerAtTheRelease) {
  fm_music(false);
  std::vector<uint8_t> bank = test_bank();
  uint32_t image = sample_of(bank);
  uint32_t free_before = pc::heap_total_free();
  ASSERT_EQ(fm_bank_use_image(image, uint32_t(bank.size()), 0), 1);
  midi_note_on(36, 9, 100);
  ASSERT_EQ(keys().size(), 1u);
  EXPECT_EQ(keys()[0].fnum, opl_note_fnum(40, 0));
  fm_banks_free();
  EXPECT_EQ(pc::heap_total_free(), free_before);
  EXPECT_EQ(pc::peek8(image), bank[0]);  // neither freed nor touched
  EXPECT_EQ(pc::dpmi_lock_balance(), 1);  // the owner's lock stays
  // An image shorter than the header is refused, and slot 0 is left empty.
  EXPECT_EQ(fm_bank_use_image(image, FM_BANK_HEADER_SIZE - 1, 0), 0);
  EXPECT_EQ(fm_bank_slots[0].block, 0u);
  free_samples();
}

}  // namespace
}  // namespace sounddrv::testing
