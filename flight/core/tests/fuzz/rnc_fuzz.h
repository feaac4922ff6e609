// The RNC unpacker under arbitrary input: one input runs into a separate
// buffer of exactly the claimed length, into one a byte short, and in place
// in the buffer the loader would give it; every run must end in a result or
// a clean failure, and both successful runs must agree.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "flight/core/file_layer.h"
#include "flight/core/tests/test_data.h"
#include "tools/formats/rnc_pack.h"

namespace flight {

namespace rnc_fuzz {

constexpr uint32_t kLargestOutput = 4u << 20;
constexpr size_t kBytesOutPerByteIn = 512;

inline uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

inline std::string fuzz_one_input(const uint8_t* data, size_t size) {
  if (size > 0x7FFFFFFF) return "";
  uint32_t claimed = size >= 18 ? be32(data + 4) : 64;
  if (claimed > kLargestOutput) claimed = kLargestOutput;
  // The buffers grow with the input, not with what its header claims: a
  // 20-byte input asking for 4 MiB is refused as a short buffer at once.
  if (claimed > kBytesOutPerByteIn * size + 4096) claimed = uint32_t(kBytesOutPerByteIn * size + 4096);
  uint32_t overlap = size >= 18 ? data[16] : 0;

  std::vector<uint8_t> out(claimed);
  int32_t separate = rnc_unpack(data, uint32_t(size), out.data(), claimed);
  if (separate > 0 && uint32_t(separate) != claimed) return "separate: a result other than the length";
  if (separate < -2) return "separate: an unknown result";
  if (separate > 0 && claimed > 0) {
    std::vector<uint8_t> short_out(claimed - 1);
    if (rnc_unpack(data, uint32_t(size), short_out.data(), claimed - 1) != -2) return "a short buffer was not refused";
  }

  std::vector<uint8_t> in_place(std::max<size_t>(size, size_t(claimed) + overlap));
  if (size) std::memcpy(in_place.data(), data, size);
  int32_t own = rnc_unpack(in_place.data(), uint32_t(size), in_place.data(), uint32_t(in_place.size()));
  if (own > 0 && uint32_t(own) != claimed) return "in place: a result other than the length";
  if (own < -2) return "in place: an unknown result";
  if (own > 0 && separate > 0 && std::memcmp(in_place.data(), out.data(), claimed) != 0)
    return "in place and separate disagree";
  return "";
}

inline std::vector<std::vector<uint8_t>> seed_corpus() {
  using main_test::DataKind;
  std::vector<std::vector<uint8_t>> seeds;
  uint32_t seed = 1;
  for (DataKind kind : {DataKind::Runs, DataKind::Random, DataKind::Text, DataKind::Mixed}) {
    for (size_t size : {1, 40, 700, 5000, 30000}) {
      RncPackOptions o;
      o.chunk_items = 2 + seed % 9;
      o.min_match = 2 + seed % 2;
      o.reuse_tables = seed % 3 != 0;
      std::vector<uint8_t> block = rnc_pack(main_test::make_data(kind, size, seed++), o);
      if (!block.empty()) seeds.push_back(block);
    }
  }
  return seeds;
}

// Deterministic damage: flipped bits, bytes set, cuts, header fields changed.
inline std::vector<uint8_t> mutate(std::vector<uint8_t> v, uint32_t seed) {
  uint32_t s = seed * 2654435761u + 7;
  auto next = [&] {
    s = s * 1103515245u + 12345u;
    return s >> 8;
  };
  int edits = 1 + int(next() % 4);
  for (int e = 0; e < edits && !v.empty(); ++e) {
    size_t at = next() % v.size();
    switch (next() % 7) {
      case 0: v[at] ^= uint8_t(1u << (next() % 8)); break;
      case 1: v[at] = uint8_t(next()); break;
      case 2: v.resize(at); break;
      case 3: if (v.size() >= 18) v[17] = uint8_t(next()); break;  // chunk count
      case 4: if (v.size() >= 18) v[16] = uint8_t(next()); break;  // overlap
      case 5: if (v.size() >= 18) v[4 + next() % 8] = uint8_t(next()); break;  // lengths
      case 6: if (at + 8 < v.size()) std::memset(&v[at], 0xFF, 8); break;
    }
  }
  return v;
}

}  // namespace rnc_fuzz

}  // namespace flight
