// Adding one voice's sample into the DMA ring: the 8-bit curves, the thirteen
// inner loops for the combinations of sample, output and card, and the silence
// filler. Pure arithmetic over memory: no port, no allocation, no division.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/machine/memory.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/mixer.h"
#include "sounddrv/sound_config.h"

namespace sounddrv {

namespace {

// 128 + k - k|k| / 512 for k = i - 256, rounded, exact near the centre; the top
// is held below 255 until 489 so that only a near full-scale sum clips.
constexpr std::array<uint8_t, 512> make_curve_full() {
  std::array<uint8_t, 512> t{};
  for (int i = 0; i < 512; ++i) {
    int k = i - 256;
    int bend = (k * k + 256) / 512;
    int v = k >= 0 ? 128 + k - bend : 128 + k + bend;
    if (i >= 489) v = 255;
    else if (v > 254) v = 254;
    t[size_t(i)] = uint8_t(std::max(v, 0));
  }
  return t;
}


// The same curve at half scale: j stands for m = j (0..191) or j - 256 (-64..-1).
constexpr std::array<uint8_t, 256> make_curve_half() {
  constexpr std::array<uint8_t, 512> full = make_curve_full();
  std::array<uint8_t, 256> t{};
  for (int j = 0; j < 256; ++j) {
    int m = j < 192 ? j : j - 256;
    t[size_t(j)] = full[size_t(2 * m + 128)];
  }
  return t;
}


// Where the pan leaves the gains at the index: both channels full.
constexpr int CENTRE_LOW = 60, CENTRE_HIGH = 68;
// From this index the 8-bit loops take the unscaled sum, and a centred voice
// the full-volume path.
constexpr int FULL_CURVE_INDEX = 120;
constexpr int FULL_VOLUME_INDEX = 112;

struct LoopArgs {
  uint8_t* ring;       // at the ring offset
  uint32_t second;     // bytes to the same offset in the right channel's ring (RAP-10)
  const uint8_t* src;
  int32_t space;       // ring bytes
  int32_t bytes;       // source bytes
  int v, left, right;  // gains, 0..127
  bool full_centre;    // centred at index 112 or more
  uint8_t flip;        // 0x80 turns unsigned 8-bit samples into signed ones, else 0
};
using MixLoop = int32_t (*)(const LoopArgs&);

inline int s8(const LoopArgs& a, const uint8_t* p) { return int8_t(*p ^ a.flip); }
inline int s16(const uint8_t* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
// 16-bit add with signed saturation.
inline void add16(uint8_t* p, int add) {
  int16_t v = int16_t(std::clamp(s16(p) + add, -32768, 32767));
  std::memcpy(p, &v, 2);
}
// 16-bit output scales by powers of two; a gain of 0 (a silent channel of a
// panned voice, or volume 0) adds nothing.
inline int shifted_up(int s, int gain) { return gain ? s * (1 << (gain >> 4)) : 0; }
inline int shifted_down(int s, int gain) { return gain ? s >> ((127 - gain) >> 4) : 0; }

// 8-bit unsigned output through the curves, as loops 1 and 2 do.
inline uint8_t curve_half_mix(uint8_t ring, int s, int gain) {
  return mix_curve_half[uint8_t((ring >> 1) + ((s * gain) >> 8))];
}
inline uint8_t curve_full_mix(uint8_t ring, int s) { return mix_curve_full[size_t(s + 128 + ring)]; }
// 8-bit signed output of the RAP-10.
inline uint8_t rap10_mix(uint8_t ring, int s, int gain) {
  int r = int8_t(ring);
  int sum = gain < FULL_CURVE_INDEX ? ((s * gain) >> 7) : s;
  return uint8_t(mix_curve_full[size_t(sum + r + 256)] - 128);
}

// 1: 8-bit output, 8-bit sample of the output's channel count, byte by byte.
int32_t loop1(const LoopArgs& a) {
  int32_t n = std::min(a.space, a.bytes);
  if (a.v < FULL_CURVE_INDEX) {
    for (int32_t i = 0; i < n; ++i) a.ring[i] = curve_half_mix(a.ring[i], s8(a, a.src + i), a.v);
  } else {
    for (int32_t i = 0; i < n; ++i) a.ring[i] = curve_full_mix(a.ring[i], s8(a, a.src + i));
  }
  return a.bytes - n;
}

// 2: 8-bit stereo output, 8-bit mono sample.
int32_t loop2(const LoopArgs& a) {
  int32_t n = std::min(a.space / 2, a.bytes);
  for (int32_t i = 0; i < n; ++i) {
    int s = s8(a, a.src + i);
    uint8_t* r = a.ring + 2 * i;
    if (a.full_centre) {
      r[0] = curve_full_mix(r[0], s);
      r[1] = curve_full_mix(r[1], s);
    } else {
      r[0] = curve_half_mix(r[0], s, a.left);
      r[1] = curve_half_mix(r[1], s, a.right);
    }
  }
  return a.bytes - n;
}

// 3: RAP-10, 8-bit mono signed output.
int32_t loop3(const LoopArgs& a) {
  int32_t n = std::min(a.space, a.bytes);
  for (int32_t i = 0; i < n; ++i) a.ring[i] = rap10_mix(a.ring[i], s8(a, a.src + i), a.v);
  return a.bytes - n;
}

// 4: RAP-10, 8-bit stereo in two rings, mono sample.
int32_t loop4(const LoopArgs& a) {
  int32_t n = std::min(a.space, a.bytes);
  for (int32_t i = 0; i < n; ++i) {
    int s = s8(a, a.src + i);
    a.ring[i] = rap10_mix(a.ring[i], s, a.left);
    a.ring[a.second + i] = rap10_mix(a.ring[a.second + i], s, a.right);
  }
  return a.bytes - n;
}

// 5: RAP-10, 8-bit stereo in two rings, stereo sample.
int32_t loop5(const LoopArgs& a) {
  int32_t n = std::min(a.space, a.bytes / 2);
  for (int32_t i = 0; i < n; ++i) {
    a.ring[i] = rap10_mix(a.ring[i], s8(a, a.src + 2 * i), a.left);
    a.ring[a.second + i] = rap10_mix(a.ring[a.second + i], s8(a, a.src + 2 * i + 1), a.right);
  }
  return a.bytes - 2 * n;
}

// 6: 16-bit stereo output, 8-bit stereo sample.
int32_t loop6(const LoopArgs& a) {
  int32_t n = std::min(a.space / 2, a.bytes);
  for (int32_t i = 0; i < n; ++i) add16(a.ring + 2 * i, shifted_up(s8(a, a.src + i), a.v));
  return a.bytes - n;
}

// 7: 16-bit stereo output, 8-bit mono sample.
int32_t loop7(const LoopArgs& a) {
  int32_t n = std::min(a.space / 4, a.bytes);
  for (int32_t i = 0; i < n; ++i) {
    int s = s8(a, a.src + i);
    uint8_t* r = a.ring + 4 * i;
    if (a.full_centre) {
      add16(r, s * 128);
      add16(r + 2, s * 128);
    } else {
      add16(r, shifted_up(s, a.left));
      add16(r + 2, shifted_up(s, a.right));
    }
  }
  return a.bytes - n;
}

// 8: RAP-10, 16-bit in two rings, 8-bit stereo sample.
int32_t loop8(const LoopArgs& a) {
  int32_t n = std::min(a.space / 2, a.bytes / 2);
  for (int32_t i = 0; i < n; ++i) {
    add16(a.ring + 2 * i, shifted_up(s8(a, a.src + 2 * i), a.v));
    add16(a.ring + a.second + 2 * i, shifted_up(s8(a, a.src + 2 * i + 1), a.v));
  }
  return a.bytes - 2 * n;
}

// 9: RAP-10, 16-bit in two rings, 8-bit mono sample.
int32_t loop9(const LoopArgs& a) {
  int32_t n = std::min(a.space / 2, a.bytes);
  for (int32_t i = 0; i < n; ++i) {
    int s = s8(a, a.src + i);
    add16(a.ring + 2 * i, shifted_up(s, a.left));
    add16(a.ring + a.second + 2 * i, shifted_up(s, a.right));
  }
  return a.bytes - n;
}

// 10: 16-bit stereo output, 16-bit stereo sample.
int32_t loop10(const LoopArgs& a) {
  int32_t n = std::min(a.space / 2, a.bytes / 2);
  for (int32_t i = 0; i < n; ++i) add16(a.ring + 2 * i, shifted_down(s16(a.src + 2 * i), a.v));
  return a.bytes - 2 * n;
}

// 11: 16-bit stereo output, 16-bit mono sample.
int32_t loop11(const LoopArgs& a) {
  int32_t n = std::min(a.space / 4, a.bytes / 2);
  for (int32_t i = 0; i < n; ++i) {
    int s = s16(a.src + 2 * i);
    uint8_t* r = a.ring + 4 * i;
    if (a.full_centre) {
      add16(r, s);
      add16(r + 2, s);
    } else {
      add16(r, shifted_down(s, a.left));
      add16(r + 2, shifted_down(s, a.right));
    }
  }
  return a.bytes - 2 * n;
}

// 12: RAP-10, 16-bit in two rings, 16-bit stereo sample.
int32_t loop12(const LoopArgs& a) {
  int32_t n = std::min(a.space / 2, a.bytes / 4);
  for (int32_t i = 0; i < n; ++i) {
    add16(a.ring + 2 * i, shifted_down(s16(a.src + 4 * i), a.v));
    add16(a.ring + a.second + 2 * i, shifted_down(s16(a.src + 4 * i + 2), a.v));
  }
  return a.bytes - 4 * n;
}

// 13: RAP-10, 16-bit in two rings, 16-bit mono sample.
int32_t loop13(const LoopArgs& a) {
  int32_t n = std::min(a.space / 2, a.bytes / 2);
  for (int32_t i = 0; i < n; ++i) {
    int s = s16(a.src + 2 * i);
    add16(a.ring + 2 * i, shifted_down(s, a.left));
    add16(a.ring + a.second + 2 * i, shifted_down(s, a.right));
  }
  return a.bytes - 2 * n;
}

// By card, output width and channels, and the sample's bits and channels.
MixLoop choose_loop(int channels, int bits) {
  const SoundDriverConfig& c = sound_config;
  bool stereo_sample = channels >= 2, wide_sample = bits == 16;
  if (c.rap10) {
    if (c.output_16bit) return wide_sample ? (stereo_sample ? loop12 : loop13) : (stereo_sample ? loop8 : loop9);
    if (!c.stereo_mode) return loop3;
    return stereo_sample ? loop5 : loop4;
  }
  if (c.output_16bit) return wide_sample ? (stereo_sample ? loop10 : loop11) : (stereo_sample ? loop6 : loop7);
  return c.stereo_mode && !stereo_sample ? loop2 : loop1;
}

}  // namespace

constexpr std::array<uint8_t, 512> mix_curve_full = make_curve_full();
constexpr std::array<uint8_t, 256> mix_curve_half = make_curve_half();

int32_t mix_block(uint32_t ring_offset, uint32_t source, int32_t bytes, uint32_t window_end, int volume_index,
                  int note_offset, int pan, int channels, int bits, bool unsigned_bytes) {
  if (bytes <= 0 || !ring_size) return bytes;
  uint32_t r = (ring_offset & ~3u) % ring_size;
  uint32_t space = window_end > r ? window_end - r : ring_size - r;

  LoopArgs a;
  a.second = ring_size;
  a.v = volume_index & 0x7F;
  // A pan above 127 (a negative one from the effect list) counts as full right.
  int p = std::min(pan & 0xFF, 127);
  a.left = a.right = a.v;
  if (p < CENTRE_LOW) a.right = (a.v * p) >> 6;
  if (p > CENTRE_HIGH) a.left = (a.v * (127 - p)) >> 6;
  a.full_centre = p >= CENTRE_LOW && p <= CENTRE_HIGH && a.v >= FULL_VOLUME_INDEX;
  a.flip = unsigned_bytes && bits != 16 ? 0x80 : 0;
  MixLoop loop = choose_loop(channels, bits);

  a.ring = pc::linear(ring_base + r);
  a.src = pc::linear(source);
  a.space = int32_t(space);
  a.bytes = bytes;
  int32_t left = loop(a);
  // Only a window that wraps continues at the ring's start.
  if (left > 0 && window_end != 0 && window_end <= r) {
    a.ring = pc::linear(ring_base);
    a.src = pc::linear(source + uint32_t(bytes - left));
    a.space = int32_t(window_end);
    a.bytes = left;
    left = loop(a);
  }
  return left;
}

void fill_silence(uint32_t from, uint32_t to, uint32_t base) {
  if (from >= transfer_length) return;
  auto fill = [](uint32_t offset, uint32_t bytes) {
    uint8_t* p = pc::linear(transfer_ring_linear + offset);
    uint32_t words = bytes / 4;
    for (uint32_t i = 0; i < words; ++i) std::memcpy(p + 4 * i, &silence_pattern, 4);
  };
  if (to >= from) {
    fill(base + from, to - from);
  } else {
    fill(base + from, transfer_length - from);
    fill(base, to);
  }
}

}  // namespace sounddrv
