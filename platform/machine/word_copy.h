// Copies of LZ77 matches a machine word at a time, for the programs' decoders
// of packed data: each copy writes exactly its bytes (nothing past the end, so
// a decoder's window or its unread input stays intact) and gives the bytes a
// byte-by-byte copy would. And the transparent copy of a sprite row, and the
// compare of a short fixed run of bytes for copies that skip what is unchanged.
#pragma once
#include <cstdint>
#include <cstring>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace pc {

template <class T>
inline T load_word(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
inline void store_word(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Copies n (2 or more) bytes, the last step ending at the last byte. Right
// when the source lies wholly after the destination or begins at least 8 bytes
// before it: then no step reads a byte that it or a later step changes, and a
// byte an earlier step wrote is read as the byte-by-byte copy would read it.
inline void copy_words(uint8_t* to, const uint8_t* from, uint32_t n) {
  if (n >= 8) {
    for (uint32_t i = 0; i + 8 < n; i += 8) store_word(to + i, load_word<uint64_t>(from + i));
    store_word(to + n - 8, load_word<uint64_t>(from + n - 8));
  } else if (n >= 4) {
    uint32_t a = load_word<uint32_t>(from), b = load_word<uint32_t>(from + n - 4);
    store_word(to, a);
    store_word(to + n - 4, b);
  } else {
    uint16_t a = load_word<uint16_t>(from);
    uint8_t b = from[n - 1];
    store_word(to, a);
    to[n - 1] = b;
  }
}

// n (2 or more) copies of one byte.
inline void fill_words(uint8_t* to, uint8_t v, uint32_t n) {
  uint64_t w = v * 0x0101010101010101ull;
  if (n >= 8) {
    for (uint32_t i = 0; i + 8 < n; i += 8) store_word(to + i, w);
    store_word(to + n - 8, w);
  } else if (n >= 4) {
    store_word(to, uint32_t(w));
    store_word(to + n - 4, uint32_t(w));
  } else {
    store_word(to, uint16_t(w));
    to[n - 1] = v;
  }
}

// Whether any of the eight bytes of w is zero (a borrow reaches bit 7 of the
// lowest zero byte first; bytes above it may be misread, the answer is not).
inline bool has_zero_byte(uint64_t w) {
  return ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) != 0;
}

// Copies the non-zero bytes of from[0..n) over to[0..n), leaving the bytes
// under a zero where they are: colour 0 is the transparent one. Eight bytes a
// step; `to` is host memory (each word is read and written back whole).
inline void copy_nonzero_bytes(uint8_t* to, const uint8_t* from, uint32_t n) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full, kOnes = 0x0101010101010101ull;
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t s = load_word<uint64_t>(from + i);
    if (s == 0) continue;
    // Bit 7 of each byte of `nz` is set when that byte of s is not zero.
    uint64_t nz = ((s & kLow7) + kLow7) | s;
    uint64_t keep = ((nz >> 7) & kOnes) * 0xFF;
    store_word(to + i, (s & keep) | (load_word<uint64_t>(to + i) & ~keep));
  }
  for (; i < n; ++i)
    if (from[i]) to[i] = from[i];
}

// Whether the N bytes at a and b are equal (N a multiple of 16), without a
// call: memcmp's costs more than the compare for a block of video memory or
// a few pixels. The first 16 bytes alone decide where they differ (as most
// changed runs do).
template <uint32_t N>
inline bool same_bytes(const void* a, const void* b) {
  static_assert(N >= 16 && N % 16 == 0);
#if defined(__x86_64__)
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  auto eq = [&](uint32_t i) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i)));
  };
  if (_mm_movemask_epi8(eq(0)) != 0xFFFF) return false;
  __m128i e = _mm_set1_epi8(-1);
  for (uint32_t i = 16; i < N; i += 16) e = _mm_and_si128(e, eq(i));
  return _mm_movemask_epi8(e) == 0xFFFF;
#else
  return std::memcmp(a, b, N) == 0;
#endif
}

}  // namespace pc
