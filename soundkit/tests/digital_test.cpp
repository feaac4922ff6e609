// The digital driver: samples on the voices the caller names, placed by the
// pan, played once unless the record's repeat count was written, busy until
// the card has played their last frame, and the driver's failures.
#include <algorithm>
#include <cmath>

#include "platform/kits/crt.h"
#include "soundkit/tests/kit_fixture.h"

namespace soundkit::testing {
namespace {

// Unsigned 8-bit mono: a tone of `n` bytes that never comes near silence, so
// that every frame of it is heard at any volume the tests use.
std::vector<uint8_t> tone(size_t n, int amplitude = 100) {
  // Each byte is 128 ± amplitude*(0.4+0.6|sin|), so its distance from silence is between 0.4 and
  // 1.0 of the amplitude. For example, with amplitude 100 and i=0, x=0 and v=40, giving 168, so no
  // byte is ever 128.
  std::vector<uint8_t> s(n);
  for (size_t i = 0; i < n; ++i) {
    double x = std::sin(double(i) * 0.3);
    int v = int(std::lround(amplitude * (0.4 + 0.6 * std::fabs(x))));
    s[i] = uint8_t(128 + (x >= 0 ? v : -v));
  }
  return s;
}

class KitDigital : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    // Detection runs first so that hw holds the card's real port, IRQ and DMA for the driver
    // start.
    ASSERT_EQ(detect_start(""), KIT_OK);
    ASSERT_EQ(detect_find(DIGI_SBLASTER, nullptr), KIT_OK);
    ASSERT_EQ(detect_settings(&hw), KIT_OK);
    ASSERT_EQ(detect_stop(), KIT_OK);
    ASSERT_EQ(digital_system_start("", 0), KIT_OK);
    // The timer must be running before the driver start, which otherwise answers
    // KIT_ERR_NOT_STARTED.
    ASSERT_EQ(timer_system_start(0xFF00), KIT_OK);
    record.sample_rate = 11025u;
    ASSERT_EQ(digital_driver_start(DIGI_SBLASTER, &hw, &record, &driver), KIT_OK);
    // The driver's service routine, left in the record by the start, only runs if a timer event
    // calls it.
    ASSERT_EQ(timer_event_add(60, record.service, &service), KIT_OK);
    pc::sound_blaster()->tap_enable(true);
    start = SampleStartRecord{};
    start.sample_kind = SAMPLE_KIND_U8;
    start.selector = uint16_t(8);
  }
  void TearDown() override {
    // driver stays 0 when SetUp failed before the driver started, and then there is nothing to
    // remove or release.
    if (driver) {
      EXPECT_EQ(timer_event_remove(service), KIT_OK);
      EXPECT_EQ(digital_driver_release(driver, 1, 1), KIT_OK);
    }
    digital_system_stop();
    timer_system_stop();
    KitTest::TearDown();
  }

  // The sample is copied into scratch memory at offset. Later tests pass 0x10000 so that a second
  // sample does not overwrite one still playing from offset 0.
  uint16_t play(const std::vector<uint8_t>& s, uint16_t flags, uint16_t voice = 0, uint16_t pan = 0x7FFF,
                uint16_t volume = 0x7FFF, uint32_t offset = 0) {
    start.address = put(s, offset);
    start.length = uint32_t(s.size());
    start.flags = flags;
    start.voice = voice;
    start.pan = pan;
    start.volume = volume;
    return sample_start(driver, &start, &error);
  }

  static std::vector<int16_t> heard(bool right) {
    std::vector<int16_t> v;
    for (const auto& f : pc::sound_blaster()->tap()) v.push_back(right ? f.right : f.left);
    return v;
  }
  // Counts nonzero frames. Because tone() never reaches silence, this equals the number of sample
  // bytes heard on that side.
  static size_t loud(const std::vector<int16_t>& v) {
    return size_t(std::count_if(v.begin(), v.end(), [](int16_t x) { return x != 0; }));
  }
  static int peak(const std::vector<int16_t>& v) {
    int p = 0;
    for (int16_t x : v) p = std::max(p, std::abs(int(x)));
    return p;
  }

