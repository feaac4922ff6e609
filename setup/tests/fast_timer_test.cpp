#include <gtest/gtest.h>

#include <vector>

#include "platform/boot.h"
#include "platform/devices/pic.h"
#include "platform/devices/mpu401.h"
#include "platform/devices/pit.h"
#include "platform/devices/sound_devices.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "setup/fast_timer.h"
#include "sounddrv/library_state.h"
#include "sounddrv/mixer.h"
#include "sounddrv/songs.h"
#include "sounddrv/sound_config.h"
#include "sounddrv/timer_service.h"

namespace setup {
namespace {

void run_for(pc::Ticks t) {
  bool done = false;
  pc::Event end([&] { done = true; });
  end.schedule_in(t);
  while (!done) pc::idle();
}

class FastTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::Config c;
    c.headless = true;
    pc::boot(c);
    sounddrv::timer_tick_increment = sounddrv::external_timer_divisor = 0;
    sounddrv::driver_timer_active = 0;
    sounddrv::driver_old_int8 = pc::FarPtr();
    sounddrv::driver_timer_divisor = 0;
    fast_timer_running = 0;
  }
  void TearDown() override {
    sounddrv::driver_timer_active = 0;
    pc::power_off();
  }
};

TEST_F(FastTimerTest, TwoHundredTicksASecondKeepTheBiosClockAndDriveBothServices) {
  pc::FarPtr bios = pc::get_vector(8);
  start_fast_timer();
  EXPECT_STREQ(pc::handler_name(pc::get_vector(8)), "fast_timer_isr");
  EXPECT_EQ(pc::pit().divisor(0), FAST_TIMER_DIVISOR);
  EXPECT_TRUE(fast_timer_saved_int8 == bios);
  run_for(pc::kPitHz / 10);  // settle on the new divisor

  uint32_t counts = sounddrv::elapsed_counts_a, mix = sounddrv::mix_service_accumulator;
  uint32_t bios_ticks = pc::peek32(pc::kBdaTickCount);
  uint64_t eois = pc::pic().eoi_count, irqs = pc::pit().irq0_count;
  run_for(pc::kPitHz);
  uint32_t runs = (sounddrv::elapsed_counts_a - counts) / FAST_TIMER_DIVISOR;
  EXPECT_NEAR(runs, 200, 1);
  EXPECT_EQ(sounddrv::elapsed_counts_a - counts, runs * FAST_TIMER_DIVISOR);  // the sequencer's service, every tick
  EXPECT_EQ((mix + runs * FAST_TIMER_DIVISOR) % 0x10000, sounddrv::mix_service_accumulator);  // and the mixer's
  EXPECT_EQ(pc::pit().irq0_count - irqs, runs);
  EXPECT_EQ(pc::pic().eoi_count - eois, runs);  // one end-of-interrupt each
  uint32_t advanced = pc::peek32(pc::kBdaTickCount) - bios_ticks;
  EXPECT_TRUE(advanced == 18 || advanced == 19) << advanced;

  stop_fast_timer();
  EXPECT_TRUE(pc::get_vector(8) == bios);
  EXPECT_EQ(pc::pit().divisor(0), 0xFFFFu);  // not 65536: kept as the setup always left it
  EXPECT_EQ(sounddrv::timer_tick_increment, 0u);
  EXPECT_EQ(sounddrv::external_timer_divisor, FAST_TIMER_DIVISOR);
  EXPECT_EQ(fast_timer_running, 0);
  stop_fast_timer();  // a second stop does nothing
  EXPECT_TRUE(pc::get_vector(8) == bios);
}

TEST_F(FastTimerTest, TheBiosCountWrapsAtMidnight) {
  pc::poke32(pc::kBdaTickCount, 0x1800AF);
  bios_tick_accumulator = 0;
  start_fast_timer();
  run_for(pc::kPitHz / 150);
  EXPECT_LT(pc::peek32(pc::kBdaTickCount), 3u);
  stop_fast_timer();
}

TEST_F(FastTimerTest, StoppingWhileTheLibrarysTimerRunsHandsInt8AndThePitToIt) {
  pc::FarPtr bios = pc::get_vector(8);
  start_fast_timer();
  sounddrv::driver_timer_active = 1;
  sounddrv::driver_timer_divisor = 11932;
  stop_fast_timer();
  EXPECT_STREQ(pc::handler_name(pc::get_vector(8)), "sound_timer_isr");
  EXPECT_TRUE(sounddrv::driver_old_int8 == bios);
  EXPECT_EQ(pc::pit().divisor(0), 11932u);

  // The library's handler now keeps the BIOS clock by chaining once per 65536 counts.
  run_for(pc::kPitHz / 10);
  uint32_t ticks = pc::peek32(pc::kBdaTickCount);
  run_for(pc::kPitHz);
  uint32_t advanced = pc::peek32(pc::kBdaTickCount) - ticks;
  EXPECT_TRUE(advanced == 18 || advanced == 19) << advanced;

  // Starting again takes the library's saved vector as the one to give back.
  start_fast_timer();
  EXPECT_TRUE(fast_timer_saved_int8 == bios);
  EXPECT_STREQ(pc::handler_name(pc::get_vector(8)), "fast_timer_isr");
  sounddrv::driver_timer_active = 0;
  stop_fast_timer();
  EXPECT_TRUE(pc::get_vector(8) == bios);
}

