// kelvar's MOD kit: a 4-channel song sounds at the pitches of its notes, a
// one-shot sample plays once on voice 4, and nothing sounds without a card.
#include "platform/kits/mod_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/boot.h"
#include "platform/devices/audio_mixer.h"
#include "platform/kits/mod_replay.h"
#include "platform/machine/clock.h"
#include "platform/machine/memory.h"

namespace {

constexpr int kRowsPerNote = 8;
// Notes of channels 0..3, one after the other, 8 rows (0.96 s) each.
const int kNotes[4] = {10, 22, 25, 34};  // periods 508, 254, 214, 127

template <class T>
T* arena_new(uint32_t bytes) {
  uint32_t a = pc::heap_malloc(bytes);
  std::memset(pc::linear(a), 0, bytes);
  return reinterpret_cast<T*>(pc::linear(a));
}

// A square wave of one 32-byte cycle, looped, on every channel in turn; each
// note is silenced (C00) when the next channel starts.
ModSong* make_song() {
  auto* s = arena_new<ModSong>(sizeof(ModSong));
  s->channel_count = uint16_t(4);
  s->song_length = uint16_t(1);
  auto* cells = arena_new<uint8_t>(4 * 256);
  for (int c = 0; c < 4; ++c) {
    uint8_t* on = cells + (kRowsPerNote * c * 4 + c) * 4;
    on[0] = uint8_t(kNotes[c]);
    on[1] = 1;
    uint8_t* off = cells + (kRowsPerNote * (c + 1) * 4 + c) * 4;
    off[3] = 0xC;  // volume 0
  }
  cells[3] = 0xF, cells[2] = 6;  // speed 6 at row 0 (a row is 120 ms at tempo 125)
  s->patterns[0] = reinterpret_cast<pc::U8*>(cells);
  auto* wave = arena_new<int8_t>(32);
  for (int i = 0; i < 32; ++i) wave[i] = int8_t(i < 16 ? 100 : -100);
  s->sample_start[1] = reinterpret_cast<pc::I8*>(wave);
  s->sample_loop_start[1] = reinterpret_cast<pc::I8*>(wave);
  s->sample_loop_end[1] = reinterpret_cast<pc::I8*>(wave + 32);
  s->sample_volume[1] = 64;
  return s;
}

ModSample* make_tone(int rate, int hz, int ms) {
  int n = rate * ms / 1000;
  auto* s = arena_new<ModSample>(12 + uint32_t(n));
  auto* d = reinterpret_cast<int8_t*>(s) + 12;
  for (int i = 0; i < n; ++i) d[i] = int8_t(100 * std::sin(2 * M_PI * hz * i / rate));
  s->period = uint16_t(3579364 / rate);
  s->volume = uint16_t(64);
  s->length = uint32_t(n);
  s->data = reinterpret_cast<pc::I8*>(d);
  return s;
}

// Mono sum of the mixer's output between two times (seconds).
std::vector<int> mixed(double from, double to) {
  const std::vector<int16_t>& t = pc::mixer().tap();
  std::vector<int> out;
  for (size_t f = size_t(from * pc::kMixRate); f < size_t(to * pc::kMixRate) && 2 * f + 1 < t.size(); ++f)
    out.push_back(t[2 * f] + t[2 * f + 1]);
  return out;
}

double pitch(const std::vector<int>& s) {
  int rising = 0, first = -1, last = -1;
  for (size_t i = 1; i < s.size(); ++i)
    if (s[i - 1] <= 0 && s[i] > 0) {
      if (first < 0) first = int(i);
      last = int(i);
      ++rising;
    }
  return rising > 1 ? double(rising - 1) * pc::kMixRate / (last - first) : 0;
}

int peak(const std::vector<int>& s) {
  int p = 0;
  for (int v : s) p = std::max(p, std::abs(v));
  return p;
}

class ModKit : public ::testing::Test {
 protected:
  void boot(const char* sound) {
    pc::Config cfg;
    cfg.headless = true;
    cfg.sound = sound;
    pc::boot(cfg);
    pc::mixer().tap_enable(true);
  }
  void TearDown() override { pc::power_off(); }
  static void run_until(double seconds) { pc::advance_to(pc::Ticks(seconds * pc::kPitHz)); }
};

TEST_F(ModKit, FourChannelSongSoundsAtItsNotesPitches) {
  boot("sb16:240:7:3:5");
  uint16_t port = 0;
  uint8_t irq = 0, dma = 0;
  ASSERT_EQ(mod_detect(&port, &irq, &dma), 0);
  EXPECT_EQ(port, 0x240);
  EXPECT_EQ(irq, 7);
  EXPECT_EQ(dma, 3);
  ModSong* song = make_song();
  ASSERT_EQ(mod_play(song, 5, 11000, port, irq, dma), 0);
  double t0 = pc::now_seconds(), row = 0.12;
  run_until(t0 + 4 * kRowsPerNote * row + 0.2);
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    double start = t0 + c * kRowsPerNote * row;
    std::vector<int> s = mixed(start + 0.05, start + kRowsPerNote * row - 0.05);
    double want = 3579364.0 / modkit::kPeriods[kNotes[c] - 1] / 32;
    EXPECT_NEAR(pitch(s), want, want * 0.01);
    EXPECT_GT(peak(s), 5000);
  }
  // After the last note the pattern's silent rows follow, then the song loops.
  EXPECT_LT(peak(mixed(t0 + 4 * kRowsPerNote * row + 0.05, t0 + 4 * kRowsPerNote * row + 0.15)), 100);
  run_until(t0 + 64 * row + 0.5);
  EXPECT_NEAR(pitch(mixed(t0 + 64 * row + 0.05, t0 + 64 * row + 0.4)), 3579364.0 / 508 / 32, 3);
  mod_stop();
  std::memset(song, 0xEE, sizeof(ModSong));  // the caller frees the song after stopping
  double t1 = pc::now_seconds();
  run_until(t1 + 0.3);
  EXPECT_EQ(peak(mixed(t1 + 0.01, t1 + 0.3)), 0);
}

