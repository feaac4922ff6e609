// The digital engine on a Sound Blaster: voices started, queued, stopped and
// carried on by the periodic mixer, checked by what the card played.
#include "platform/kits/crt.h"
#include "sounddrv/cards/sound_blaster.h"
#include "sounddrv/digital_engine.h"
#include "sounddrv/tests/sound_fixture.h"

namespace sounddrv::testing {
namespace {

// Fixture for every test below: SetUp opens the library with the text from config() and turns on
// the card's tap, so tests can compare what the card played with the samples they gave. TearDown
// checks that every DPMI lock taken was given back.
class DigitalEngine : public SoundLibraryTest {
 protected:
  // Virtual so that subclasses can hand their own text to open_with in their own SetUp.
  virtual const char* config() const { return "blaster=A220 I5 D1 H5 T6\nawe=0\n16bit=1\nmidi=none\nwave=blaster\n"; }

  // The library must open with result 1 before the tap is enabled, so the tap records only what is
  // played after the open.
  void SetUp() override {
    SoundLibraryTest::SetUp();
    ASSERT_EQ(open_with(config()), 1);
    pc::sound_blaster()->tap_enable(true);
  }
  // The close and both frees run before the lock balance is checked; any lock the engine still
  // holds then shows as a nonzero balance, printed with the DPMI lock report.
  void TearDown() override {
    sound_close("");
    sound_free_resources();
    free_samples();
    EXPECT_EQ(pc::dpmi_lock_balance(), 0) << pc::dpmi_lock_report();
    SoundLibraryTest::TearDown();
  }

