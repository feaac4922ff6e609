// Music: tracks started and left alone when asked again, the fades of
// channels 3 to 5 at their rates, an ended song brought back silent in
// flight, and the kit's timer given back on every way out.
#include <algorithm>

#include "flight/frontend/tests/sound_fixture.h"
#include "platform/devices/mpu401.h"
#include "tools/formats/midi_writer.h"

namespace flight {
namespace {

using Bytes = std::vector<uint8_t>;

// A song of `beats` quarter notes on channel 0 at 120 beats a minute, with
// one held note on each of channels 3, 4 and 5.
Bytes song_of(int beats) {
  using namespace tools;
  MidiTrack t;
  for (int ch : {3, 4, 5}) {
    t.push_back(smf_controller(0, ch, 7, 0));
    t.push_back(smf_note_on(0, ch, 60 + ch, 90));
  }
  for (int b = 0; b < beats; ++b) t.push_back(smf_note_on(uint32_t(b * 96), 0, 60, 100));
  t.push_back(smf_tempo(uint32_t(beats * 96), 500000));
  return smf_file(96, {t});
}

class Music : public SoundTest {
 protected:
  std::vector<std::string> env() const override { return {"QM_MUSIC=GENERAL 330"}; }
  void SetUp() override {
    SoundTest::SetUp();
    // Our own bank of variant 2: a two-second track, a long one, a damaged-size one.
    std::vector<tools::BankItem> items = {{"short", tools::kBankKindSong, 0, song_of(4)},
                                          {"long", tools::kBankKindSong, 0, song_of(200)}};
    Bytes huge = song_of(30000);  // merges into more than the kit's room
    items.push_back({"huge", tools::kBankKindSong, 0, huge});
    Bytes dat, tab;
    tools::bank_files("TEST", items, &dat, &tab);
    put_file("data/music0-2.dat", dat);
    put_file("data/music0-2.tab", tab);
    bios_int8 = pc::get_vector(0x08);
    start_sound();
    ASSERT_EQ(music_available, 1) << printed();
    ASSERT_EQ(music_track_count, 3);
  }
  void TearDown() override {
    stop_sound();
    EXPECT_FALSE(soundkit::timer_system_running());
    SoundTest::TearDown();
  }
  static std::vector<uint8_t> sent() {
    std::vector<uint8_t> v;
    for (const auto& e : pc::mpu401()->byte_log()) v.push_back(e.value);
    return v;
  }
  // The times and levels of the controller-7 messages on channel 3.
  static std::vector<std::pair<pc::Ticks, uint8_t>> fades() {
    std::vector<std::pair<pc::Ticks, uint8_t>> v;
    const auto& log = pc::mpu401()->byte_log();
    for (size_t i = 0; i + 2 < log.size(); ++i)
      if (log[i].value == 0xB3 && log[i + 1].value == 7) v.push_back({log[i].time, log[i + 2].value});
    return v;
  }
  pc::FarPtr bios_int8;
};

TEST_F(Music, TheCurrentTrackAskedAgainGoesOnAndATrackPastTheCountIsIgnored) {
  EXPECT_EQ(music_play_track(2), 2);
  EXPECT_EQ(music_track, 2);
  run_for(0.5);
  pc::mpu401()->log_clear();
  music_play_track(2);
  music_play_track(4);
  EXPECT_EQ(music_track, 2);
  EXPECT_TRUE(sent().empty());  // no reset, no restart
  // Another track resets the module and starts from its first event.
  music_play_track(1);
  EXPECT_EQ(music_track, 1);
  Bytes s = sent();
  const Bytes reset = {0xB0, 121, 0};
  EXPECT_NE(std::search(s.begin(), s.end(), reset.begin(), reset.end()), s.end());
  // Off: nothing plays and 0 comes back.
  music_enabled = 0;
  EXPECT_EQ(music_play_track(2), 0);
  EXPECT_EQ(music_stop(7), 7);
  EXPECT_EQ(music_track, 1);
}

TEST_F(Music, AFadeUpSends63LevelsOnChannels3To5At60HzAndEndsAt126) {
  music_play_track(2);
  run_for(0.1);  // the track's own first events
  pc::mpu401()->log_clear();
  music_fade_channels(2);
  uint32_t event = music_fade.event;
  music_fade_channels(2);  // the same mode again: one fade
  EXPECT_EQ(music_fade.event, event);
  run_for(1.5);
  auto f = fades();
  ASSERT_EQ(f.size(), 63u);
  EXPECT_EQ(f.front().second, 2);
  EXPECT_EQ(f.back().second, 126);
  double seconds = double(f.back().first - f.front().first) / pc::kPitHz;
  EXPECT_NEAR(seconds, 62.0 / 60.0, 0.02);
  Bytes s = sent();
  for (uint8_t status : {0xB4, 0xB5}) {
    const Bytes last = {status, 7, 126};
    EXPECT_NE(std::search(s.begin(), s.end(), last.begin(), last.end()), s.end()) << int(status);
  }
  EXPECT_EQ(music_fade.running, 0);
  EXPECT_EQ(soundkit::timer_event_rate(event), 0u);
  // Down at 20 Hz; turned round halfway it goes back up from where it was.
  pc::mpu401()->log_clear();
  music_fade_channels(1);
  run_for(1.0);
  music_fade_channels(2);
  run_for(0.2);
  f = fades();
  ASSERT_GE(f.size(), 21u);
  EXPECT_EQ(f[19].second, 126 - 40);
  EXPECT_EQ(f[20].second, 126 - 40 + 2);
  EXPECT_NEAR(double(f[19].first - f[0].first) / pc::kPitHz, 19.0 / 20.0, 0.02);
}

TEST_F(Music, AnEndedTrackInFlightComesBackSilentWithADownFade) {
  music_play_track(1);
  music_fade_channels(2);
  run_for(3.0);  // the fade reached 126; the two-second song has ended
  EXPECT_EQ(music_song_finished(), 1);
  pc::mpu401()->log_clear();
  music_fade_channels(2);
  EXPECT_EQ(music_song_finished(), 0);
  EXPECT_EQ(music_fade.level, 0);
  EXPECT_EQ(music_fade.step, -2);
  EXPECT_EQ(music_fade.mode, 1);
  EXPECT_EQ(music_fade.running, 0);
  run_for(0.1);
  Bytes s = sent();
  const Bytes silent = {0xB3, 7, 0};
  EXPECT_NE(std::search(s.begin(), s.end(), silent.begin(), silent.end()), s.end());
  // The next request for mode 2 fades them up.
  music_fade_channels(2);
  EXPECT_EQ(music_fade.step, 2);
  EXPECT_EQ(music_fade.running, 1);
  // In the front end an ended track starts again too.
  run_for(3.0);
  ASSERT_EQ(music_song_finished(), 1);
  music_keep_playing();
  EXPECT_EQ(music_song_finished(), 0);
}

TEST_F(Music, StoppingTheTrackEndsAFadeAndATrackThatFailsLeavesNoTimerBehind) {
  music_play_track(2);
  music_fade_channels(2);
  music_stop();
  EXPECT_EQ(music_track, 0);
  music_fade_channels(2);  // no track: the running fade goes
  EXPECT_EQ(music_fade.running, 0);
  printed();
  // The third track is too large for the kit: music goes off for the run...
  EXPECT_EQ(music_play_track(3), 0);
  EXPECT_EQ(printed(), "\nError : Song too large.");
  EXPECT_EQ(music_available, 0);
  // ... with the kit's timer still running, as the start-up left it; the
  // shutdown's last step stops it.
  EXPECT_TRUE(soundkit::timer_system_running());
  stop_sound();
  EXPECT_FALSE(soundkit::timer_system_running());
  EXPECT_EQ(pc::get_vector(0x08), bios_int8);
}

class FmMusic : public SoundTest {
 protected:
  std::vector<std::string> env() const override { return {"QM_MUSIC=ADLIB 388", "QM_SOUND=SBLAST 220 5 1"}; }
};

TEST_F(FmMusic, TheLevelTracksPlayOnTheFmChipAndTheShutdownGivesEverythingBack) {
  pc::FarPtr int8 = pc::get_vector(0x08), irq5 = pc::get_vector(0x0D);
  start_sound();
  ASSERT_EQ(music_available + sound_available, 2) << printed();
  EXPECT_EQ(music_track_count, 4);
  for (int track = 1; track <= 4; ++track) {
    pc::opl_chip()->log_clear();
    ASSERT_EQ(music_play_track(track), track);
    run_for(1.0);
    int keys = 0;
    for (const auto& e : pc::opl_chip()->log()) keys += (e.reg & 0xF0) == 0xB0 && (e.value & 0x20);
    EXPECT_GT(keys, 4) << track;
  }
  stop_sound();
  EXPECT_EQ(pc::get_vector(0x08), int8);
  EXPECT_EQ(pc::get_vector(0x0D), irq5);
  EXPECT_FALSE(soundkit::timer_system_running());
}

}  // namespace
}  // namespace flight
