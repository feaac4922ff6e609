// The span fillers of the 27 render modes: one loop, made once per mode at
// compile time, so the inner loop holds the mode's few table look-ups and no
// test of the mode. Every mode shares the span rule: columns max(L, 0) ..
// min(R, width) - 1, the attributes pre-stepped over the columns clipped on
// the left, and stepped after every pixel whether it was written or not.
#include <array>
#include <cstring>
#include <utility>

#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "flight/render/drawing_tables.h"
#include "flight/render/landscape_view.h"
#include "flight/render/span_fillers.h"

namespace flight {

namespace {

constexpr bool texel_0_kept(int m) {
  switch (m) {
    case kRenderTextureMasked:
    case kRenderTextureShadedMasked:
    case kRenderTextureOneLevelMasked:
    case kRenderBackgroundShadedMasked:
    case kRenderBackgroundShadedMasked2:
    case kRenderBlendTextureBackgroundMasked:
    case kRenderBlendBackgroundTextureMasked:
    case kRenderBlendTextureShadedBackgroundMasked:
    case kRenderBlendBackgroundTextureShadedMasked: return true;
    default: return false;
  }
}
constexpr bool one_level(int m) {
  return m == kRenderTextureOneLevel || m == kRenderTextureOneLevelMasked || m == kRenderTextureOneLevel2;
}

// Texel index of 16.16 coordinates: bits 16..23 of each.
inline uint32_t texel_at(uint32_t u, uint32_t v) { return ((v >> 8) & 0xFF00) | ((u >> 16) & 0xFF); }

// Every look-up takes the shade level as its table row, row * 256.
template <int M>
inline uint8_t pixel(uint8_t t, uint32_t srow, uint8_t k, const uint8_t* q, const uint8_t* level_row) {
  const uint8_t* shade = shade_table;  // rows beyond 63 lie in the blend table, as in the table block
  const uint8_t* blend = blend_table;
  if constexpr (M == kRenderDepth) return uint8_t(srow >> 8);
  if constexpr (M == kRenderTexture || M == kRenderTextureMasked) return t;
  if constexpr (M == kRenderColourShaded) return shade[srow + k];
  if constexpr (M == kRenderTextureShaded || M == kRenderTextureShadedMasked) return shade[srow + t];
  if constexpr (one_level(M)) return level_row[t];
  if constexpr (M == kRenderBackgroundShadedMasked || M == kRenderBackgroundShadedMasked2) return shade[t * 256 + *q];
  if constexpr (M == kRenderBlendTextureColour) return blend[t * 256 + k];
  if constexpr (M == kRenderBlendColourTexture) return blend[k * 256 + t];
  if constexpr (M == kRenderBlendColourBackground) return blend[k * 256 + *q];
  if constexpr (M == kRenderBlendBackgroundColour) return blend[*q * 256 + k];
  if constexpr (M == kRenderBlendColourShadedBackground) return blend[shade[srow + k] * 256 + *q];
  if constexpr (M == kRenderBlendBackgroundColourShaded) return blend[*q * 256 + shade[srow + k]];
  if constexpr (M == kRenderBlendTextureBackground || M == kRenderBlendTextureBackgroundMasked)
    return blend[t * 256 + *q];
  if constexpr (M == kRenderBlendBackgroundTexture || M == kRenderBlendBackgroundTextureMasked)
    return blend[*q * 256 + t];
  if constexpr (M == kRenderBlendTextureShadedBackground || M == kRenderBlendTextureShadedBackgroundMasked)
    return blend[shade[srow + t] * 256 + *q];
  if constexpr (M == kRenderBlendBackgroundTextureShaded || M == kRenderBlendBackgroundTextureShadedMasked)
    return blend[*q * 256 + shade[srow + t]];
  if constexpr (M == kRenderWater) {
    // Water: the low texels are seen through, the rest is opaque.
    const uint8_t x = shade[srow + t];
    return t < 12 ? blend[*q * 256 + x] : x;
  }
  return k;  // kRenderColour
}

template <int M>
inline void put(uint8_t* q, uint8_t t, uint32_t srow, uint8_t k, const uint8_t* level_row) {
  if constexpr (texel_0_kept(M)) {
    if (t != 0) *q = pixel<M>(t, srow, k, q, level_row);
  } else {
    *q = pixel<M>(t, srow, k, q, level_row);
  }
}

// Shade level of a 16.16 value as its table row.
inline uint32_t shade_row(uint32_t s) { return (s >> 8) & 0xFF00; }

// A row's span by the span rule: its first column x, its n pixels and the
// attributes at x (pre-stepped over the columns clipped on the left); false
// when it draws nothing.
struct RowSpan {
  int32_t x, n;
  uint32_t u, v, s;
};
inline bool clip_row(const EdgeRow& e, int32_t width, uint32_t du, uint32_t dv, uint32_t ds, RowSpan& out) {
  const int32_t end = e.right < width ? e.right : width;
  out.u = e.u, out.v = e.v, out.s = e.shade;
  out.x = e.left;
  if (out.x < 0) {
    if (e.right <= 0) return false;
    const uint32_t clipped = 0u - uint32_t(out.x);
    out.u += clipped * du;
    out.v += clipped * dv;
    out.s += clipped * ds;
    out.x = 0;
  }
  out.n = end - out.x;
  return out.n > 0;
}

template <int M>
void fill(const SpanSetup& g) {
  const int32_t pitch = raster_target.pitch, width = raster_target.width;
  const uint8_t* __restrict texture = raster_target.texture;
  const uint8_t k = render_colour;
  const uint8_t* level_row = shade_table + k * 256;
  const uint32_t du = g.du, dv = g.dv, ds = g.dshade;
#if defined(__SSE2__)
  // Four pixels a step: the coordinates and the table rows of the four are
  // worked out side by side, the look-ups follow one by one. The sums are
  // the same 32-bit sums as one pixel at a time.
  auto lanes = [](uint32_t d) { return _mm_setr_epi32(0, int32_t(d), int32_t(d * 2), int32_t(d * 3)); };
  const __m128i du_lanes = lanes(du), dv_lanes = lanes(dv), ds_lanes = lanes(ds);
  const __m128i du4 = _mm_set1_epi32(int32_t(du * 4)), dv4 = _mm_set1_epi32(int32_t(dv * 4)),
                ds4 = _mm_set1_epi32(int32_t(ds * 4));
  const __m128i row_mask = _mm_set1_epi32(0xFF00), column_mask = _mm_set1_epi32(0xFF);
#endif
  uint8_t* line = g.first_line;
  for (int32_t r = 0; r < g.rows; ++r, line += pitch) {
    RowSpan span;
    if (!clip_row(edge_table[r], width, du, dv, ds, span)) continue;
    uint32_t u = span.u, v = span.v, s = span.s;
    int32_t n = span.n;
    uint8_t* q = line + span.x;
    if constexpr (M == kRenderColour) {
      std::memset(q, k, size_t(n));
      continue;
    }
#if defined(__SSE2__)
    if constexpr (M != kRenderColour && (textured(M) || shaded(M))) {
      if (n >= 4) {
        __m128i uu = _mm_add_epi32(_mm_set1_epi32(int32_t(u)), du_lanes);
        __m128i vv = _mm_add_epi32(_mm_set1_epi32(int32_t(v)), dv_lanes);
        __m128i ss = _mm_add_epi32(_mm_set1_epi32(int32_t(s)), ds_lanes);
        alignas(16) uint32_t texel[4], row[4];
        const int32_t groups = n >> 2;
        for (int32_t i = 0; i < groups; ++i, q += 4) {
          if constexpr (textured(M)) {
            const __m128i index = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(vv, 8), row_mask),
                                               _mm_and_si128(_mm_srli_epi32(uu, 16), column_mask));
            _mm_store_si128(reinterpret_cast<__m128i*>(texel), index);
            uu = _mm_add_epi32(uu, du4);
            vv = _mm_add_epi32(vv, dv4);
          }
          if constexpr (shaded(M)) {
            _mm_store_si128(reinterpret_cast<__m128i*>(row), _mm_and_si128(_mm_srli_epi32(ss, 8), row_mask));
            ss = _mm_add_epi32(ss, ds4);
          }
          if constexpr (M == kRenderWater) {
            // Four opaque water texels: the shade alone, the screen not read.
            const uint8_t t0 = texture[texel[0]], t1 = texture[texel[1]], t2 = texture[texel[2]],
                          t3 = texture[texel[3]];
            if (t0 >= 12 && t1 >= 12 && t2 >= 12 && t3 >= 12) {
              q[0] = shade_table[row[0] + t0];
              q[1] = shade_table[row[1] + t1];
              q[2] = shade_table[row[2] + t2];
              q[3] = shade_table[row[3] + t3];
              continue;
            }
          }
          for (int j = 0; j < 4; ++j) {
            uint8_t t = 0;
            if constexpr (textured(M)) t = texture[texel[j]];
            uint32_t sr = 0;
            if constexpr (shaded(M)) sr = row[j];
            put<M>(q + j, t, sr, k, level_row);
          }
        }
        const uint32_t done = uint32_t(groups) * 4;
        if constexpr (textured(M)) {
          u += done * du;
          v += done * dv;
        }
        if constexpr (shaded(M)) s += done * ds;
        n &= 3;
      }
    }
#endif
    for (; n; --n, ++q) {
      uint8_t t = 0;
      if constexpr (textured(M)) t = texture[texel_at(u, v)];
      put<M>(q, t, shade_row(s), k, level_row);
      if constexpr (textured(M)) {
        u += du;
        v += dv;
      }
      if constexpr (shaded(M)) s += ds;
    }
  }
}

