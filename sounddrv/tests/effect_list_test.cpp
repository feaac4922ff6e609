// The effect list: options mapping drum notes and programs to samples, the
// paths, what loads with which music device, failures and replacement.
#include <filesystem>

#include "platform/kits/crt.h"
#include "sounddrv/digital_engine.h"
#include "sounddrv/effect_list.h"
#include "sounddrv/tests/sound_fixture.h"
#include "tools/formats/wav_writer.h"

namespace sounddrv::testing {
namespace {

class EffectList : public SoundLibraryTest {
 protected:
  void SetUp() override {
    SoundLibraryTest::SetUp();
    std::filesystem::create_directories(c + "/SOUND");
    std::filesystem::create_directories(c + "/DRV");
    std::vector<uint8_t> wav = tools::wav_bytes(tools::WavSpec{}, tools::pcm16_bytes({1, 2, 3, 4}));
    for (const char* path : {"/SOUND/KICK.WAV", "/SOUND/SNARE.WAV", "/DRV/HAT.WAV"})
      put_file(c + path, std::string(wav.begin(), wav.end()));
    sound_config.midi_fm = 1;  // the OPL plays the music
    sound_config.output_16bit = 1;
    sound_config.stereo_mode = 2;
  }
  void TearDown() override {
    load_effect_list(nullptr, nullptr);
    EXPECT_EQ(pc::dpmi_lock_balance(), 0) << pc::dpmi_lock_report();
    SoundLibraryTest::TearDown();
  }
  int list(const std::string& lines) {
    write_config("SOUND/WAV.CFG", lines);
    return load_effect_list("SOUND\\wav.cfg", "DRV\\");
  }
};

TEST_F(EffectList, OptionsMapNotesAndProgramsToTheLoadedEffects) {
  ASSERT_EQ(list("d36 v100 kick.wav\n"
                 ";d38 snare.wav\n"
                 "i5 p-5 o- snare.wav\n"
                 "\n"
                 "d42 l hat.wav\n"
                 "d200 i128 snare.wav\n"),
            1);
  EXPECT_EQ(effect_count, 3);
  EXPECT_EQ(drum_map[36], 1);
  EXPECT_EQ(effect_volume[0], 100);
  EXPECT_EQ(effect_pan[0], EFFECT_NO_PAN);
  EXPECT_EQ(effect_base_note[0], EFFECT_BASE_NOTE);
  EXPECT_EQ(drum_map[38], 0);  // the option part ended at ';'
  EXPECT_EQ(program_map[5], 2);
  EXPECT_EQ(effect_pan[1], 251);  // -5 as a byte; the mixer takes it as full right
  EXPECT_EQ(effect_base_note[1], 0);
  EXPECT_EQ(effect_volume[1], EFFECT_NO_VOLUME);
  EXPECT_EQ(drum_map[42], 3);  // from the directory argument
  EXPECT_NE(effect_sample[2], 0u);
  EXPECT_EQ(effect_length[0], 8u);
  EXPECT_EQ(effect_bits[0], 16);
  EXPECT_EQ(effect_channels[0], 1);
  // Notes and programs outside 0..127 map nothing, and such a line loads nothing.
  EXPECT_EQ(program_map[0], 0);
}

TEST_F(EffectList, SamplesLoadOnlyForTheOplOrWithX) {
  sound_config.midi_fm = 0;
  ASSERT_EQ(list("d36 kick.wav\nd38 x snare.wav\n"), 1);
  EXPECT_EQ(drum_map[36], 0);
  EXPECT_EQ(drum_map[38], 1);
  EXPECT_EQ(effect_count, 1);
}

TEST_F(EffectList, AMissingFileIsReportedAndTheRestStillLoads) {
  EXPECT_EQ(list("d36 missing.wav\nd38 snare.wav\n"), 2);
  EXPECT_STREQ(effect_message, "Error reading 'SOUND\\missing.wav'");
  EXPECT_EQ(drum_map[36], 0);
  EXPECT_EQ(drum_map[38], 1);
  EXPECT_EQ(effect_count, 1);
}

// A list is read to its 4,096th line at most (256 effects and their comments
// take far fewer): a line past that is not taken, the list fails as a whole
// with its own name, and a list of gigabytes costs no more.
TEST_F(EffectList, AListIsReadNoFurtherThanItsFourThousandAndNinetySixthLine) {
  for (int blank : {4095, 4096}) {
    SCOPED_TRACE(blank);
    const int result = list(std::string(size_t(blank), '\n') + "d36 kick.wav\n");
    EXPECT_EQ(result, blank < 4096 ? 1 : 2);
    EXPECT_EQ(drum_map[36], blank < 4096 ? 1 : 0);
    EXPECT_STREQ(effect_message, blank < 4096 ? "" : "Error reading 'SOUND\\wav.cfg'");
  }
  write_config("SOUND/WAV.CFG", "");
  std::filesystem::resize_file(c + "/SOUND/WAV.CFG", 4ull << 30);
  const pc::Ticks before = pc::now();
  EXPECT_EQ(load_effect_list("SOUND\\wav.cfg", "DRV\\"), 2);
  EXPECT_LT(pc::now() - before, pc::kPitHz);
}

TEST_F(EffectList, ATextOptionIsKeptAsTheMessage) {
  EXPECT_EQ(list("tStandard kit kick.wav\n"), 1);
  EXPECT_STREQ(effect_message, "Standard kit kick.wav");
  EXPECT_EQ(effect_count, 0);
}

TEST_F(EffectList, ANewListReplacesTheOldOneAndAMissingListKeepsIt) {
  size_t free_before = crt::_memavl();
  ASSERT_EQ(list("d36 kick.wav\nd38 snare.wav\n"), 1);
  ASSERT_EQ(list("d40 snare.wav\n"), 1);
  EXPECT_EQ(effect_count, 1);
  EXPECT_EQ(drum_map[36], 0);
  EXPECT_EQ(drum_map[40], 1);
  EXPECT_EQ(load_effect_list("SOUND\\none.cfg", "DRV\\"), 0);
  EXPECT_EQ(drum_map[40], 1);
  EXPECT_EQ(load_effect_list(nullptr, nullptr), 1);
  EXPECT_EQ(effect_count, 0);
  EXPECT_EQ(crt::_memavl(), free_before);
}

TEST_F(EffectList, TheSequencerIsHeldWhileTheListLoads) {
  sound_config.sound_running = 1;
  ASSERT_EQ(list("d36 kick.wav\n"), 1);
  EXPECT_EQ(sound_config.sound_running, 1);
  uint8_t used[256] = {};
  used[36 + 128] = 1;  // the song's drum 36, and program 7
  used[7] = 1;
  used_instruments = used;
  // "s": only what the song uses; the music device need not load what an effect plays.
  ASSERT_EQ(list("s d36 kick.wav\ns d37 snare.wav\ni7 snare.wav\n"), 1);
  EXPECT_EQ(drum_map[36], 1);
  EXPECT_EQ(drum_map[37], 0);
  EXPECT_EQ(program_map[7], 2);
  EXPECT_EQ(used[36 + 128], 0);
  EXPECT_EQ(used[7], 0);
  used_instruments = nullptr;
}

}  // namespace
}  // namespace sounddrv::testing
