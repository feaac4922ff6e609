/*
 * Runs the three per-block inner loops of the EMU8000 voices: fetching interpolated samples,
 * filtering them and mixing them into the block's sums. Each loop has a scalar form and, on x86-64
 * processors that report AVX2 at run time, a vector form. The entry points fetch_run, filter_lanes
 * and mix_lane choose between them, and `plain` or a processor without AVX2 always takes the
 * scalar loop. The vector filter packs four voices into the 64-bit lanes of a register and
 * transposes rows of four frames into frames of four voices and back. Each voice's state is kept
 * in its FilterLane between blocks.
 */
#include "platform/devices/emu8000_kernels.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#define EMU8000_AVX2 1
#endif

namespace pc {

namespace {

// The longest block any kernel is handed. It sizes the zero rows that pad the vector filter's last
// group, so `frames` must not exceed it.
constexpr int kMaxFrames = 32;

// A stable filter of a bounded input stays bounded (within the resonance's
// 22.5 dB): only what leaves it is limited.
void filter_one(FilterLane& l, int frames) {
  const int64_t b0 = l.b0, a1 = l.a1, a2 = l.a2;
  // y1 and y2 keep the unclamped outputs, so the recursion runs on the filter's true values and
  // the clamp touches only the samples written back.
  int32_t x1 = l.x1, x2 = l.x2, y1 = l.y1, y2 = l.y2;
  int32_t* sample = l.samples;
  for (int i = 0; i < frames; ++i) {
    int32_t x = sample[i];
    int32_t y = int32_t((b0 * (x + 2 * x1 + x2) - a2 * y2 - a1 * y1) >> 28);
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    sample[i] = std::clamp(y, -32767, 32767);
  }
  l.x1 = x1;
  l.x2 = x2;
  l.y1 = y1;
  l.y2 = y2;
}

void fetch_plain(const int16_t* words, uint32_t frac, uint32_t step, int count, int32_t* out) {
  for (int i = 0; i < count; ++i) {
    // The top 16 bits of r pick the word and bits 1-15 the fraction. With frac 8000h and step
    // 10000h, sample 0 reads words 0 and 1 at f = 4000h, halfway between them, and each later
    // sample moves one whole word on; reading w[1] means the run needs one word beyond its last
    // index.
    uint32_t r = frac + uint32_t(i) * step;
    const int16_t* w = words + (r >> 16);
    int32_t s0 = w[0], s1 = w[1], f = int32_t((r >> 1) & 0x7FFF);
    out[i] = s0 + (((s1 - s0) * f) >> 15);
  }
}

template <bool kSends>
inline __attribute__((always_inline)) void mix_body(const MixLane& m, int32_t* acc, int stride, int frames) {
  int32_t* left = acc;
  int32_t* right = left + stride;
  int32_t* reverb = right + stride;
  int32_t* chorus = reverb + stride;
  const int32_t* sample = m.samples;
  const int32_t gain = m.gain, gain_step = m.gain_step;
  const int32_t pan_left = m.pan_left, pan_right = m.pan_right, to_reverb = m.reverb, to_chorus = m.chorus;
  for (int i = 0; i < frames; ++i) {
    // (gain + i gain_step) >> 8 is this frame's volume, so the ramp moves one gain_step a frame
    // from the block's start, and the product is scaled back by 16 bits.
    int32_t x = (sample[i] * ((gain + i * gain_step) >> 8)) >> 16;
    left[i] += x * pan_left;
    right[i] += x * pan_right;
    if constexpr (kSends) {
      reverb[i] += x * to_reverb;
      chorus[i] += x * to_chorus;
    }
  }
}

void mix_plain(const MixLane& m, int32_t* acc, int stride, int frames) {
  // Leaving out the sends when both levels are zero gives the same sums, since x times 0 adds
  // nothing; it only spares the work.
  if (m.reverb || m.chorus) mix_body<true>(m, acc, stride, frames);
  else mix_body<false>(m, acc, stride, frames);
}

#ifdef EMU8000_AVX2

bool have_avx2() {
  // The processor is asked once, on the first call, and the static keeps the answer for every
  // later block.
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

#define AVX2 __attribute__((target("avx2")))

// The same loop, the compiler free to use the wider multiplies.
AVX2 void mix_avx2(const MixLane& m, int32_t* acc, int stride, int frames) {
  if (m.reverb || m.chorus) mix_body<true>(m, acc, stride, frames);
  else mix_body<false>(m, acc, stride, frames);
}

// Eight frames at a time, each word and the one after it in one 32-bit read.
AVX2 void fetch_avx2(const int16_t* words, uint32_t frac, uint32_t step, int count, int32_t* out) {
  __m256i r = _mm256_add_epi32(_mm256_set1_epi32(int32_t(frac)),
                               _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(int32_t(step))));
  const __m256i eight_steps = _mm256_set1_epi32(int32_t(8 * step)), fraction = _mm256_set1_epi32(0x7FFF);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    // Scale 2 turns each word index into a byte offset. The 32-bit gather then returns the word in
    // its low half and the next word in its high half, the same pair fetch_plain reads as w[0] and
    // w[1].
    __m256i pair = _mm256_i32gather_epi32(reinterpret_cast<const int*>(words), _mm256_srli_epi32(r, 16), 2);
    __m256i s0 = _mm256_srai_epi32(_mm256_slli_epi32(pair, 16), 16), s1 = _mm256_srai_epi32(pair, 16);
    __m256i f = _mm256_and_si256(_mm256_srli_epi32(r, 1), fraction);
    // The product fits in 32 bits: |s1 - s0| is at most FFFFh and f stays below 8000h.
    __m256i s = _mm256_add_epi32(s0, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(s1, s0), f), 15));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), s);
    r = _mm256_add_epi32(r, eight_steps);
  }
  // The frames left after the last full eight go through the scalar loop, starting where the
  // vector one stopped; unsigned wrap makes frac + i step the same sum either way.
  fetch_plain(words, frac + uint32_t(i) * step, step, count - i, out + i);
}

