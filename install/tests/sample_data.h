// Deterministic test data of the kinds install sets carry.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace install_test {

enum class DataKind { Text, Random, Runs, Mixed };

inline const char* kind_name(DataKind k) {
  switch (k) {
    case DataKind::Text: return "text";
    case DataKind::Random: return "random";
    case DataKind::Runs: return "runs";
    case DataKind::Mixed: return "mixed";
  }
  return "?";
}

inline uint32_t next_random(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

inline std::vector<uint8_t> make_data(DataKind kind, size_t size, uint32_t seed = 12345) {
  static const char* words[] = {"the ", "wizard ", "flies ", "over ", "a ", "castle ", "of ", "mana, ",
                                "sound ", "card ", "\r\n", "setup ", "install ", "vantle ", "disk ", "0123 "};
  std::vector<uint8_t> v;
  v.reserve(size);
  uint32_t s = seed | 1;
  while (v.size() < size) {
    DataKind k = kind;
    // The value mod 3 is 0, 1 or 2, which picks Text, Random or Runs in declaration order, so
    // Mixed itself is never chosen.
    if (kind == DataKind::Mixed) k = DataKind(next_random(s) % 3);
    // A Mixed chunk is 200 to 5199 bytes; other kinds fill the whole size in one chunk.
    size_t chunk = kind == DataKind::Mixed ? 200 + next_random(s) % 5000 : size;
    for (size_t i = 0; i < chunk && v.size() < size;) {
      if (k == DataKind::Text) {
        const char* w = words[next_random(s) % 16];
        // A whole word is copied even past the chunk's end; only the total size cuts it short.
        for (; *w && v.size() < size; ++w, ++i) v.push_back(uint8_t(*w));
      } else if (k == DataKind::Random) {
        v.push_back(uint8_t(next_random(s) >> 11));
        ++i;
      } else {
        uint8_t b = uint8_t(next_random(s) >> 7);
        // A run repeats one byte 1 to 1000 times, cut short at the total size.
        size_t run = 1 + next_random(s) % 1000;
        for (size_t r = 0; r < run && v.size() < size; ++r, ++i) v.push_back(b);
      }
    }
  }
  return v;
}

}  // namespace install_test
