// Sound start-up from sndsetup.inf and the environment: the file made when
// missing, the keyword tables and their cases, the drivers started and the
// failures with their messages, the banks, and a shutdown that leaves the
// timer as it found it.
#include "flight/frontend/tests/sound_fixture.h"

#include <set>

#include "flight/frontend/sound_setup_screen.h"
#include "platform/machine/config.h"
#include "platform/machine/cpu.h"
#include "platform/services/dpmi.h"
#include "sounddrv/digital_engine.h"
#include "sounddrv/sound_config.h"

namespace flight {
namespace {

class SoundStartup : public SoundTest {
 protected:
  std::vector<std::string> env() const override { return env_; }
  void SetUp() override {}  // each test sets its environment first
  void start(std::vector<std::string> variables) {
    env_ = std::move(variables);
    SoundTest::SetUp();
    bios_int8 = pc::get_vector(0x08);
  }
  void write_setup(const std::string& text) { put_file("vorlan.cd/sndsetup.inf", {text.begin(), text.end()}); }
  void expect_timer_given_back() {
    EXPECT_FALSE(soundkit::timer_system_running());
    EXPECT_EQ(pc::get_vector(0x08), bios_int8);
    EXPECT_EQ(timer_system_running, 0);
  }
  std::vector<std::string> env_;
  pc::FarPtr bios_int8;
};

TEST_F(SoundStartup, WithoutTheFileOrVariablesTheFileIsMadeAndEverySwitchIsOff) {
  start({});
  start_sound();
  EXPECT_EQ(read_file("vorlan.cd/sndsetup.inf"), "SOUNDFX = none 0 0 0\r\nMUSIC = none 388 0 0\r\n");
  EXPECT_EQ(sound_available + sound_enabled + music_available + music_enabled, 0);
  EXPECT_FALSE(soundkit::timer_system_running());
  EXPECT_EQ(printed(), "");
}

// The power fails before each disk call of making the missing file in turn.
// The file is never left there empty or cut short (a later start would read
// it as it is, and never make it again): it is whole or not there, and the
// next start, which settles the set-up files first, finds it whole and
// nothing beside it.
TEST_F(SoundStartup, APowerCutWhileTheFileIsMadeLeavesItWholeOrAbsent) {
  start({});
  const std::string whole = "SOUNDFX = none 0 0 0\r\nMUSIC = none 388 0 0\r\n";
  auto names = [this] {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(drive_c / "vorlan.cd")) out.insert(e.path().filename());
    return out;
  };
  bool finished = false;
  int cut = 0;
  while (!finished) {
    ASSERT_LT(++cut, 40);
    for (const std::string& n : names()) std::filesystem::remove(drive_c / "vorlan.cd" / n);
    pc::config().power_cut_at = cut;
    try {
      init_music();
      finished = true;
    } catch (const pc::Stop& s) {
      EXPECT_EQ(s.code, pc::exit_code::kPowerCut);
    }
    pc::config().power_cut_at = 0;
    if (names().count("SNDSETUP.INF")) {
      EXPECT_EQ(read_file("vorlan.cd/sndsetup.inf"), whole) << "cut " << cut;
    }
    load_sound_setup();
    init_music();
    EXPECT_EQ(read_file("vorlan.cd/sndsetup.inf"), whole) << "cut " << cut;
    EXPECT_EQ(names(), std::set<std::string>{"SNDSETUP.INF"}) << "cut " << cut;
  }
  EXPECT_GT(cut, 3);
}

TEST_F(SoundStartup, SblastInAnyCaseStartsTheFirstDriverAt11025HzWithItsServiceAt60Hz) {
  start({"QM_SOUND=sblast 220 7 1"});
  write_setup("SOUNDFX = none 0 0 0\nMUSIC = none 388 0 0\n");
  start_sound();
  ASSERT_EQ(sound_available, 1) << printed();
  EXPECT_EQ(soundkit::digital_driver_id(digital_driver_handle), 0xE000);
  EXPECT_EQ(soundkit::timer_event_rate(digital_service_handle), 60u);
  EXPECT_EQ(sounddrv::output_rate(), 11025);  // the card plays the samples at their own rate
  EXPECT_EQ(music_available, 0);
  // Detection found the card where --sound put it, not where the variable said.
  EXPECT_EQ(sounddrv::sound_config.sb_irq, 5);
  stop_sound();
  expect_timer_given_back();
}

TEST_F(SoundStartup, OtherKeywordsMatchOnlyInTheirOwnCase) {
  struct Case {
    const char* variable;
    uint8_t available;
  } cases[] = {{"QM_SOUND=sbpro 220 7 1", 0}, {"QM_SOUND=SBPRO 220 7 1", 1}, {"QM_SOUND=Sb16 220 5 1", 0},
               {"QM_SOUND=SB16 220 5 1", 1}, {"QM_SOUND=NONE 220 5 1", 0},   {"QM_SOUND=SPEAKER 42 0 0", 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.variable);
    start({k.variable});
    start_sound();
    EXPECT_EQ(sound_available, k.available) << printed();
    EXPECT_EQ(sound_enabled, k.available);
    stop_sound();
    expect_timer_given_back();
    TearDown();
  }
  start({});  // for the fixture's own tear-down
}

TEST_F(SoundStartup, TheFilesLinesAreReadAndAMusicLineOfNoneSwitchesMusicOff) {
  start({});
  write_setup("SOUNDFX = SB16 220 5 1\nMUSIC = none 388 0 0\n");
  start_sound();
  EXPECT_EQ(sound_available, 1) << printed();
  EXPECT_EQ(soundkit::digital_driver_id(digital_driver_handle), 0xE016);  // the 8-bit driver at quality 0
  EXPECT_EQ(music_available + music_enabled, 0);
  stop_sound();
  expect_timer_given_back();
}

TEST_F(SoundStartup, FmMusicLoadsBothBanksAndTheMusicBankOfVariant0) {
  start({"QM_MUSIC=adlib 388"});
  start_sound();
  EXPECT_EQ(printed(), "");
  ASSERT_EQ(music_available, 1);
  EXPECT_EQ(fm_banks_loaded, 1);
  EXPECT_EQ(music_variant, 0);
  EXPECT_STREQ(music_bank_files[0].name, "data/music0-0.dat");
  EXPECT_EQ(music_track_count, 4);
  EXPECT_EQ(timer_system_running, 1);
  stop_sound();
  expect_timer_given_back();
}

TEST_F(SoundStartup, GeneralMidiTakesVariant2AndAnUnknownDeviceWordLeavesMusicOff) {
  start({"QM_MUSIC=GENERAL 330"});
  start_sound();
  ASSERT_EQ(music_available, 1) << printed();
  EXPECT_EQ(music_variant, 2);
  EXPECT_EQ(fm_banks_loaded, 0);
  EXPECT_STREQ(music_bank_files[1].name, "data/music0-2.tab");
  stop_sound();
  expect_timer_given_back();
  TearDown();
  start({"QM_MUSIC=TRUMPET 330"});
  start_sound();
  EXPECT_EQ(music_available, 0);
  EXPECT_FALSE(soundkit::timer_system_running());
}

TEST_F(SoundStartup, AnInstrumentBankTheDriverRefusesPrintsOneLineAndDrumBnkIsNeverLoaded) {
  start({"QM_MUSIC=ADLIB 388"});
  put_file("data/inst.bnk", std::vector<uint8_t>(300, 0xFF));
  std::filesystem::remove(drive_c / "data/drum.bnk");  // a load of it would print its own line
  start_sound();
  EXPECT_EQ(printed(), "\nError : Instrument data not accepted by the driver.\n");
  EXPECT_EQ(music_available + music_enabled, 0);
  expect_timer_given_back();
}

TEST_F(SoundStartup, MissingFilesPrintTheirMessagesAndLeaveMusicOff) {
  struct Case {
    const char* removed;
    const char* message;
  } cases[] = {{"data/inst.bnk", "\nError : Unable to load inst.bnk.\n"},
               {"data/drum.bnk", "\nError : Unable to load drum.bnk.\n"},
               {"data/music0-0.tab", "\nError opening music files\n"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.removed);
    start({"QM_MUSIC=ADLIB 388"});
    std::filesystem::remove(drive_c / k.removed);
    start_sound();
    EXPECT_EQ(printed(), k.message);
    EXPECT_EQ(music_available, 0);
    expect_timer_given_back();
    TearDown();
  }
  start({});
}

TEST_F(SoundStartup, HardwareThatIsNotThereSwitchesTheDeviceOffWithTheKitsText) {
  start({"QM_SOUND=SB16 220 5 1", "QM_MUSIC=ROLAND 300"});
  // No MPU-401 at 300h; an SB16 driver on this Sound Blaster 16 is found.
  start_sound();
  EXPECT_EQ(printed(), "\nError : Hardware not responding at this port.\n");
  EXPECT_EQ(music_available, 0);
  EXPECT_EQ(sound_available, 1);
  stop_sound();
  expect_timer_given_back();
}

TEST_F(SoundStartup, Quality3LoadsTheShortSampleBankAndRowsAreRebasedAndCounted) {
  start({"QM_SOUND=SBLAST 220 5 1"});
  sound_quality = 3;
  start_sound();
  ASSERT_EQ(sound_available, 1);
  ASSERT_EQ(sound_load_sample_bank(0), 0);
  EXPECT_STREQ(sample_bank_files[0].name, "data/snds0-3.dat");
  EXPECT_EQ(sample_count, 45);
  uint32_t dat = (*sample_bank_files[0].destination)->addr();
  std::vector<tools::EffectSound> sounds = tools::effect_sounds(3);
  uint32_t offset = 0;
  for (int id = 1; id <= 45; ++id) {
    SoundBankItem item = sample_bank_item(id);
    ASSERT_EQ(item.address, dat + offset) << id;
    ASSERT_EQ(item.length, sounds[size_t(id - 1)].pcm.size() + tools::kItemTail) << id;
    offset += item.length;
  }
  EXPECT_EQ(sound_load_sample_bank(13 + 256), 0);  // the bank number counts modulo 256
  EXPECT_STREQ(sample_bank_files[1].name, "data/snds13-3.tab");
  EXPECT_EQ(sample_count, 4);
  stop_sound();
  expect_timer_given_back();
}

TEST_F(SoundStartup, ADamagedBankIsRefusedBeforeAnythingPlaysFromIt) {
  start({"QM_SOUND=SBLAST 220 5 1", "QM_MUSIC=ADLIB 388"});
  start_sound();
  ASSERT_EQ(sound_available + music_available, 2);
  printed();
  std::string tab = read_file("data/snds0-0.tab");
  tab[32 * 7 + 29] = char(0x7F);  // row 7's length far past the data
  put_file("data/snds0-0.tab", {tab.begin(), tab.end()});
  EXPECT_EQ(sound_load_sample_bank(0), 1);
  EXPECT_EQ(printed(), "ERROR: File data/snds0-0.dat.\n");
  EXPECT_EQ((*sample_bank_files[0].destination)->addr(), 0u);
  std::string music = read_file("data/music0-0.dat");
  music[3] = 'x';  // the first track is no MIDI file
  put_file("data/music0-0.dat", {music.begin(), music.end()});
  EXPECT_EQ(music_load_bank(0), 1);
  stop_sound();
  expect_timer_given_back();
}

TEST_F(SoundStartup, BanksAreNotLoadedForADeviceThatIsOff) {
  start({});
  start_sound();
  EXPECT_EQ(sound_load_sample_bank(0), 1);
  EXPECT_EQ(music_load_bank(0), 1);
}

}  // namespace
}  // namespace flight
