// The mixer's arithmetic: the 8-bit curves, every inner loop on one frame, the
// saturation of 16-bit output, pans, a window that wraps, the silence filler.
#include <cstring>

#include "platform/kits/crt.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/mixer.h"
#include "sounddrv/sound_config.h"
#include "sounddrv/tests/sound_fixture.h"

namespace sounddrv::testing {
namespace {

TEST(MixCurves, AnchorRowsCentreAndSymmetry) {
  const struct {
    int at, full;
  } full_rows[] = {{0, 0}, {128, 32}, {256, 128}, {320, 184}, {384, 224}, {448, 248}, {480, 254}, {488, 254}};
  for (const auto& r : full_rows) EXPECT_EQ(mix_curve_full[size_t(r.at)], r.full) << "full[" << r.at << "]";
  for (int i = 489; i < 512; ++i) EXPECT_EQ(mix_curve_full[size_t(i)], 255) << i;
  const struct {
    int at, half;
  } half_rows[] = {{0, 32}, {32, 72}, {64, 128}, {96, 184}, {128, 224}, {160, 248}, {192, 0}, {224, 8}, {255, 31}};
  for (const auto& r : half_rows) EXPECT_EQ(mix_curve_half[size_t(r.at)], r.half) << "half[" << r.at << "]";

  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(mix_curve_full[size_t(256 + k)], 128 + k);  // slope 1 at the centre
    if (k < 8) {
      EXPECT_EQ(mix_curve_half[size_t(64 + k)], 128 + 2 * k);  // slope 2
    }
  }
  for (int k = 1; k < 256; ++k) {
    int sum = mix_curve_full[size_t(256 + k)] + mix_curve_full[size_t(256 - k)];
    EXPECT_LE(std::abs(sum - 256), 1) << k;
    EXPECT_GE(mix_curve_full[size_t(256 + k)], mix_curve_full[size_t(255 + k)]);  // never falls
  }
}

class Mixer : public SoundLibraryTest {
 protected:
  static constexpr uint32_t RING = 64;
  uint32_t source = 0;

  void SetUp() override {
    SoundLibraryTest::SetUp();
    ring_base = pc::linear_of(crt::malloc(2 * RING));
    ring_size = RING;
    source = pc::linear_of(crt::malloc(256));
  }

