// The MIDI drivers: the FM chip with an instrument set made of a melodic and a
// drum bank, songs from Standard MIDI Files in memory played to their end and
// again, channel volume on the FM chip, and the MPU-401.
#include <algorithm>

#include "platform/devices/mpu401.h"
#include "platform/devices/opl3.h"
#include "sounddrv/sound_config.h"
#include "soundkit/tests/kit_fixture.h"
#include "tools/formats/midi_writer.h"
#include "tools/setup/setup_music_data.h"

namespace soundkit::testing {
namespace {

using Bytes = std::vector<uint8_t>;

tools::FmOperator kMod{0x01, 0x10, 0xF2, 0x35, 0}, kCar{0x01, 0x00, 0xF2, 0x35, 0};
// A melodic bank of two records and a drum bank holding one record. The tests play note 36 on
// channel 10 (status 0x99) from the drum bank.
Bytes melodic_bank() { return tools::fm_bank_file({tools::fm_record(0, kMod, 0x00, kCar), tools::fm_record(0, kMod, 0x01, kCar)}, 0, {}); }
Bytes drum_bank() { return tools::fm_bank_file({}, 36, {tools::fm_record(40, kMod, 0x00, kCar)}); }

class KitMidi : public KitTest {
 protected:
  std::string sound() const override { return sound_; }
  void SetUp() override {
    KitTest::SetUp();
    // The timer runs before the MIDI system starts, since songs are sequenced from it.
    ASSERT_EQ(timer_system_start(0xFF00), KIT_OK);
    ASSERT_EQ(midi_system_start("", 0), KIT_OK);
  }
  void TearDown() override {
    // driver stays 0 when no start succeeded, and then there is nothing to release.
    if (driver) {
      EXPECT_EQ(midi_driver_release(driver, 1), KIT_OK);
    }
    EXPECT_EQ(midi_system_stop(), KIT_OK);
    EXPECT_EQ(timer_system_stop(), KIT_OK);
    // Every DPMI lock taken by the MIDI system must have been undone by release and the stops.
    EXPECT_EQ(pc::dpmi_lock_balance(), 0) << pc::dpmi_lock_report();
    KitTest::TearDown();
  }
  uint16_t start(uint16_t type, uint16_t port) {
    KitHardware hw{};
    hw.port = port;
    return midi_driver_start(type, &hw, &driver);
  }
  void fm_with_banks() {
    ASSERT_EQ(start(MIDI_FM, 0x388), KIT_OK);
    // The banks sit at 0x1000 and 0x2000 and songs at 0x4000, so no image overwrites another. Both
    // banks go to one driver to make the set.
    ASSERT_EQ(midi_instruments(driver, put(melodic_bank(), 0x1000), 1), KIT_OK);
    ASSERT_EQ(midi_instruments(driver, put(drum_bank(), 0x2000), 1), KIT_OK);
  }
  uint32_t prepare(const Bytes& smf, uint16_t* result = nullptr) {
    SongStartRecord r{};
    r.address = put(smf, 0x4000);
    uint32_t map[16];
    // 255 in every entry keeps all 16 channels where they are.
    std::fill(std::begin(map), std::end(map), 255u);
    uint32_t song = 0;
    uint16_t e = song_prepare(driver, &r, map, &song);
    // Given a result pointer, the caller judges the outcome itself; otherwise any failure fails
    // the test.
    if (result) {
      *result = e;
    } else {
      EXPECT_EQ(e, KIT_OK) << kit_error_text(e);
    }
    return song;
  }
  // Key-on writes to the FM chip since the last clear: the channel's register.
  static int key_ons() {
    int n = 0;
    for (const auto& e : pc::opl_chip()->log())
      if ((e.reg & 0xF0) == 0xB0 && (e.reg & 0x0F) <= 8 && (e.value & 0x20)) ++n;
    return n;
  }
  std::string sound_ = "sb16:220:5:1:5,opl3:388,mpu:330";
  uint32_t driver = 0;
};

TEST_F(KitMidi, TheFmDriverFindsTheChipsKindAndRefusesABankItCannotPlay) {
  ASSERT_EQ(start(MIDI_FM, 0x388), KIT_OK);
  // The OPL3 configured in sound_ is recognised as one.
  EXPECT_EQ(sounddrv::sound_config.midi_opl3, 1);
  Bytes garbage(200, 0xFF);
  EXPECT_EQ(midi_instruments(driver, put(garbage, 0), 1), KIT_ERR_BAD_BANK);
  Bytes odd = melodic_bank();
  odd[0x28] = 7;  // a record of no kind the chip plays
  EXPECT_EQ(midi_instruments(driver, put(odd, 0), 1), KIT_ERR_BAD_BANK);
  // An image that starts 8 bytes before the end of memory cannot hold a bank.
  EXPECT_EQ(midi_instruments(driver, pc::memory_size() - 8, 1), KIT_ERR_BAD_BANK);
  EXPECT_EQ(start(MIDI_FM, 0x388), KIT_ERR_ALREADY_STARTED);
}

TEST_F(KitMidi, AMelodicAndADrumBankMakeOneSetThatPlaysBoth) {
  fm_with_banks();
  pc::opl_chip()->log_clear();
  const uint8_t drum[3] = {0x99, 36, 100}, note[3] = {0x90, 60, 100}, bad[3] = {0x60, 1, 2};
  EXPECT_EQ(midi_send(driver, drum), KIT_OK);
  EXPECT_EQ(midi_send(driver, note), KIT_OK);
  // One key-on for the drum and one for the melodic note.
  EXPECT_EQ(key_ons(), 2);
  // Status 0x60 lacks the high bit, so it is not a channel message.
  EXPECT_NE(midi_send(driver, bad), KIT_OK);
}

TEST_F(KitMidi, ASongInMemoryPlaysToItsEndThenRewoundPlaysAgain) {
  fm_with_banks();
  using namespace tools;
  // Four quarter notes at 120 beats a minute: two seconds.
  MidiTrack t = {smf_program(0, 0, 0)};
  for (int i = 0; i < 4; ++i) {
    // At 96 ticks a quarter and 120 beats a minute, note i starts at i × 0.5 s and ends 90 ticks
    // later. The end-of-track meta at tick 384 falls at 2.0 s.
    t.push_back(smf_note_on(uint32_t(i * 96), 0, 60 + i, 100));
    t.push_back(smf_note_off(uint32_t(i * 96 + 90), 0, 60 + i));
  }
  t.push_back(smf_meta(384, 0x2F, {}));
  uint32_t song = prepare(smf_file(96, {t}));
  pc::opl_chip()->log_clear();
  ASSERT_EQ(song_start(song), KIT_OK);
  EXPECT_EQ(song_finished(song), 0);
  run_for(0.9);
  // By 0.9 s, the notes at 0 s and 0.5 s have keyed on.
  EXPECT_EQ(key_ons(), 2);
  EXPECT_EQ(song_finished(song), 0);
  run_for(1.2);
  // At 2.1 s, all four notes have keyed on and the end at 2.0 s has been passed.
  EXPECT_EQ(key_ons(), 4);
  EXPECT_EQ(song_finished(song), 1);
  ASSERT_EQ(song_rewind(song), KIT_OK);
  EXPECT_EQ(song_finished(song), 0);
  ASSERT_EQ(song_start(song), KIT_OK);
  run_for(0.7);
  // 0.7 s after the restart, the notes at 0 s and 0.5 s add two key-ons: 4 + 2 = 6.
  EXPECT_EQ(key_ons(), 6);
  ASSERT_EQ(song_stop(song), KIT_OK);
  run_for(2.0);
  // A stopped song keys on nothing more.
  EXPECT_EQ(key_ons(), 6);
  EXPECT_EQ(song_release(song), KIT_OK);
  EXPECT_EQ(song_start(song), KIT_ERR_BAD_HANDLE);
}

TEST_F(KitMidi, OnTheFmChipAChannelVolumeOf0IsSilenceAndASentVolumeRaisesHeldNotes) {
  fm_with_banks();
  using namespace tools;
  // Channel 3's volume (controller 7) is set to 0 before its note starts, and the note is held
  // until the end at tick 960.
  MidiTrack t = {smf_program(0, 3, 0), smf_controller(0, 3, 7, 0), smf_note_on(0, 3, 60, 100),
                 smf_meta(960, 0x2F, {})};
  uint32_t song = prepare(smf_file(96, {t}));
  ASSERT_EQ(song_start(song), KIT_OK);
  run_for(0.2);
  // The carrier's total level of the voice that plays: fully attenuated.
  auto carrier_level = [] {
    int voice = -1;
    for (int v = 0; v < 18; ++v) {
      // Voices 9..17 use the OPL3's second bank at 0x100, where voice 9 maps to 0x1B0.
      uint16_t reg = uint16_t((v >= 9 ? 0x100 : 0) + 0xB0 + v % 9);
      if (pc::opl_chip()->reg(reg) & 0x20) voice = v;
    }
    // The channel's first-operator offsets; its carrier is 3 further on, so 0x40 + 3 = 0x43 gives
    // the carrier's total level. Its low 6 bits hold the attenuation, with 0x3F the most.
    static const uint8_t slot[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
    return voice < 0 ? -1 : pc::opl_chip()->reg(uint16_t((voice >= 9 ? 0x100 : 0) | (0x43 + slot[voice % 9]))) & 0x3F;
  };
  EXPECT_GE(carrier_level(), 0x3E);  // the chip's most attenuation, or a step from it
  const uint8_t up[3] = {0xB3, 7, 126};
  ASSERT_EQ(midi_send(driver, up), KIT_OK);
  // The raised volume reaches the note that is already sounding, not only later notes.
  EXPECT_LT(carrier_level(), 0x10);
  song_release(song);
}

TEST_F(KitMidi, DamagedAndOversizedSongsAreRefused) {
  ASSERT_EQ(start(MIDI_FM, 0x388), KIT_OK);
  uint16_t e = 0;
  // A track chunk that is not one, and a track whose note runs past its end.
  prepare(Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'X', 0, 0, 0, 0}, &e);
  EXPECT_EQ(e, KIT_ERR_BAD_SONG);
  prepare(Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 3, 0, 0x90, 60}, &e);
  EXPECT_EQ(e, KIT_ERR_BAD_SONG);
  // 64 zero bytes have no header chunk at all.
  prepare(Bytes(64, 0), &e);
  EXPECT_EQ(e, KIT_ERR_BAD_SONG);
  using namespace tools;
  MidiTrack big;
  // 20,000 note-ons are more events than the song room holds.
  for (uint32_t i = 0; i < 20000; ++i) big.push_back(smf_note_on(i, i % 16, 40 + i % 40, 1 + i % 100));
  prepare(smf_file(96, {big}), &e);
  EXPECT_EQ(e, KIT_ERR_SONG_TOO_LARGE);
}

TEST_F(KitMidi, OnTheMpu401SongsAndSendsReachTheInterface) {
  ASSERT_EQ(start(MIDI_GENERAL, 0x330), KIT_OK);
  pc::mpu401()->log_clear();
  using namespace tools;
  // The note lasts 48 ticks (0.25 s) and the track ends at 96 (0.5 s), so after run_for(0.5) the
  // song has finished.
  MidiTrack t = {smf_note_on(0, 0, 64, 90), smf_note_off(48, 0, 64), smf_meta(96, 0x2F, {})};
  uint32_t song = prepare(smf_file(96, {t}));
  ASSERT_EQ(song_start(song), KIT_OK);
  run_for(0.5);
  const uint8_t fade[3] = {0xB4, 7, 40};
  ASSERT_EQ(midi_send(driver, fade), KIT_OK);
  std::vector<uint8_t> bytes;
  for (const auto& b : pc::mpu401()->byte_log()) bytes.push_back(b.value);
  const Bytes on = {0x90, 64, 90}, sent = {0xB4, 7, 40};
  // The song's note-on and the sent controller message must both reach the interface byte for
  // byte.
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), on.begin(), on.end()), bytes.end());
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), sent.begin(), sent.end()), bytes.end());
  EXPECT_EQ(song_finished(song), 1);
}