struct Four {
  __m256i b0, a1, a2, x1, x2, y1, y2;
};

// One frame of the four: its inputs in, its clamped outputs out.
AVX2 inline __m128i filter_step(Four& f, __m256i x) {
  const __m256i low_halves = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  __m256i in = _mm256_add_epi32(_mm256_add_epi32(x, f.x2), _mm256_add_epi32(f.x1, f.x1));
  // _mm256_mul_epi32 multiplies the signed low 32 bits of each 64-bit lane into a full 64-bit
  // product, as the plain loop's int64 arithmetic does.
  __m256i sum = _mm256_sub_epi64(_mm256_mul_epi32(f.b0, in), _mm256_mul_epi32(f.a2, f.y2));
  __m256i y = _mm256_srli_epi64(_mm256_sub_epi64(sum, _mm256_mul_epi32(f.a1, f.y1)), 28);
  f.x2 = f.x1;
  f.x1 = x;
  f.y2 = f.y1;
  f.y1 = y;
  y = _mm256_min_epi32(_mm256_max_epi32(y, _mm256_set1_epi32(-32767)), _mm256_set1_epi32(32767));
  // Elements 0, 2, 4 and 6 are the low halves of the four lanes; the permute gathers them into the
  // 128-bit result in voice order, and the state above has taken y before the clamp.
  return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(y, low_halves));
}

// Rows of four frames into frames of four voices, and back.
AVX2 inline void transpose(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
  __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(ab0, cd0);
  b = _mm_unpackhi_epi64(ab0, cd0);
  c = _mm_unpacklo_epi64(ab1, cd1);
  d = _mm_unpackhi_epi64(ab1, cd1);
}

AVX2 inline void low_halves(__m256i v, int32_t* out) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6))));
}