  // Output: 8 or 16 bits, stereo or mono, the RAP-10's two rings or one.
  static void output(bool rap10, bool wide, bool stereo) {
    sound_config.rap10 = rap10;
    sound_config.output_16bit = wide;
    sound_config.stereo_mode = stereo ? 1 : 0;
  }
  void fill_ring(int value, bool wide) {
    for (uint32_t i = 0; i < 2 * RING; i += wide ? 2 : 1) {
      if (wide) pc::poke16(ring_base + i, uint16_t(value));
      else pc::poke8(ring_base + i, uint8_t(value));
    }
  }
  int ring_at(uint32_t offset, bool wide) const {
    return wide ? int(int16_t(pc::peek16(ring_base + offset))) : int(pc::peek8(ring_base + offset));
  }
};

TEST_F(Mixer, EveryLoopOnOneFrame) {
  struct Case {
    const char* loop;
    bool rap10, wide, stereo;
    int channels, bits;
    int sample[2];
    int index, pan, times;
    int silence;        // the ring before: 0x80 for unsigned 8-bit, else 0
    int left, right;    // the first frame after (the RAP-10's right from the second ring)
  };
  const Case cases[] = {
      {"1: +64 at index 127 into silence bends", false, false, false, 1, 8, {64}, 127, 64, 1, 0x80, 184, 184},
      {"1: below index 120 the half curve", false, false, false, 1, 8, {64}, 100, 64, 1, 0x80, 173, 173},
      {"2: pan 0 leaves the right silent", false, false, true, 1, 8, {64}, 127, 0, 1, 0x80, 182, 128},
      {"2: centred at 112 or more: the full curve", false, false, true, 1, 8, {64}, 126, 64, 1, 0x80, 184, 184},
      // The centre band is pans 60 to 68: at index 127 only there the full curve
      // (64 + 128 + 128 gives 184); outside, the half curve at 64 + (64 x gain >> 8),
      // a gain of 127 x 59 >> 6 = 117 at pan 59 (half[93] = 179) and of
      // 127 x (127 - 69) >> 6 = 115 at pan 69 (half[92] = 178), 127 giving half[95] = 182.
      {"2: pan 59 is left of the centre band", false, false, true, 1, 8, {64}, 127, 59, 1, 0x80, 182, 179},
      {"2: pan 60 is in the centre band", false, false, true, 1, 8, {64}, 127, 60, 1, 0x80, 184, 184},
      {"2: pan 68 is in the centre band", false, false, true, 1, 8, {64}, 127, 68, 1, 0x80, 184, 184},
      {"2: pan 69 is right of the centre band", false, false, true, 1, 8, {64}, 127, 69, 1, 0x80, 178, 182},
      {"6: 8-bit stereo shifted by the index", false, true, true, 2, 8, {100, -100}, 127, 64, 1, 0, 12800, -12800},
      {"7: 8-bit sample 100 at 127 into 16-bit", false, true, true, 1, 8, {100}, 127, 64, 1, 0, 12800, 12800},
      {"7: pan 0", false, true, true, 1, 8, {100}, 127, 0, 1, 0, 12800, 0},
      // At index 64 a side's gain is 64 x p >> 6 = p below the centre band and
      // 64 x (127 - p) >> 6 = 127 - p above it, else 64: pan 59 gives the right
      // 59, pan 69 the left 58, a shift of 3 (100 << 3 = 800) for the 4 of 64 (1600).
      {"7: pan 59 at index 64", false, true, true, 1, 8, {100}, 64, 59, 1, 0, 1600, 800},
      {"7: pan 60 at index 64", false, true, true, 1, 8, {100}, 64, 60, 1, 0, 1600, 1600},
      {"7: pan 68 at index 64", false, true, true, 1, 8, {100}, 64, 68, 1, 0, 1600, 1600},
      {"7: pan 69 at index 64", false, true, true, 1, 8, {100}, 64, 69, 1, 0, 800, 1600},
      {"10: two 30000s saturate", false, true, true, 2, 16, {30000, -30000}, 127, 64, 2, 0, 32767, -32768},
      {"11: two 30000s saturate", false, true, true, 1, 16, {30000}, 127, 64, 2, 0, 32767, 32767},
      {"11: pan 64 at 112 is an exact copy", false, true, true, 1, 16, {12345}, 112, 64, 1, 0, 12345, 12345},
      {"11: at 111 halved", false, true, true, 1, 16, {12345}, 111, 64, 1, 0, 6172, 6172},
      {"11: pan 0", false, true, true, 1, 16, {12345}, 127, 0, 1, 0, 12345, 0},
      {"11: pan 251 counts as 127", false, true, true, 1, 16, {12345}, 127, 251, 1, 0, 0, 12345},
      {"11: volume 0 is silent", false, true, true, 1, 16, {12345}, 0, 64, 1, 0, 0, 0},
      {"3: RAP-10 signed 8-bit", true, false, false, 1, 8, {64}, 127, 64, 1, 0, 56, 0},
      {"4: RAP-10 pan 0, right ring silent", true, false, true, 1, 8, {64}, 127, 0, 1, 0, 56, 0},
      {"5: RAP-10 stereo sample", true, false, true, 2, 8, {64, -64}, 127, 64, 1, 0, 56, 200},
      {"8: RAP-10 16-bit, 8-bit stereo", true, true, true, 2, 8, {100, -100}, 127, 64, 1, 0, 12800, -12800},
      {"9: RAP-10 16-bit, 8-bit mono, pan 127", true, true, true, 1, 8, {100}, 127, 127, 1, 0, 0, 12800},
      {"12: RAP-10 16-bit stereo", true, true, true, 2, 16, {1000, -1000}, 127, 64, 1, 0, 1000, -1000},
      {"13: RAP-10 16-bit mono", true, true, true, 1, 16, {1000}, 127, 64, 1, 0, 1000, 1000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.loop);
    output(k.rap10, k.wide, k.stereo);
    fill_ring(k.silence, k.wide);
    uint32_t bytes = uint32_t(k.channels * k.bits / 8);
    for (int c = 0; c < k.channels; ++c) {
      if (k.bits == 16) pc::poke16(source + uint32_t(2 * c), uint16_t(k.sample[c]));
      else pc::poke8(source + uint32_t(c), uint8_t(k.sample[c]));
    }
    for (int t = 0; t < k.times; ++t)
      EXPECT_EQ(mix_block(0, source, int32_t(bytes), 0, k.index, 64, k.pan, k.channels, k.bits), 0);
    uint32_t sample_bytes = k.wide ? 2 : 1;
    uint32_t right = k.rap10 ? RING : (k.stereo ? sample_bytes : 0);
    EXPECT_EQ(ring_at(0, k.wide), k.left);
    EXPECT_EQ(ring_at(right, k.wide), k.right);
    // Nothing beyond the frame.
    uint32_t frame = k.rap10 ? sample_bytes : (k.stereo ? 2 : 1) * sample_bytes;
    EXPECT_EQ(ring_at(frame, k.wide), k.silence);
  }
}

TEST_F(Mixer, AWindowThatWrapsGoesOnAtTheStartUpToItsEnd) {
  output(false, true, true);
  fill_ring(0, true);
  for (int i = 0; i < 20; ++i) pc::poke16(source + uint32_t(2 * i), uint16_t(1000 + i));
  // 40 source bytes from ring offset 48, the window ending at 16: four frames
  // before the ring's end, four after its start, 24 bytes left over.
  EXPECT_EQ(mix_block(50, source, 40, 16, 127, 64, 64, 1, 16), 24);
  for (int f = 0; f < 16; ++f) {
    uint32_t at = uint32_t(4 * f);
    int want = f >= 12 ? 1000 + f - 12 : f < 4 ? 1004 + f : 0;
    EXPECT_EQ(ring_at(at, true), want) << f;
    EXPECT_EQ(ring_at(at + 2, true), want) << f;
  }
  // A window that does not wrap stops at its end.
  fill_ring(0, true);
  EXPECT_EQ(mix_block(8, source, 40, 24, 127, 64, 64, 1, 16), 32);
  EXPECT_EQ(ring_at(20, true), 1003);
  EXPECT_EQ(ring_at(24, true), 0);
  EXPECT_EQ(ring_at(0, true), 0);
}

TEST_F(Mixer, SilenceFillsFromTheMarkToThePlayPositionAcrossTheEnd) {
  transfer_ring_linear = ring_base;
  transfer_length = RING;
  silence_pattern = 0x80808080u;
  fill_ring(0x11, false);
  fill_silence(48, 16, 0);
  for (uint32_t i = 0; i < RING; ++i) EXPECT_EQ(ring_at(i, false), i < 16 || i >= 48 ? 0x80 : 0x11) << i;
  fill_silence(RING, 8, 0);  // from beyond the transfer: nothing
  EXPECT_EQ(ring_at(20, false), 0x11);
  fill_silence(16, 24, RING);  // the second ring
  EXPECT_EQ(ring_at(RING + 16, false), 0x80);
  EXPECT_EQ(ring_at(RING + 24, false), 0x11);
}

}  // namespace
}  // namespace sounddrv::testing