  KitHardware hw{};
  DigitalDriverRecord record{};
  SampleStartRecord start{};
  uint32_t driver = 0, service = 0;
  uint16_t error = 0;
};

TEST_F(KitDigital, ASampleOnTheCallersVoicePlaysOnceAtTheDriversRateWhereThePanPutsIt) {
  // The start fills these fields: stereo output, 32 voices and the service routine.
  EXPECT_EQ(record.channels, 2);
  EXPECT_EQ(record.voices, 32);
  EXPECT_TRUE(record.service);
  struct Case {
    uint16_t pan;
    bool left, right;
  } cases[] = {{0, true, false}, {0xFFFF, false, true}, {0x7FFF, true, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.pan);
    pc::sound_blaster()->tap_clear();
    // 2204 bytes at 11025 Hz last 0.2 s, so the 0.6 s run covers all of them.
    ASSERT_EQ(play(tone(2204), SAMPLE_VOICE | SAMPLE_PAN, 3, k.pan), 3) << kit_error_text(error);
    run_for(0.6);
    // Pan 0 must put every frame on the left only, 0xFFFF on the right only, and 0x7FFF on both.
    EXPECT_EQ(loud(heard(false)) == 2204, k.left);
    EXPECT_EQ(loud(heard(true)) == 2204, k.right);
    EXPECT_EQ(loud(heard(false)) == 0, !k.left);
    EXPECT_EQ(voice_done(driver, 3), 1);
  }
  // The card ran at the driver's rate: 0.6 s is 6615 frames at 11,025 a second.
  EXPECT_NEAR(double(pc::sound_blaster()->tap().size()), 6615.0, 200.0);
}

TEST_F(KitDigital, AfterALoopedStartTheSameRecordPlaysOnceWhenItsRepeatFlagIsClear) {
  start.repeat_count = REPEAT_FOR_EVER;
  // REPEAT_FOR_EVER with SAMPLE_REPEAT set loops the 1000 bytes until stopped.
  ASSERT_EQ(play(tone(1000), SAMPLE_VOICE | SAMPLE_PAN | SAMPLE_REPEAT, 0), 0);
  run_for(1.0);
  EXPECT_EQ(voice_done(driver, 0), 0);  // a loop goes on
  // More than 5000 frames from a 1000-byte sample shows that the loop went round repeatedly.
  EXPECT_GT(loud(heard(false)), 5000u);
  ASSERT_EQ(voice_stop(driver, 0), KIT_OK);
  EXPECT_EQ(voice_done(driver, 0), 1);
  // What was mixed ahead of the stop plays out within a fifth of a second.
  pc::sound_blaster()->tap_clear();
  run_for(0.2);
  EXPECT_LE(loud(heard(false)), 2100u);
  run_for(0.5);
  // The tap is not cleared here, so a total still at or below 2100 means nothing more was heard
  // after the first 0.2 s.
  EXPECT_LE(loud(heard(false)), 2100u);
  pc::sound_blaster()->tap_clear();
  // The record still says 0xFFFF at +12; without 0x4000 it is not read.
  ASSERT_EQ(play(tone(1000), SAMPLE_VOICE | SAMPLE_PAN, 0), 0);
  run_for(1.0);
  // Exactly 1000 frames means one play; the stale 0xFFFF was ignored.
  EXPECT_EQ(loud(heard(false)), 1000u);
  EXPECT_EQ(voice_done(driver, 0), 1);
}

