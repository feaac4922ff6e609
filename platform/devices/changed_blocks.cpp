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
// Sixteen blocks at a time, all their loads in flight together. A pass that
// stored each block as it compared it kept few loads in flight (0.70-0.80
// of a memcpy's speed).
constexpr uint32_t kChunk = 16;

__attribute__((target("avx512f,avx512bw"), always_inline)) inline __mmask8 differ_avx512(const uint8_t* a,
                                                                                          const uint8_t* b) {
  return _mm512_cmpneq_epi64_mask(_mm512_loadu_si512(a), _mm512_loadu_si512(b));
}

// Two passes: the blocks compared, loads alone, then the changed ones
// compared again and stored, from the first-level cache both streams now
// sit in (0.80-0.89).
__attribute__((target("avx512f,avx512bw"))) uint32_t two_pass_avx512(uint8_t* dst, const uint8_t* src,
                                                                     uint32_t count, uint64_t* stamps, uint64_t mark) {
  uint32_t any = 0;
  for (uint32_t g = 0; g < count; g += kChunk) {
    const uint32_t n = std::min(kChunk, count - g);
    const uint8_t* s = src + 64 * size_t(g);
    uint8_t* d = dst + 64 * size_t(g);
    uint32_t changed = 0;
    for (uint32_t b = 0; b < n; ++b) changed |= uint32_t(differ_avx512(s + 64 * b, d + 64 * b) != 0) << b;
    if (!changed) continue;
    any |= changed;
    for (uint32_t b = 0; b < n; ++b) {
      if (!(changed >> b & 1)) continue;
      stamps[g + b] = mark;
      // Only the words that changed: a still part copied again stays as it was.
      _mm512_mask_storeu_epi64(d + 64 * b, differ_avx512(s + 64 * b, d + 64 * b), _mm512_loadu_si512(s + 64 * b));
    }
  }
  return any;
}

// One pass with the sources held in registers: all loads, then the stores.
// The two passes load the source again after storing the blocks before it;
// where the source lies elsewhere in a page than video memory those loads
// can wait on the stores (4K aliasing), and this pass, which never loads
// after its stores, measured better (mode 13h's frame from the host's heap
// 0.78-0.80 of a memcpy's speed against 0.74-0.77, a VESA frame 0.92-1.00
// against 0.79-0.86). At the same offsets in a page (main's frame buffer)
// the two passes measured better (0.81-0.82 against 0.75-0.79).
__attribute__((target("avx512f,avx512bw"), always_inline)) inline uint32_t held_chunk_avx512(uint8_t* d,
                                                                                            const uint8_t* s,
                                                                                            uint64_t* stamps,
                                                                                            uint64_t mark) {
  __m512i v[kChunk];
  __mmask8 k[kChunk];
#pragma GCC unroll 16
  for (uint32_t b = 0; b < kChunk; ++b) {
    v[b] = _mm512_loadu_si512(s + 64 * b);
    k[b] = _mm512_cmpneq_epi64_mask(v[b], _mm512_loadu_si512(d + 64 * b));
  }
  uint32_t changed = 0;
  // Only the words that changed: a still part copied again stays as it was
  // and costs no store.
#pragma GCC unroll 16
  for (uint32_t b = 0; b < kChunk; ++b) {
    if (!k[b]) continue;
    _mm512_mask_storeu_epi64(d + 64 * b, k[b], v[b]);
    changed |= 1u << b;
  }
  if (changed) {
    const __m512i marks = _mm512_set1_epi64(int64_t(mark));
    _mm512_mask_storeu_epi64(stamps, __mmask8(changed), marks);
    _mm512_mask_storeu_epi64(stamps + 8, __mmask8(changed >> 8), marks);
  }
  return changed;
}

__attribute__((target("avx512f,avx512bw"))) uint32_t held_avx512(uint8_t* dst, const uint8_t* src, uint32_t count,
                                                                 uint64_t* stamps, uint64_t mark) {
  uint32_t any = 0, b = 0;
  for (; b + kChunk <= count; b += kChunk)
    any |= held_chunk_avx512(dst + 64 * size_t(b), src + 64 * size_t(b), stamps + b, mark);
  // The blocks short of a chunk.
  if (b < count) any |= two_pass_avx512(dst + 64 * size_t(b), src + 64 * size_t(b), count - b, stamps + b, mark);
  return any;
}

__attribute__((target("avx512f,avx512bw"))) bool copy_avx512(uint8_t* dst, const uint8_t* src, uint32_t count,
                                                             uint64_t* stamps, uint64_t mark) {
  const uintptr_t ahead = (uintptr_t(dst) - uintptr_t(src)) % 4096;
  return (ahead ? held_avx512(dst, src, count, stamps, mark) : two_pass_avx512(dst, src, count, stamps, mark)) != 0;
}

// The same in two passes: the compare, loads alone, then the changed blocks
// compared again and stored (half as many registers, too few to hold the
// sources).
__attribute__((target("avx2"))) bool copy_avx2(uint8_t* dst, const uint8_t* src, uint32_t count, uint64_t* stamps,
                                               uint64_t mark) {
  uint64_t any = 0;
  for (uint32_t g = 0; g < count; g += kChunk, src += 64 * kChunk, dst += 64 * kChunk) {
    const uint32_t n = std::min(kChunk, count - g);
    uint64_t changed = 0;
    for (uint32_t b = 0; b < n; ++b) {
      const auto* s = reinterpret_cast<const __m256i*>(src + 64 * b);
      const auto* d = reinterpret_cast<const __m256i*>(dst + 64 * b);
      const __m256i differ = _mm256_or_si256(_mm256_xor_si256(_mm256_loadu_si256(s), _mm256_loadu_si256(d)),
                                             _mm256_xor_si256(_mm256_loadu_si256(s + 1), _mm256_loadu_si256(d + 1)));
      changed |= uint64_t(!_mm256_testz_si256(differ, differ)) << b;
    }
    if (!changed) continue;
    any |= changed;
    for (uint32_t b = 0; b < n; ++b) {
      if (!(changed >> b & 1)) continue;
      stamps[g + b] = mark;
      const auto* s = reinterpret_cast<const __m256i*>(src + 64 * b);
      auto* d = reinterpret_cast<__m256i*>(dst + 64 * b);
      _mm256_storeu_si256(d, _mm256_loadu_si256(s));
      _mm256_storeu_si256(d + 1, _mm256_loadu_si256(s + 1));
    }
  }
  return any != 0;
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
