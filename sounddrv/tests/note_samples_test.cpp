// Notes the effect list maps to samples: which sample a note starts, at what
// level, pitch and pan, queued after another, and instead of the FM chip.
#include "sounddrv/note_samples.h"

#include <filesystem>

#include "platform/devices/opl3.h"
#include "platform/devices/sound_devices.h"
#include "sounddrv/digital_engine.h"
#include "sounddrv/effect_list.h"
#include "sounddrv/songs.h"
#include "sounddrv/tests/sound_fixture.h"
#include "tools/formats/wav_writer.h"

namespace sounddrv::testing {
namespace {

// The fixture opens a blaster card with 16-bit output, writes one 4000-sample WAV under two names,
// and loads an effect list with a drum record for note 38 (volume 64, pan 10) and a record for
// program 5.
class NoteSamples : public SoundLibraryTest {
 protected:
  void SetUp() override {
    SoundLibraryTest::SetUp();
    ASSERT_EQ(open_with("blaster=A220 I5 D1 H5 T6\nawe=0\n16bit=1\nmidi=blaster\nwave=blaster\n"), 1);
    std::filesystem::create_directories(c + "/SOUND");
    std::vector<uint8_t> wav = tools::wav_bytes(tools::WavSpec{}, tools::pcm16_bytes(distinct_samples(4000, 0x5EED)));
    for (const char* path : {"/SOUND/SNARE.WAV", "/SOUND/TONE.WAV"}) put_file(c + path, std::string(wav.begin(), wav.end()));
    write_config("SOUND/WAV.CFG", "d38 v64 p10 snare.wav\ni5 o60 tone.wav\n");
    ASSERT_EQ(load_effect_list("SOUND\\wav.cfg", ""), 1);
  }
  void TearDown() override {
    // The effect list is dropped before the close, and the lock balance must be back to zero once
    // everything is freed.
    load_effect_list(nullptr, nullptr);
    sound_close("");
    sound_free_resources();
    EXPECT_EQ(pc::dpmi_lock_balance(), 0) << pc::dpmi_lock_report();
    SoundLibraryTest::TearDown();
  }
  struct Voice {
    int volume, pan, note;
  };
  // The handle's high byte is the voice slot, which indexes the engine's per-slot arrays.
  static Voice voice(uint16_t handle) {
    int slot = handle >> 8;
    return {voice_volume[slot], voice_pan[slot], voice_note[slot]};
  }
};

// The expected volumes are traced: (64 * 255 >> 7) >> 1 = 63, ((100 + 190) * 127 / 157) >> 1 = 234
// >> 1 = 117, and 255 >> 1 = 127.
TEST_F(NoteSamples, AMappedNoteStartsItsEffectAtTheNotesLevelPitchAndPan) {
  midi_channels[2].program = 5;
  midi_channels[2].pan = 100;
  struct Case {
    const char* what;
    int note, channel, velocity, pan;
    int volume, voice_pan, note_offset;
  } cases[] = {
      // Full level 255, at the effect's volume 64 of 128, halved for the engine.
      {"a drum at the effect's volume and pan, its own pitch", 38, 9, 127, NO_NOTE_PAN, (64 * 255 >> 7) >> 1, 10, 64},
      {"a program's note an octave above the effect's base note, the channel's pan", 72, 2, 100, NO_NOTE_PAN,
       ((100 + 190) * 127 / 157) >> 1, 100, 76},
      {"a pan given with the note", 60, 2, 127, 30, 255 >> 1, 30, 64},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    uint16_t h = play_note_sample(k.note, k.channel, k.velocity, k.pan);
    ASSERT_NE(h, NO_VOICE);
    Voice v = voice(h);
    // Each volume goes through volume_index, so the test and the engine use the same table.
    EXPECT_EQ(v.volume, volume_index(k.volume));
    EXPECT_EQ(v.pan, k.voice_pan);
    EXPECT_EQ(v.note, k.note_offset);
  }
  // Note 40 has no drum record and program 6 has no record, so neither starts a voice.
  EXPECT_EQ(play_note_sample(40, 9, 127, NO_NOTE_PAN), NO_VOICE);  // not in the list
  midi_channels[2].program = 6;
  EXPECT_EQ(play_note_sample(60, 2, 127, NO_NOTE_PAN), NO_VOICE);
  // The channel is shared state and is put back for later tests.
  midi_channels[2].program = 0;
  midi_channels[2].pan = 64;
}

TEST_F(NoteSamples, AQueuedEffectWithAVolumeOfItsOwnPlaysAtThatVolume) {
  uint16_t first = play_note_sample(38, 9, 127, NO_NOTE_PAN);
  ASSERT_NE(first, NO_VOICE);
  // The queued note's velocity 20 does not set its level; the effect's own volume 64 does.
  uint16_t next = queue_note_sample(first, 38, 9, 20, NO_NOTE_PAN);
  ASSERT_NE(next, NO_VOICE);
  EXPECT_EQ(voice(next).volume, volume_index(64));
  EXPECT_EQ(queue_note_sample(first, 40, 9, 20, NO_NOTE_PAN), NO_VOICE);
}

TEST_F(NoteSamples, OnTheFmAMappedNoteIsASampleAndNoChipNote) {
  pc::opl_chip()->log_clear();
  midi_note_on(38, 9, 100);
  bool voice_started = false;
  for (int slot = 0; slot < VOICE_SLOTS; ++slot) voice_started = voice_started || voice_sample[slot];
  EXPECT_TRUE(voice_started);
  // On an OPL chip, a write to a B0h-row register with bit 20h set is a key-on, so none may
  // appear.
  for (const pc::Opl3::LogEntry& e : pc::opl_chip()->log()) EXPECT_FALSE((e.reg & 0xF0) == 0xB0 && (e.value & 0x20));
  // Without a wave device nothing is mapped.
  sound_config.wave_none = 1;
  EXPECT_EQ(play_note_sample(38, 9, 100, NO_NOTE_PAN), NO_VOICE);
  sound_config.wave_none = 0;
}

}  // namespace
}  // namespace sounddrv::testing