TEST_F(KitMidi, DriversTheKitHasNoneForOrThatFindNoHardwareFailToStart) {
  // The AWE32 type is declared but has no driver, and 0xA00F is no known type.
  EXPECT_EQ(start(MIDI_AWE32, 0x620), KIT_ERR_NO_DRIVER);
  EXPECT_EQ(start(0xA00F, 0x330), KIT_ERR_NO_DRIVER);
  // Neither port has the device configured in sound_.
  EXPECT_EQ(start(MIDI_GENERAL, 0x300), KIT_ERR_NO_ANSWER);
  EXPECT_EQ(start(MIDI_FM, 0x38C), KIT_ERR_NO_ANSWER);
  // Zeroed so that TearDown releases nothing.
  driver = 0;
}

class KitMidiOpl2 : public KitMidi {
 protected:
  void SetUp() override {
    // Only an OPL2 for FM, so the driver must run it as one.
    sound_ = "sb16:220:5:1:5,opl2:388";
    KitMidi::SetUp();
  }
};

TEST_F(KitMidiOpl2, AnOpl2IsPlayedAsOne) {
  ASSERT_EQ(start(MIDI_FM, 0x388), KIT_OK);
  EXPECT_EQ(sounddrv::sound_config.midi_opl3, 0);
}

}  // namespace
}  // namespace soundkit::testing