// Four voices' filters, one in each 64-bit lane, and G such fours side by
// side (each waits on its own last output). Every value lives in the low half
// of its lane: the multiplies read only that half, signed, and the low half of
// a 64-bit product shifted right by 28 is the same whether the shift is signed
// or not, so no lane needs its top half.
template <int G>
AVX2 void filter_fours_avx2(FilterLane* lanes, int frames) {
  Four f[G];
  int32_t* r[G][4];
  for (int g = 0; g < G; ++g) {
    const FilterLane* l = lanes + 4 * g;
    f[g].b0 = _mm256_set_epi64x(l[3].b0, l[2].b0, l[1].b0, l[0].b0);
    f[g].a1 = _mm256_set_epi64x(l[3].a1, l[2].a1, l[1].a1, l[0].a1);
    f[g].a2 = _mm256_set_epi64x(l[3].a2, l[2].a2, l[1].a2, l[0].a2);
    f[g].x1 = _mm256_set_epi64x(l[3].x1, l[2].x1, l[1].x1, l[0].x1);
    f[g].x2 = _mm256_set_epi64x(l[3].x2, l[2].x2, l[1].x2, l[0].x2);
    f[g].y1 = _mm256_set_epi64x(l[3].y1, l[2].y1, l[1].y1, l[0].y1);
    f[g].y2 = _mm256_set_epi64x(l[3].y2, l[2].y2, l[1].y2, l[0].y2);
    for (int k = 0; k < 4; ++k) r[g][k] = l[k].samples;
  }
  int i = 0;
  for (; i + 4 <= frames; i += 4) {
    for (int g = 0; g < G; ++g) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[g][0] + i));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[g][1] + i));
      __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[g][2] + i));
      __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[g][3] + i));
      // After the transpose, a holds frame i of the four voices, b frame i + 1, and so on, so the
      // four steps run in frame order; cvtepi32_epi64 sign-extends each input into its own lane,
      // and the second transpose turns the outputs back into rows.
      transpose(a, b, c, d);
      a = filter_step(f[g], _mm256_cvtepi32_epi64(a));
      b = filter_step(f[g], _mm256_cvtepi32_epi64(b));
      c = filter_step(f[g], _mm256_cvtepi32_epi64(c));
      d = filter_step(f[g], _mm256_cvtepi32_epi64(d));
      transpose(a, b, c, d);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(r[g][0] + i), a);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(r[g][1] + i), b);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(r[g][2] + i), c);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(r[g][3] + i), d);
    }
  }
  // Frames past the last multiple of four are filtered one at a time, each lane taking its input
  // from its own row.
  for (; i < frames; ++i) {
    for (int g = 0; g < G; ++g) {
      int32_t** row = r[g];
      int32_t out[4];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                       filter_step(f[g], _mm256_set_epi64x(row[3][i], row[2][i], row[1][i], row[0][i])));
      for (int k = 0; k < 4; ++k) row[k][i] = out[k];
    }
  }
  for (int g = 0; g < G; ++g) {
    int32_t s[4][4];
    low_halves(f[g].x1, s[0]);
    low_halves(f[g].x2, s[1]);
    low_halves(f[g].y1, s[2]);
    low_halves(f[g].y2, s[3]);
    FilterLane* l = lanes + 4 * g;
    for (int k = 0; k < 4; ++k) l[k].x1 = s[0][k], l[k].x2 = s[1][k], l[k].y1 = s[2][k], l[k].y2 = s[3][k];
  }
}

#endif

}  // namespace

void fetch_run(const int16_t* words, uint32_t frac, uint32_t step, int count, int32_t* out, bool plain) {
#ifdef EMU8000_AVX2
  if (!plain && have_avx2()) return fetch_avx2(words, frac, step, count, out);
#endif
  fetch_plain(words, frac, step, count, out);
}

void filter_lanes(FilterLane* lanes, int count, int frames, bool plain) {
  int k = 0;
#ifdef EMU8000_AVX2
  if (!plain && have_avx2()) {
    // Eight lanes at a time run two independent fours interleaved, so one four's multiplies can
    // proceed while the other waits on its last output.
    for (; k + 8 <= count; k += 8) filter_fours_avx2<2>(lanes + k, frames);
    for (; k + 4 <= count; k += 4) filter_fours_avx2<1>(lanes + k, frames);
    if (k < count) {
      // The last few beside idle lanes of their own.
      FilterLane four[4];
      int32_t spare[3][kMaxFrames] = {};
      for (int j = 0; j < 4; ++j)
        four[j] = k + j < count ? lanes[k + j] : FilterLane{spare[j - (count - k)], 0, 0, 0, 0, 0, 0, 0};
      filter_fours_avx2<1>(four, frames);
      // Only the real lanes are copied back, carrying their updated state; their sample rows were
      // already filtered in place.
      for (int j = 0; k + j < count; ++j) lanes[k + j] = four[j];
    }
    return;
  }
#endif
  for (; k < count; ++k) filter_one(lanes[k], frames);
}

void mix_lane(const MixLane& lane, int32_t* acc, int stride, int frames, bool plain) {
#ifdef EMU8000_AVX2
  if (!plain && have_avx2()) return mix_avx2(lane, acc, stride, frames);
#endif
  mix_plain(lane, acc, stride, frames);
}

}  // namespace pc