  // The length passed is in bytes, twice the sample count: 100 samples give 200. Volume is 127 and
  // pan defaults to 64, which a later comment calls centred.
  uint16_t play16(const std::vector<int16_t>& s, int pan = 64) {
    return play_sample(sample_of(bytes_of(s)), uint32_t(2 * s.size()), 127, 64, pan, 1, 16, 0);
  }
  // Takes a by value and appends b to that copy, giving the expected stream of a sample followed
  // by the one queued behind it.
  static std::vector<int16_t> concat(std::vector<int16_t> a, const std::vector<int16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
};

// The length 6 * 22050 bytes is 66150 16-bit samples, the whole 3 s sample. Every slot gets a
// voice, the next play gets NO_VOICE, and after half a second each voice must have moved forward.
TEST_F(DigitalEngine, SixtyFourVoicesPlayAndTheSixtyFifthIsRefused) {
  uint32_t sample = sample_of(bytes_of(distinct_samples(3 * 22050, 0xACE1)));  // 3 s
  std::vector<uint16_t> voices;
  for (int i = 0; i < VOICE_SLOTS; ++i) {
    voices.push_back(play_sample(sample, 6 * 22050, 40, 64, 64, 1, 16, 0));
    ASSERT_NE(voices.back(), NO_VOICE) << i;
  }
  EXPECT_EQ(play_sample(sample, 6 * 22050, 40, 64, 64, 1, 16, 0), NO_VOICE);
  run_for(0.5);
  for (uint16_t v : voices) EXPECT_GT(voice_played_position(v), 0);
}

// A handle keeps its slot in the high byte; a new voice in the same slot gets the same high byte
// but a different handle. Calls made with the old handle, NO_VOICE or 0x4000 must leave the new
// voice's volume, pan and playback as they were.
TEST_F(DigitalEngine, AnOldHandleDoesNothingToTheVoiceThatReusedItsSlot) {
  uint16_t old = play16(distinct_samples(100, 0x1234));
  ASSERT_NE(old, NO_VOICE);
  run_for(0.5);
  // 100 samples end well within half a second, and a position of -1 marks the ended voice.
  EXPECT_EQ(voice_played_position(old), -1);  // ended, slot free
  uint16_t now = play16(distinct_samples(44100, 0x4321));
  ASSERT_EQ(now >> 8, old >> 8);
  ASSERT_NE(now, old);
  stop_voice(old);
  set_voice_volume(old, 0);
  set_voice_pan(old, 0);
  stop_voice(NO_VOICE);
  stop_voice(0x4000);
  int slot = now >> 8;
  EXPECT_EQ(voice_volume[slot], volume_index(127));
  EXPECT_EQ(voice_pan[slot], 64);
  EXPECT_GE(voice_played_position(now), 0);
}

// 3 bytes are refused. 4102 bytes are accepted but played as 4100, so the expected stream drops
// the last of the 2051 samples, leaving 2050. Both tapped channels must hold that stream.
TEST_F(DigitalEngine, ShortLengthsAreRefusedAndOthersCutToWholeWords) {
  std::vector<int16_t> s = distinct_samples(2051, 0xBEEF);  // 4102 bytes
  uint32_t sample = sample_of(bytes_of(s));
  EXPECT_EQ(play_sample(sample, 3, 127, 64, 64, 1, 16, 0), NO_VOICE);
  pc::sound_blaster()->tap_clear();
  ASSERT_NE(play_sample(sample, 4102, 127, 64, 64, 1, 16, 0), NO_VOICE);
  run_for(1.0);
  s.pop_back();  // 4100 bytes played
  EXPECT_GE(lone_stretch(tap_left(), s), 0);
  EXPECT_GE(lone_stretch(tap_right(), s), 0);
}

// ring_silent reads every byte of the DMA ring. No run_for comes between stop_all_voices and the
// check, so the ring must be cleared by the call itself.
TEST_F(DigitalEngine, StopAllSilencesTheRingAtOnceAndStopLeavesWhatIsMixed) {
  uint16_t v = play16(distinct_samples(22050, 0x7777));
  auto ring_silent = [] {
    for (uint32_t i = 0; i < ring_size; ++i)
      if (pc::peek8(ring_base + i)) return false;
    return true;
  };
  EXPECT_FALSE(ring_silent());
  stop_all_voices();
  EXPECT_TRUE(ring_silent());
  EXPECT_EQ(voice_played_position(v), -1);

  // A stopped voice is heard for the window mixed at its start.
  std::vector<int16_t> s = distinct_samples(44100, 0x2468);
  pc::sound_blaster()->tap_clear();
  // The voice is stopped straight after play16 returns. Only the first FIRST_WINDOW_FRAMES
  // samples, mixed when it started, are expected in the tap.
  stop_voice(play16(s));
  run_for(1.5);
  s.resize(FIRST_WINDOW_FRAMES);
  EXPECT_GE(lone_stretch(tap_left(), s), 0);
}

// Each case starts from silence: every voice stopped, 0.1 s run and the tap cleared. a is played,
// the queue happens after k.wait, and the left channel must hold a directly followed by b.
TEST_F(DigitalEngine, AQueuedSampleFollowsWithoutGapOrOverlap) {
  struct Case {
    const char* name;
    size_t first, second;  // frames
    double wait;           // seconds between the start and the queue
    bool second_8bit;
  };
  const Case cases[] = {
      {"queued at once behind a long sample", 8000, 3000, 0.0, false},
      {"queued at once behind a sample longer than the ring", 40000, 2000, 0.0, false},
      {"queued once the first has filled the ring", 30000, 3000, 0.5, false},
      {"queued behind a sample shorter than a window", 1000, 2000, 0.0, false},
      {"an 8-bit sample after a 16-bit one", 6000, 2500, 0.1, true},
      {"queued after the mixer is done with the first, before it is heard", 8000, 2000, 0.2, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    stop_all_voices();
    run_for(0.1);
    pc::sound_blaster()->tap_clear();
    std::vector<int16_t> a = distinct_samples(k.first, 0x1357), b = distinct_samples(k.second, 0x9BDF);
    uint16_t first = play16(a);
    ASSERT_NE(first, NO_VOICE);
    if (k.wait > 0) run_for(k.wait);
    uint16_t second;
    if (k.second_8bit) {
      std::vector<uint8_t> bytes;
      for (int16_t& x : b) {
        // Keeps the high byte of each 16-bit value and sets its low bit, so no byte is zero. For
        // example, 0x1234 gives 0x13, heard as 19 * 128 = 2432, and -300 gives -1, heard as -128.
        x = int16_t(int8_t(x >> 8) | 1);
        bytes.push_back(uint8_t(x));
        x = int16_t(x * 128);  // index 127, centred: the sample times 128
      }
      second = queue_sample(first, sample_of(bytes), uint32_t(bytes.size()), 127, 64, 64, 1, 8, 0);
    } else {
      second = queue_sample(first, sample_of(bytes_of(b)), uint32_t(2 * b.size()), 127, 64, 64, 1, 16, 0);
    }
    ASSERT_NE(second, NO_VOICE);
    run_for(2.5);
    EXPECT_GE(lone_stretch(tap_left(), concat(a, b)), 0);
  }
}

// The 200-sample voice has ended within 0.5 s. A queue_sample behind its handle must still return
// a voice, and b is heard on its own.
TEST_F(DigitalEngine, QueueingBehindAVoiceThatEndedPlaysAtOnce) {
  uint16_t gone = play16(distinct_samples(200, 0x1111));
  run_for(0.5);
  std::vector<int16_t> b = distinct_samples(3000, 0x2222);
  pc::sound_blaster()->tap_clear();
  ASSERT_NE(queue_sample(gone, sample_of(bytes_of(b)), 6000, 127, 64, 64, 1, 16, 0), NO_VOICE);
  run_for(0.5);
  EXPECT_GE(lone_stretch(tap_left(), b), 0);
}

// About 18.2 BIOS ticks a second gives 36.4 passes in 2 s, within 1.
TEST_F(DigitalEngine, PassesComeFromInt1ChEighteenTimesASecond) {
  uint32_t before = mix_passes;
  run_for(2.0);
  EXPECT_NEAR(double(mix_passes - before), 36.4, 1.0);
  // A pass that comes in while one runs leaves the ring to it.
  int32_t mark = mix_mark;
  run_for(0.1);
  // While mix_reentry is set, mix_into_ring must return without counting a pass and leave the flag
  // set. Once it is cleared, one call adds one pass and moves mix_mark.
  mix_reentry = 1;
  uint32_t passes = mix_passes;
  mix_into_ring();
  EXPECT_EQ(mix_passes, passes);
  EXPECT_EQ(mix_reentry, 1);
  mix_reentry = 0;
  mix_into_ring();
  EXPECT_EQ(mix_passes, passes + 1);
  EXPECT_NE(mix_mark, mark);
}

// Sets external_timer_divisor before the open, so the library opens driven by the host's timer.
class DigitalEngineHostTimer : public DigitalEngine {
 protected:
  void SetUp() override {
    SoundLibraryTest::SetUp();
    external_timer_divisor = 5965;  // the host's 200 Hz timer drives the passes
    ASSERT_EQ(open_with(config()), 1);
  }
};

TEST_F(DigitalEngineHostTimer, Int1ChStaysAwayAndTheHostsTicksMakeThePasses) {
  // Vector 1Ch must not point at user_tick_isr's entry, and calling the routine directly makes no
  // pass.
  EXPECT_NE(pc::get_vector(0x1C), pc::register_handler(user_tick_isr, "user_tick_isr"));
  uint32_t before = mix_passes;
  run_for(1.0);
  user_tick_isr();
  EXPECT_EQ(mix_passes, before);
  // 110 * 5965 = 656150 counts; at 65536 counts a BIOS tick that is ten ticks, hence ten passes.
  for (int i = 0; i < 110; ++i) mix_service_tick();  // 110 x 5965 counts: ten BIOS ticks
  EXPECT_EQ(mix_passes, before + 10);
}

// SetUp leaves out the open, so each test opens the card itself; the first one measures BIOS ticks
// around the open.
class DigitalEngineSbPro : public DigitalEngine {
 protected:
  std::string sound() const override { return "sbpro:220:7:1"; }
  const char* config() const override { return "blaster=A220 I7 D1 T4\nmidi=none\nwave=blaster\n"; }
  void SetUp() override { SoundLibraryTest::SetUp(); }
};

// The open must take at least 12 BIOS ticks. The priming sequence must appear in the command log
// before the sequence that starts the ring, and exactly one IRQ is seen.
TEST_F(DigitalEngineSbPro, TheProIsPrimedWithOneStereoFrameBeforeTheRingStarts) {
  uint32_t ticks = pc::peek32(pc::kBdaTickCount);
  ASSERT_EQ(open_with(config()), 1);
  EXPECT_GE(pc::peek32(pc::kBdaTickCount) - ticks, 12u);
  const std::vector<uint8_t>& log = pc::sound_blaster()->command_log();
  const std::vector<uint8_t> priming = {0x40, 0xEA, 0x48, 0x01, 0x00, 0x91};
  const std::vector<uint8_t> ring = {0x48, 0xFF, 0xEF, 0x90};
  auto p = std::search(log.begin(), log.end(), priming.begin(), priming.end());
  auto r = std::search(log.begin(), log.end(), ring.begin(), ring.end());
  ASSERT_NE(p, log.end());
  ASSERT_NE(r, log.end());
  EXPECT_LT(p, r);
  EXPECT_EQ(pc::sound_blaster()->irq_times().size(), 1u);  // the priming's end
}

// The 1000 bytes are 1 to 90, never zero. The voice counts as mixed to its end at once and has
// played nothing yet. After 0.6 s it has ended, and the left channel holds 500 nonzero values, one
// per two bytes.
TEST_F(DigitalEngineSbPro, ASmallSampleIsMixedWholeAndFreedOnceTheMixerPassesItsEnd) {
  ASSERT_EQ(open_with(config()), 1);
  std::vector<uint8_t> bytes(1000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(int8_t(1 + i % 90));
  pc::sound_blaster()->tap_enable(true);
  uint16_t v = play_sample(sample_of(bytes), 1000, 127, 64, 64, 2, 8, 0);
  ASSERT_NE(v, NO_VOICE);
  EXPECT_EQ(voice_mixed_position(v), 1000);
  EXPECT_EQ(voice_played_position(v), 0);
  run_for(0.6);
  EXPECT_EQ(voice_played_position(v), -1);
  auto left = tap_left();
  EXPECT_EQ(std::count_if(left.begin(), left.end(), [](int16_t x) { return x != 0; }), 500);
}

}  // namespace
}  // namespace sounddrv::testing

namespace sounddrv::testing {
namespace {

// A ring at another rate than the library's own, for samples recorded at it.
class DigitalEngineOwnRate : public DigitalEngine {
 protected:
  const char* config() const override { return "blaster=A220 I5 D1 H5 T6\nawe=0\nmidi=none\nwave=blaster\n"; }
  // The config is read first and output_rate is set before sound_start, so the ring opens at 11025
  // rather than the rate the config gives.
  void SetUp() override {
    SoundLibraryTest::SetUp();
    write_config("SDRIVE.CFG", config());
    ASSERT_EQ(read_sound_config("sdrive.cfg"), 1);
    sound_config.output_rate = 11025;
    ASSERT_EQ(sound_start(""), 1);
    pc::sound_blaster()->tap_enable(true);
  }
};

// The unsigned bytes are the signed ones with the top bit flipped; played with SAMPLE_UNSIGNED
// they must sound the same. (i % 100 - 50) | 1 is always odd, so never zero: i = 50 gives 1.
TEST_F(DigitalEngineOwnRate, TheCardRunsAtTheAskedRateAndUnsignedBytesSoundAsTheirSignedTwins) {
  const std::vector<uint8_t>& log = pc::sound_blaster()->command_log();
  const std::vector<uint8_t> rate = {0x41, 0x2B, 0x11};  // 11025
  EXPECT_NE(std::search(log.begin(), log.end(), rate.begin(), rate.end()), log.end());
  EXPECT_EQ(output_rate(), 11025);

  std::vector<uint8_t> signed_bytes(2000), unsigned_bytes(2000);
  for (size_t i = 0; i < signed_bytes.size(); ++i) {
    signed_bytes[i] = uint8_t(int8_t((int(i % 100) - 50) | 1));
    unsigned_bytes[i] = uint8_t(signed_bytes[i] ^ 0x80);
  }
  std::vector<int16_t> heard[2];
  for (int k = 0; k < 2; ++k) {
    pc::sound_blaster()->tap_clear();
    uint32_t sample = sample_of(k ? unsigned_bytes : signed_bytes);
    ASSERT_NE(play_sample(sample, 2000, 127, 64, 64, 1, 8, 0, k ? SAMPLE_UNSIGNED : 0), NO_VOICE);
    run_for(0.5);
    // Leading zeros are skipped so both runs line up at their first heard frame.
    for (int16_t x : tap_left())  // from the first frame heard
      if (x || !heard[k].empty()) heard[k].push_back(x);
  }
  auto loud = [](const std::vector<int16_t>& v) { return std::count_if(v.begin(), v.end(), [](int16_t x) { return x != 0; }); };
  EXPECT_EQ(loud(heard[0]), 2000);  // one frame a byte: the sample's own rate
  heard[0].resize(2000);
  heard[1].resize(2000);
  EXPECT_EQ(heard[0], heard[1]);
}

}  // namespace
}  // namespace sounddrv::testing

namespace sounddrv::testing {
namespace {

// A host that asks for a short lead: voices are mixed no further ahead of the
// card than that, so a stop is heard within it.
class DigitalEngineShortLead : public DigitalEngineOwnRate {
 protected:
  // The same as the parent's SetUp, plus mix_lead_frames of 1024, set before sound_start.
  void SetUp() override {
    SoundLibraryTest::SetUp();
    write_config("SDRIVE.CFG", config());
    ASSERT_EQ(read_sound_config("sdrive.cfg"), 1);
    sound_config.output_rate = 11025;
    sound_config.mix_lead_frames = 1024;
    ASSERT_EQ(sound_start(""), 1);
    pc::sound_blaster()->tap_enable(true);
  }
};

// Unsigned 0xC0 and 0x40 lie 0x40 above and below the centre, so every frame of the tone is
// nonzero. After the stop, at most 1224 nonzero frames may be heard.
TEST_F(DigitalEngineShortLead, AStoppedVoiceIsHeardNoLongerThanTheLeadAndAQueuedOneFollowsWithoutAGap) {
  std::vector<uint8_t> tone(44100);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = uint8_t(i % 2 ? 0xC0 : 0x40);
  uint16_t v = play_sample(sample_of(tone), uint32_t(tone.size()), 127, 64, 64, 1, 8, 1, SAMPLE_UNSIGNED);
  ASSERT_NE(v, NO_VOICE);
  run_for(1.0);
  stop_voice(v);
  pc::sound_blaster()->tap_clear();
  run_for(0.5);
  auto left = tap_left();
  size_t heard = size_t(std::count_if(left.begin(), left.end(), [](int16_t x) { return x != 0; }));
  EXPECT_LE(heard, 1024u + 200u);  // the lead and one pass of the mixer
  // Two short samples back to back: the second starts right where the first ends.
  std::vector<uint8_t> a(600, 0xC0), b(400, 0x40);
  pc::sound_blaster()->tap_clear();
  uint16_t first = play_sample(sample_of(a), 600, 127, 64, 64, 1, 8, 0, SAMPLE_UNSIGNED);
  run_for(0.01);
  ASSERT_NE(queue_sample(first, sample_of(b), 400, 127, 64, 64, 1, 8, 0, SAMPLE_UNSIGNED), NO_VOICE);
  run_for(0.5);
  left = tap_left();
  auto on = std::find_if(left.begin(), left.end(), [](int16_t x) { return x != 0; });
  ASSERT_NE(on, left.end());
  EXPECT_TRUE(std::all_of(on, on + 1000, [](int16_t x) { return x != 0; }));
  EXPECT_TRUE(std::all_of(on + 1000, left.end(), [](int16_t x) { return x == 0; }));
  free_samples();
}

}  // namespace
}  // namespace sounddrv::testing
