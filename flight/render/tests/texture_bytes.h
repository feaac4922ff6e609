// Bytes of texture entries and in-memory animation frames for the tests.
#pragma once
#include <cstdint>
#include <vector>

#include "flight/render/flic_memory.h"

namespace flight::texture_bytes {

using Bytes = std::vector<uint8_t>;

inline void le16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void le32(Bytes& b, uint32_t v) {
  le16(b, v & 0xFFFF);
  le16(b, v >> 16);
}

// A frame of one word-run delta chunk holding `chunk`.
inline Bytes word_delta_frame(const Bytes& chunk) {
  Bytes f;
  le32(f, uint32_t(16 + 6 + chunk.size()));
  le16(f, kFlicFrameType);
  le16(f, 1);
  f.insert(f.end(), 8, 0);
  le32(f, uint32_t(6 + chunk.size()));
  le16(f, kFlicChunkWordDelta);
  f.insert(f.end(), chunk.begin(), chunk.end());
  return f;
}

}  // namespace flight::texture_bytes
