// Byte-table look-ups sixteen at a time with the processor's gathers, for the
// view's paths that collect a list of indices first (the sky's and the
// smoothing filter's runs). x86-64 processors with 64-byte vectors only.
#pragma once
#if defined(__x86_64__)
#include <immintrin.h>

#include <cstdint>

namespace flight {

// values[i] = table[index[i]] for i < count rounded up to 16: both lists run
// on to that. Each gather reads the aligned group of four bytes that holds
// the entry, so nothing outside the 64 KiB table is read.
__attribute__((target("avx512f,avx512bw,avx512vl"))) inline void look_up_bytes(const uint8_t* table,
                                                                             const uint16_t* index,
                                                                             uint8_t* values, int32_t count) {
  // The zero-masked forms: GCC 12 warns of the undefined vectors the plain
  // ones start from.
  const __mmask16 all = ~__mmask16(0);
  const __m512i three = _mm512_set1_epi32(3);
  for (int32_t i = 0; i < count; i += 16) {
    const __m512i at =
        _mm512_maskz_cvtepu16_epi32(all, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + i)));
    const __m512i groups =
        _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), all, _mm512_maskz_srli_epi32(all, at, 2), table, 4);
    const __m512i shift = _mm512_maskz_slli_epi32(all, _mm512_and_si512(at, three), 3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values + i),
                     _mm512_maskz_cvtepi32_epi8(all, _mm512_maskz_srlv_epi32(all, groups, shift)));
  }
}

}  // namespace flight
#endif
