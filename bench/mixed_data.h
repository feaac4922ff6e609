// Game-like input for the decompressor benchmarks: stretches of text, of noise
// and of long runs; each `seed` gives other bytes, so that a bench can hand
// its decoder a few different files in turn.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench_data {

enum class Noise { AnyByte, FewShades };  // random bytes, or a picture's few shades

// `text_only`: the stretches of text alone.
inline std::vector<uint8_t> mixed_data(size_t size, Noise noise, const char* line_end, bool text_only = false,
                                       uint32_t seed = 2463534242u) {
  const char* words[] = {"the ", "wizard ", "casts ", "a ", "spell ", "over ", "castle ", "mana"};
  std::vector<uint8_t> v;
  v.reserve(size);
  uint32_t s = seed ? seed : 1;
  auto next = [&]() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  };
  auto put = [&](const char* w, size_t end) {
    for (; *w && v.size() < end; ++w) v.push_back(uint8_t(*w));
  };
  while (v.size() < size) {
    uint32_t kind = text_only ? 0 : next() % 3;
    size_t end = std::min(size, v.size() + 500 + next() % 8000);
    while (v.size() < end) {
      if (kind == 0) {
        uint32_t w = next() % 8;
        put(words[w], end);
        if (w == 7) put(line_end, end);
      } else if (kind == 1) {
        v.push_back(noise == Noise::AnyByte ? uint8_t(next() >> 9) : uint8_t(0x40 + (next() >> 9) % 16));
      } else {
        uint8_t b = uint8_t(next());
        for (size_t r = 0, n = 1 + next() % 600; r < n && v.size() < end; ++r) v.push_back(b);
      }
    }
  }
  return v;
}

// File `f` (0, 1, ...) of the few a decoder bench hands its decoder in turn.
inline std::vector<uint8_t> mixed_file(int f, size_t size, Noise noise, const char* line_end, bool text_only) {
  return mixed_data(size, noise, line_end, text_only, 2463534242u + 7919u * uint32_t(f));
}

// Packed files padded with zeros to the longest, so that every run reads as
// many bytes from the same buffer and only the bytes tell the files apart:
// the length they have now.
inline size_t pad_to_longest(std::vector<std::vector<uint8_t>>& packed) {
  size_t length = 0;
  for (const std::vector<uint8_t>& p : packed) length = std::max(length, p.size());
  for (std::vector<uint8_t>& p : packed) p.resize(length, 0);
  return length;
}

}  // namespace bench_data
