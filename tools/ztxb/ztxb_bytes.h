// The little-endian byte writer of ztxb's sample data generators.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ztxb_data {

// Appends values little-endian to b; table slots written first as zero are filled later with
// put_u32 once their target's offset is known.
struct Out {
  std::vector<uint8_t> b;
  void u8(int v) { b.push_back(uint8_t(v)); }
  void u16(int v) {
    u8(v & 0xFF);
    u8((v >> 8) & 0xFF);
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(int((v >> (8 * i)) & 0xFF));
  }
  void f32(double v) {
    float f = float(v);
    uint32_t u;
    std::memcpy(&u, &f, 4);
    u32(u);
  }
  void bytes(const std::vector<uint8_t>& x) { b.insert(b.end(), x.begin(), x.end()); }
  void text(const std::string& s) {
    // A 16-bit byte count precedes the characters, with no terminator.
    u16(int(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  }
  uint32_t size() const { return uint32_t(b.size()); }
  // Overwrites four bytes starting at at, which must already exist in b.
  void put_u32(uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  }
};

}  // namespace ztxb_data