#if defined(__x86_64__)
// The landscape's modes (kRenderTextureShaded, the tiles, and kRenderWater)
// over a whole triangle at once, on processors with 64-byte vectors: one
// 32-bit entry a pixel for every span side by side in one list (the texel
// index, the shade level and, for the water, the pixel under it), the
// look-ups over that list in one plain loop without a span's start and end,
// and the results put back span by span. Rows of one triangle never share a
// pixel, so reading all of them before writing any is safe.
inline __mmask64 first_lanes(int32_t n) { return n >= 64 ? ~__mmask64(0) : (__mmask64(1) << n) - 1; }

template <int M>
__attribute__((target("avx512f,avx512bw,avx512vl"))) void fill_listed(const SpanSetup& g) {
  const int32_t pitch = raster_target.pitch, width = raster_target.width;
  const uint8_t* __restrict texture = raster_target.texture;
  const uint32_t du = g.du, dv = g.dv, ds = g.dshade;
  struct Span {
    uint8_t* at;
    int32_t n, first;
  };
  static std::vector<Span> spans;
  static std::vector<uint32_t> entries;  // texel | shade level << 16 | pixel under << 24
  static std::vector<uint8_t> values;
  const size_t most = size_t(g.rows) * size_t(width > 0 ? width : 0) + 64;
  if (entries.size() < most) {
    entries.resize(most);
    values.resize(most);
  }
  if (spans.size() < size_t(g.rows)) spans.resize(size_t(g.rows));
  const __mmask16 all = ~__mmask16(0);  // the zero-masked forms: GCC 12 warns of the plain ones
  const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i du_lanes = _mm512_mullo_epi32(lane, _mm512_set1_epi32(int32_t(du)));
  const __m512i dv_lanes = _mm512_mullo_epi32(lane, _mm512_set1_epi32(int32_t(dv)));
  const __m512i ds_lanes = _mm512_mullo_epi32(lane, _mm512_set1_epi32(int32_t(ds)));
  const __m512i du16 = _mm512_set1_epi32(int32_t(du * 16)), dv16 = _mm512_set1_epi32(int32_t(dv * 16)),
                ds16 = _mm512_set1_epi32(int32_t(ds * 16));
  const __m512i row_mask = _mm512_set1_epi32(0xFF00), column_mask = _mm512_set1_epi32(0xFF),
                level_mask = _mm512_set1_epi32(0xFF0000);
  uint32_t* const entry = entries.data();
  uint8_t* const value = values.data();
  int32_t count = 0, total = 0;
  uint8_t* line = g.first_line;
  for (int32_t r = 0; r < g.rows; ++r, line += pitch) {
    RowSpan span;
    if (!clip_row(edge_table[r], width, du, dv, ds, span)) continue;
    const uint32_t u = span.u, v = span.v, s = span.s;
    const int32_t n = span.n;
    uint8_t* q = line + span.x;
    spans[size_t(count++)] = {q, n, total};
    __m512i uu = _mm512_add_epi32(_mm512_set1_epi32(int32_t(u)), du_lanes);
    __m512i vv = _mm512_add_epi32(_mm512_set1_epi32(int32_t(v)), dv_lanes);
    __m512i ss = _mm512_add_epi32(_mm512_set1_epi32(int32_t(s)), ds_lanes);
    for (int32_t i = 0; i < n; i += 16) {
      __m512i e = _mm512_or_si512(_mm512_and_si512(_mm512_maskz_srli_epi32(all, vv, 8), row_mask),
                                  _mm512_and_si512(_mm512_maskz_srli_epi32(all, uu, 16), column_mask));
      e = _mm512_or_si512(e, _mm512_and_si512(ss, level_mask));
      if constexpr (M == kRenderWater) {
        const __m128i under = _mm_maskz_loadu_epi8(__mmask16(first_lanes(n - i)), q + i);
        e = _mm512_or_si512(e, _mm512_maskz_slli_epi32(all, _mm512_maskz_cvtepu8_epi32(all, under), 24));
      }
      _mm512_storeu_si512(entry + total + i, e);
      uu = _mm512_add_epi32(uu, du16);
      vv = _mm512_add_epi32(vv, dv16);
      ss = _mm512_add_epi32(ss, ds16);
    }
    total += n;
  }
  // The look-ups, four a step: the list runs on past the last pixel with
  // entries of the tables' first bytes.
  for (int32_t i = total; i < total + 4; ++i) entry[i] = 0;
  const uint8_t* const shade = shade_table;
  const uint8_t* const blend = blend_table;
  for (int32_t i = 0; i < total; i += 4) {
    for (int j = 0; j < 4; ++j) {
      const uint32_t e = entry[i + j];
      const uint8_t t = texture[e & 0xFFFF];
      const uint8_t xs = shade[((e >> 8) & 0xFF00) + t];
      if constexpr (M == kRenderWater)
        value[i + j] = t < 12 ? blend[((e >> 16) & 0xFF00) + xs] : xs;
      else
        value[i + j] = xs;
    }
  }
  for (int32_t k = 0; k < count; ++k) {
    const Span& sp = spans[size_t(k)];
    for (int32_t i = 0; i < sp.n; i += 64)
      _mm512_mask_storeu_epi8(sp.at + i, first_lanes(sp.n - i), _mm512_loadu_si512(value + sp.first + i));
  }
}
#endif

using Filler = void (*)(const SpanSetup&);

template <int... M>
constexpr auto make_fillers(std::integer_sequence<int, M...>) {
  return std::array<Filler, sizeof...(M)>{&fill<M>...};
}
constexpr auto kFillers = make_fillers(std::make_integer_sequence<int, kRenderModes>());

}  // namespace

void fill_spans(uint8_t mode, const SpanSetup& s) {
#if defined(__x86_64__)
  if (wide_vectors) {
    if (mode == kRenderTextureShaded) return fill_listed<kRenderTextureShaded>(s);
    if (mode == kRenderWater) return fill_listed<kRenderWater>(s);
  }
#endif
  kFillers[mode](s);
}

}  // namespace flight