// A song of a note every 10 ticks at 100 ticks a second (divisor 11932),
// played on the MPU-401: the times its notes leave, in timer counts.
class HandOver : public FastTimerTest {
 protected:
  uint32_t stream = 0;
  void SetUp() override {
    FastTimerTest::SetUp();
    sounddrv::sound_library_reset();
    sounddrv::SoundDriverConfig& cfg = sounddrv::sound_config;
    cfg.midi_mpu = cfg.external_midi_active = cfg.sound_running = 1;
    cfg.mpu_port = 0x330;
    pc::outp(0x331, 0x3F);
    std::vector<uint8_t> s = {0x00, 0xFF, 0x51, 0x03, 0x0E, 0xB0, 0x16};  // 962,582 us a quarter at 96
    for (int i = 0; i < 300; ++i) s.insert(s.end(), {0x0A, 0x90, uint8_t(i % 100), 0x64});
    s.insert(s.end(), {0x00, 0xFF, 0x2F, 0x00});
    stream = pc::heap_malloc(uint32_t(s.size()));
    for (size_t i = 0; i < s.size(); ++i) pc::poke8(stream + uint32_t(i), s[i]);
  }
  static std::vector<pc::Ticks> note_times() {
    std::vector<pc::Ticks> v;
    for (const pc::Mpu401::LogEntry& e : pc::mpu401()->byte_log())
      if (e.value == 0x90) v.push_back(e.time);
    pc::mpu401()->log_clear();
    return v;
  }
  // Every note 10 sequencer ticks after the last, within one host tick.
  static void expect_tempo(const std::vector<pc::Ticks>& t) {
    ASSERT_GT(t.size(), 3u);
    for (size_t i = 1; i < t.size(); ++i) EXPECT_NEAR(double(t[i] - t[i - 1]), 119320.0, double(FAST_TIMER_DIVISOR));
  }
};

TEST_F(HandOver, TheSongKeepsItsTempoWhenTheHostsTimerGoesAndComesBack) {
  pc::FarPtr bios = pc::get_vector(8);
  start_fast_timer();
  uint16_t song = sounddrv::song_play(stream, 0, 0, 96);
  ASSERT_NE(song, sounddrv::NO_SONG);
  run_for(pc::kPitHz / 2);
  note_times();
  run_for(pc::kPitHz);
  expect_tempo(note_times());

  // The host's timer goes: the library's handler takes INT 8 at the song's divisor.
  stop_fast_timer();
  EXPECT_STREQ(pc::handler_name(pc::get_vector(8)), "sound_timer_isr");
  EXPECT_EQ(pc::pit().divisor(0), 11932u);
  EXPECT_TRUE(sounddrv::driver_old_int8 == bios);
  run_for(pc::kPitHz);
  expect_tempo(note_times());

  // It comes back: it takes the library's saved vector as the one to give back.
  start_fast_timer();
  EXPECT_TRUE(fast_timer_saved_int8 == bios);
  run_for(pc::kPitHz);
  expect_tempo(note_times());
  sounddrv::song_stop(song);
  EXPECT_EQ(sounddrv::driver_timer_active, 0);
  stop_fast_timer();
  EXPECT_TRUE(pc::get_vector(8) == bios);
}

TEST_F(HandOver, TheHostsTimerStartingOverTheLibrarysKeepsItsSavedVector) {
  pc::FarPtr bios = pc::get_vector(8);
  uint16_t song = sounddrv::song_play(stream, 0, 0, 96);
  EXPECT_STREQ(pc::handler_name(pc::get_vector(8)), "sound_timer_isr");
  run_for(pc::kPitHz / 2);
  start_fast_timer();
  EXPECT_TRUE(fast_timer_saved_int8 == bios);
  EXPECT_STREQ(pc::handler_name(pc::get_vector(8)), "fast_timer_isr");
  note_times();
  run_for(pc::kPitHz);
  expect_tempo(note_times());
  sounddrv::song_stop(song);
  stop_fast_timer();
  EXPECT_TRUE(pc::get_vector(8) == bios);
}

}  // namespace
}  // namespace setup
