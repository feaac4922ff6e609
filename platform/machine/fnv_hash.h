// The 64-bit FNV-1a hash, the one digest of bytes the tree uses for pictures,
// sounds, maps and tables: small, byte-order free and the same on every host.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pc {

inline constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
inline constexpr uint64_t kFnvPrime = 0x100000001b3ull;

// One byte more into a running hash.
constexpr uint64_t fnv1a_byte(uint64_t h, uint8_t b) { return (h ^ b) * kFnvPrime; }

// `n` bytes more into a running hash, or a fresh one.
inline uint64_t fnv1a(const void* data, size_t n, uint64_t h = kFnvOffsetBasis) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = fnv1a_byte(h, p[i]);
  return h;
}

}  // namespace pc