TEST_F(ModKit, OneShotSampleOnVoiceFourPlaysOnceAtItsRateAndEffectsVolume) {
  boot("sb16:220:5:1:5");
  uint16_t port;
  uint8_t irq, dma;
  ASSERT_EQ(mod_detect(&port, &irq, &dma), 0);
  EXPECT_EQ(irq, 5);
  EXPECT_EQ(dma, 1);
  ModSample* tone = make_tone(11025, 1000, 250);
  mod_play_sample(4, nullptr);  // a missing sample does nothing
  mod_effects_volume(255);
  double t0 = pc::now_seconds();
  mod_play_sample(4, tone);
  run_until(t0 + 0.5);
  std::vector<int> loud = mixed(t0 + 0.02, t0 + 0.22);
  EXPECT_NEAR(pitch(loud), 1000.0 * (3579364.0 / 324) / 11025, 10);
  EXPECT_EQ(peak(mixed(t0 + 0.27, t0 + 0.5)), 0);  // once, not looped
  mod_effects_volume(128);
  double t1 = pc::now_seconds();
  mod_play_sample(4, tone);
  run_until(t1 + 0.3);
  double ratio = double(peak(loud)) / peak(mixed(t1 + 0.02, t1 + 0.22));
  EXPECT_NEAR(ratio, 2.0, 0.15);
  // The voice's own volume changes what it is playing now.
  double t2 = pc::now_seconds();
  mod_play_sample(4, tone);
  mod_voice_volume(4, 0);
  run_until(t2 + 0.3);
  EXPECT_EQ(peak(mixed(t2 + 0.01, t2 + 0.3)), 0);
}

TEST_F(ModKit, WithoutACardEveryCallIsHarmlessAndSilent) {
  boot("opl3");
  uint16_t port = 0;
  uint8_t irq = 0, dma = 0;
  EXPECT_NE(mod_detect(&port, &irq, &dma), 0);
  ModSong* song = make_song();
  EXPECT_NE(mod_play(song, 5, 11000, port, irq, dma), 0);
  mod_play_sample(4, make_tone(11025, 500, 100));
  mod_voice_volume(5, 64);
  mod_effects_volume(250);
  mod_stop();
  run_until(pc::now_seconds() + 0.5);
  EXPECT_EQ(peak(mixed(0, pc::now_seconds())), 0);
}

TEST_F(ModKit, RowsFollowSpeedTempoPatternBreakAndPositionJump) {
  boot("sb16");
  auto* s = arena_new<ModSong>(sizeof(ModSong));
  s->channel_count = uint16_t(4);
  s->song_length = uint16_t(3);
  s->order[0] = 0, s->order[1] = 1, s->order[2] = 0;
  auto* p0 = arena_new<uint8_t>(1024);
  auto* p1 = arena_new<uint8_t>(1024);
  auto cell = [](uint8_t* p, int row, int c) { return p + (row * 4 + c) * 4; };
  cell(p0, 2, 1)[3] = 0xD, cell(p0, 2, 1)[2] = 0x10;  // break to row 10 of the next order entry
  cell(p1, 10, 0)[3] = 0xF, cell(p1, 10, 0)[2] = 3;   // speed 3
  cell(p1, 10, 2)[3] = 0xF, cell(p1, 10, 2)[2] = 250;  // tempo 250: 110 samples a tick at 11000 Hz
  cell(p1, 12, 3)[3] = 0xB, cell(p1, 12, 3)[2] = 0;    // back to the first entry
  s->patterns[0] = reinterpret_cast<pc::U8*>(p0);
  s->patterns[1] = reinterpret_cast<pc::U8*>(p1);
  modkit::Replayer r;
  r.set_rate(11000);
  ASSERT_TRUE(r.load(*s));
  std::vector<int16_t> out(2 * 100000);
  auto after = [&](int samples) {
    r.render(out.data(), samples);
    return std::pair{r.order_position(), r.row()};
  };
  // Speed 6 at tempo 125: 220 samples a tick, 1320 a row; a row's number
  // moves on with the last tick of the row before it.
  EXPECT_EQ(after(1320 * 2 + 1), (std::pair{0, 2}));
  EXPECT_EQ(after(1320), (std::pair{1, 10}));
  // Speed 3 at tempo 250: 330 samples a row.
  EXPECT_EQ(after(221), (std::pair{1, 11}));
  EXPECT_EQ(after(660), (std::pair{0, 0}));
}

}  // namespace
