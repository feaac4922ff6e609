// Byte-table look-ups sixteen at a time with the processor's gathers, for the
// view's vector paths (the sky's and the smoothing filter's runs, the span
// fillers). x86-64 processors with 64-byte vectors only.
#pragma once
#if defined(__x86_64__)
#include <immintrin.h>

#include <cstdint>

namespace flight {

// table[at] in each lane of `lanes` (indices below 65536), 0 in the others.
// Each gather reads the aligned group of four bytes that holds the entry, so
// nothing outside the table's 64 KiB is read. The zero-masked forms: GCC 12
// warns of the undefined vectors the plain ones start from.
__attribute__((target("avx512f"))) inline __m512i gather_bytes(const uint8_t* table, __m512i at, __mmask16 lanes) {
  const __mmask16 all = ~__mmask16(0);
  const __m512i groups =
      _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), lanes, _mm512_maskz_srli_epi32(all, at, 2), table, 4);
  const __m512i shift = _mm512_maskz_slli_epi32(all, _mm512_and_si512(at, _mm512_set1_epi32(3)), 3);
  return _mm512_and_si512(_mm512_maskz_srlv_epi32(all, groups, shift), _mm512_set1_epi32(255));
}

// values[i] = table[index[i]] for i < count rounded up to 16: both lists run
// on to that.
__attribute__((target("avx512f,avx512bw,avx512vl"))) inline void look_up_bytes(const uint8_t* table,
                                                                             const uint16_t* index,
                                                                             uint8_t* values, int32_t count) {
  const __mmask16 all = ~__mmask16(0);
  for (int32_t i = 0; i < count; i += 16) {
    const __m512i at =
        _mm512_maskz_cvtepu16_epi32(all, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values + i),
                     _mm512_maskz_cvtepi32_epi8(all, gather_bytes(table, at, all)));
  }
}

}  // namespace flight
#endif
