// Deterministic test data of several kinds, for the packer and unpacker tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace flight {

namespace main_test {

// Runs of one byte value, uniform random bytes, text from a small word list, or a mix of short
// runs, noise and 0..15 ramps.
enum class DataKind { Runs, Random, Text, Mixed };

// The same kind, size and seed always give the same bytes; the last run or word is cut off at
// size.
inline std::vector<uint8_t> make_data(DataKind kind, size_t size, uint32_t seed) {
  std::vector<uint8_t> d(size);
  // The multiply spreads nearby seeds apart, and the + 1 keeps seed 0 from starting the state at
  // 0.
  uint32_t s = seed * 2654435761u + 1;
  auto next = [&] {
    s = s * 1103515245u + 12345u;
    // Only the top 16 bits of the linear congruential state are returned, since its low bits
    // repeat with short periods.
    return s >> 16;
  };
  static const char* words[] = {"vorlan ", "castle ", "mana ", "wizard ", "balloon ", "spell ", "the ", "of "};
  size_t i = 0;
  while (i < size) {
    switch (kind) {
      case DataKind::Runs: {
        uint8_t v = uint8_t(next());
        size_t n = 1 + next() % 300;
        for (size_t k = 0; k < n && i < size; ++k) d[i++] = v;
        break;
      }
      case DataKind::Random:
        d[i++] = uint8_t(next());
        break;
      case DataKind::Text:
        for (const char* w = words[next() % 8]; *w && i < size; ++w) d[i++] = uint8_t(*w);
        break;
      case DataKind::Mixed: {
        // pick chooses the block style: 0 for a run of v, 1 for fresh random bytes, 2 for the ramp
        // k & 0x0F, repeating 0..15.
        uint32_t pick = next() % 3;
        size_t n = 1 + next() % 200;
        uint8_t v = uint8_t(next());
        for (size_t k = 0; k < n && i < size; ++k)
          d[i++] = pick == 0 ? v : pick == 1 ? uint8_t(next()) : uint8_t(k & 0x0F);
        break;
      }
    }
  }
  return d;
}

}  // namespace main_test

}  // namespace flight
