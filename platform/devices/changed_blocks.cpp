#include "platform/devices/changed_blocks.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/machine/word_copy.h"

namespace pc {

namespace {

#if defined(__x86_64__)
// Both streams are fetched this far ahead: the loads of the bytes replaced
// otherwise wait on the memory behind them, and the copy takes half again
// as long as a plain one.
constexpr size_t kAhead = 512;

// One block: only its words that changed are stored (a frame copied again
// over a still part leaves that memory as it was, and costs less).
__attribute__((target("avx512f,avx512bw,prfchw"), always_inline)) inline void copy_block_avx512(
    uint8_t* dst, const uint8_t* src, size_t at, uint8_t& differ) {
  _mm_prefetch(reinterpret_cast<const char*>(src + at + kAhead), _MM_HINT_T0);
  _m_prefetchw(dst + at + kAhead);
  const __m512i s = _mm512_loadu_si512(src + at);
  const __mmask8 k = _mm512_cmpneq_epi64_mask(s, _mm512_loadu_si512(dst + at));
  _mm512_mask_storeu_epi64(dst + at, k, s);
  differ = k;
}

// Sixty-four blocks at a time: each block's compare kept as a byte (a wider
// note a block, or a branch on it, costs a third of the copy's time), then
// their stamps put eight at a time.
__attribute__((target("avx512f,avx512bw,prfchw"))) bool copy_avx512(uint8_t* dst, const uint8_t* src, uint32_t count,
                                                                    uint64_t* stamps, uint64_t mark) {
  const __m512i marks = _mm512_set1_epi64(int64_t(mark));
  uint64_t any = 0;
  for (uint32_t g = 0; g < count; g += 64) {
    const uint32_t n = std::min<uint32_t>(64, count - g);
    alignas(64) uint8_t differ[64];
    // Two blocks a step, their loads in flight together.
    uint32_t b = 0;
    for (; b + 2 <= n; b += 2) {
      copy_block_avx512(dst, src, 64 * size_t(g + b), differ[b]);
      copy_block_avx512(dst, src, 64 * size_t(g + b + 1), differ[b + 1]);
    }
    if (b < n) copy_block_avx512(dst, src, 64 * size_t(g + b), differ[b]);
    const __m512i d = _mm512_load_si512(differ);
    uint64_t changed = _mm512_test_epi8_mask(d, d);
    if (n < 64) changed &= (uint64_t(1) << n) - 1;
    if (!changed) continue;
    any |= changed;
    for (uint32_t j = 0; j < n; j += 8) _mm512_mask_storeu_epi64(stamps + g + j, __mmask8(changed >> j), marks);
  }
  return any != 0;
}

__attribute__((target("avx2,prfchw"))) bool copy_avx2(uint8_t* dst, const uint8_t* src, uint32_t count,
                                                      uint64_t* stamps, uint64_t mark) {
  __m256i any = _mm256_setzero_si256();
  for (uint32_t b = 0; b < count; ++b) {
    const size_t at = 64 * size_t(b);
    _mm_prefetch(reinterpret_cast<const char*>(src + at + kAhead), _MM_HINT_T0);
    _m_prefetchw(dst + at + kAhead);
    const auto* s = reinterpret_cast<const __m256i*>(src + at);
    auto* d = reinterpret_cast<__m256i*>(dst + at);
    const __m256i s0 = _mm256_loadu_si256(s), s1 = _mm256_loadu_si256(s + 1);
    const __m256i differ = _mm256_or_si256(_mm256_xor_si256(s0, _mm256_loadu_si256(d)),
                                           _mm256_xor_si256(s1, _mm256_loadu_si256(d + 1)));
    _mm256_storeu_si256(d, s0);
    _mm256_storeu_si256(d + 1, s1);
    if (!_mm256_testz_si256(differ, differ)) stamps[b] = mark;
    any = _mm256_or_si256(any, differ);
  }
  return !_mm256_testz_si256(any, any);
}
#endif

bool copy_plain(uint8_t* dst, const uint8_t* src, uint32_t count, uint64_t* stamps, uint64_t mark) {
  bool any = false;
  for (uint32_t b = 0; b < count; ++b, dst += 64, src += 64) {
    if (same_bytes<64>(dst, src)) continue;
    std::memcpy(dst, src, 64);
    stamps[b] = mark;
    any = true;
  }
  return any;
}

}  // namespace

bool block_copy_available(BlockCopy way) {
#if defined(__x86_64__)
  static const bool avx512 = __builtin_cpu_supports("avx512bw"), avx2 = __builtin_cpu_supports("avx2");
  if (way == BlockCopy::kAvx512) return avx512;
  if (way == BlockCopy::kAvx2) return avx2;
#endif
  return way == BlockCopy::kPlain;
}

bool copy_changed_blocks(BlockCopy way, uint8_t* dst, const uint8_t* src, uint32_t count, uint64_t* stamps,
                         uint64_t mark) {
  switch (way) {
#if defined(__x86_64__)
    case BlockCopy::kAvx512: return copy_avx512(dst, src, count, stamps, mark);
    case BlockCopy::kAvx2: return copy_avx2(dst, src, count, stamps, mark);
#endif
    default: return copy_plain(dst, src, count, stamps, mark);
  }
}

namespace {
BlockCopy limit = BlockCopy::kAvx512;
}  // namespace

BlockCopy block_copy_way() {
  static const BlockCopy widest = block_copy_available(BlockCopy::kAvx512) ? BlockCopy::kAvx512
                                  : block_copy_available(BlockCopy::kAvx2) ? BlockCopy::kAvx2
                                                                           : BlockCopy::kPlain;
  return std::max(widest, limit);
}

void limit_block_copy(BlockCopy way) { limit = way; }

bool copy_changed_blocks(uint8_t* dst, const uint8_t* src, uint32_t count, uint64_t* stamps, uint64_t mark) {
  return copy_changed_blocks(block_copy_way(), dst, src, count, stamps, mark);
}

}  // namespace pc