TEST_F(KitDigital, ARepeatCountPlaysTheSampleThatManyTimesBackToBack) {
  start.repeat_count = 3;
  std::vector<uint8_t> s = tone(1500);
  ASSERT_EQ(play(s, SAMPLE_VOICE | SAMPLE_REPEAT, 5), 5);
  run_for(1.5);
  std::vector<int16_t> left = heard(false);
  auto first = std::find_if(left.begin(), left.end(), [](int16_t x) { return x != 0; });
  ASSERT_NE(first, left.end());
  // The first loud frame starts play one, and each later 1500-frame run must equal it exactly,
  // with no gap between the repeats.
  std::vector<int16_t> body(first, first + 1500);
  for (int k = 1; k < 3; ++k) {
    std::vector<int16_t> again(first + k * 1500, first + (k + 1) * 1500);
    EXPECT_EQ(again, body) << k;
  }
  // 3 plays × 1500 bytes = 4500 loud frames, and nothing more.
  EXPECT_EQ(loud(left), 4500u);
  EXPECT_EQ(voice_done(driver, 5), 1);
}

TEST_F(KitDigital, AVoiceIsBusyUntilTheCardHasPlayedItsLastFrame) {
  // 5512 bytes / 11025 Hz ≈ 0.5 s, so the voice is still busy at 0.3 s.
  ASSERT_EQ(play(tone(5512), SAMPLE_VOICE, 7), 7);  // half a second
  EXPECT_EQ(voices_playing(driver), 1);
  run_for(0.3);
  EXPECT_EQ(voice_done(driver, 7), 0);
  // The voice asked for is busy; without a choice the first free one plays.
  EXPECT_EQ(play(tone(100), SAMPLE_VOICE, 7, 0x7FFF, 0x7FFF, 0x10000), NO_SAMPLE_HANDLE);
  EXPECT_EQ(error, KIT_ERR_NO_VOICE);
  // With flags 0, the lowest free voice is taken: voice 0, since only voice 7 is busy.
  EXPECT_EQ(play(tone(100), 0, 0, 0x7FFF, 0x7FFF, 0x10000), 0);
  run_for(0.3);
  EXPECT_EQ(voice_done(driver, 7), 1);
  EXPECT_EQ(voices_playing(driver), 0);
  // Every voice taken: the 33rd start finds none.
  for (int v = 0; v < KIT_VOICES; ++v) ASSERT_EQ(play(tone(20000), 0), v);
  EXPECT_EQ(play(tone(200), 0, 0, 0x7FFF, 0x7FFF, 0x10000), NO_SAMPLE_HANDLE);
  EXPECT_EQ(voices_playing(driver), 32);
}

TEST_F(KitDigital, TheVoicesVolumeAndTheMasterVolumeScaleItsLoudness) {
  std::vector<uint8_t> s = tone(2000, 120);
  int peaks[3];
  uint16_t volumes[3] = {0x7FFF, 0x2000, 0};
  for (int k = 0; k < 3; ++k) {
    pc::sound_blaster()->tap_clear();
    ASSERT_EQ(play(s, SAMPLE_VOICE, 1, 0x7FFF, volumes[k]), 1);
    run_for(0.5);
    peaks[k] = peak(heard(false));
  }
  // 0x2000 is about a quarter of 0x7FFF, so the peak must more than halve. Volume 0 must be
  // silent.
  EXPECT_GT(peaks[0], 2 * peaks[1]);
  EXPECT_GT(peaks[1], 0);
  EXPECT_EQ(peaks[2], 0);
  // A master volume of 0 silences even a voice at full volume.
  ASSERT_EQ(digital_master_volume(driver, 0), KIT_OK);
  pc::sound_blaster()->tap_clear();
  ASSERT_EQ(play(s, SAMPLE_VOICE, 1), 1);
  run_for(0.5);
  EXPECT_EQ(peak(heard(false)), 0);
}

TEST_F(KitDigital, BadRecordsAndBadHandlesAreRefusedWithTheirTexts) {
  start.sample_kind = uint16_t(7);
  EXPECT_EQ(play(tone(100), 0), NO_SAMPLE_HANDLE);
  EXPECT_EQ(error, KIT_ERR_BAD_SAMPLE);
  start.sample_kind = SAMPLE_KIND_U8;
  // A 3-byte sample and voice 32 (outside 0..31) are refused too.
  EXPECT_EQ(play(tone(3), 0), NO_SAMPLE_HANDLE);
  EXPECT_EQ(play(tone(100), SAMPLE_VOICE, 32), NO_SAMPLE_HANDLE);
  // A sample that runs past the end of memory.
  start.address = pc::memory_size() - 10;
  start.length = 100;
  EXPECT_EQ(sample_start(driver, &start, &error), NO_SAMPLE_HANDLE);
  EXPECT_EQ(error, KIT_ERR_BAD_SAMPLE);
  // driver+1 is not a handle the kit gave.
  EXPECT_EQ(sample_start(driver + 1, &start, &error), NO_SAMPLE_HANDLE);
  EXPECT_EQ(error, KIT_ERR_BAD_HANDLE);
  EXPECT_STREQ(kit_error_text(KIT_ERR_NO_VOICE), "No free voice.");
  EXPECT_STREQ(kit_error_text(999), "Unknown error.");
  // Every code below KIT_ERR_COUNT must have a real text, not an empty or tiny one.
  for (uint16_t e = 0; e < KIT_ERR_COUNT; ++e) EXPECT_GT(std::string(kit_error_text(e)).size(), 5u);
}

class KitDigitalStart : public KitTest {};

TEST_F(KitDigitalStart, ADriverNeedsItsSystemsAKnownIdAndACardAtThePort) {
  KitHardware hw{};
  hw.port = uint16_t(0x220);
  hw.irq = uint16_t(5);
  hw.dma = uint16_t(1);
  DigitalDriverRecord record{};
  record.sample_rate = 11025u;
  uint32_t handle = 0;
  // The digital system has not been started yet.
  EXPECT_EQ(digital_driver_start(DIGI_SBLASTER, &hw, &record, &handle), KIT_ERR_NOT_STARTED);
  ASSERT_EQ(digital_system_start("", 0), KIT_OK);
  EXPECT_EQ(digital_driver_start(DIGI_SBLASTER, &hw, &record, &handle), KIT_ERR_NOT_STARTED);  // no timer
  ASSERT_EQ(timer_system_start(0xFF00), KIT_OK);
  // 0xE003 is not one of the kit's digital driver ids.
  EXPECT_EQ(digital_driver_start(0xE003, &hw, &record, &handle), KIT_ERR_NO_DRIVER);
  hw.port = uint16_t(0x240);
  // The default configuration has no card at 0x240.
  EXPECT_EQ(digital_driver_start(DIGI_SBLASTER, &hw, &record, &handle), KIT_ERR_NO_ANSWER);
  hw.port = uint16_t(0x220);
  record.sample_rate = 44100u;
  // The start refuses 44100 Hz for this driver id.
  EXPECT_EQ(digital_driver_start(DIGI_SBLASTER, &hw, &record, &handle), KIT_ERR_BAD_RATE);
  record.sample_rate = 11025u;
  // Vector 0x0D is IRQ 5 (8 + 5). The driver start must hook it, and the release must restore it.
  pc::FarPtr irq5 = pc::get_vector(0x0D);
  ASSERT_EQ(digital_driver_start(DIGI_SB16_8, &hw, &record, &handle), KIT_OK);
  EXPECT_NE(pc::get_vector(0x0D), irq5);
  EXPECT_EQ(digital_driver_start(DIGI_SB16_8, &hw, &record, &handle), KIT_ERR_ALREADY_STARTED);
  EXPECT_EQ(digital_driver_release(handle, 1, 1), KIT_OK);
  EXPECT_EQ(pc::get_vector(0x0D), irq5);
  EXPECT_EQ(digital_system_stop(), KIT_OK);
  EXPECT_EQ(timer_system_stop(), KIT_OK);
  // Every DPMI lock taken by the driver must have been undone.
  EXPECT_EQ(pc::dpmi_lock_balance(), 0) << pc::dpmi_lock_report();
}

}  // namespace
}  // namespace soundkit::testing
