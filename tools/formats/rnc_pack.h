// Our own packer for RNC method-1 blocks, the packed form main's data files
// may take: an 18-byte header (big-endian numbers) and a bit stream of code
// tables, literal runs and matches in chunks. It aims at exercising every
// feature of the format, not at packing well.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct RncPackOptions {
  uint32_t chunk_items = 4096;   // items (literal runs) per chunk, 1..65535
  uint32_t max_literal_run = 32767;
  uint32_t min_match = 3;        // 2..max_match
  uint32_t max_match = 4096;     // at most 32769
  uint32_t max_distance = 32768; // at most 32768
  bool literals_only = false;    // no matches: one literal run per chunk
  bool reuse_tables = true;      // a table equal to the previous chunk's is stored as count 0
  uint16_t unpacked_checksum = 0x1234;  // carried, not tested by the reader
  uint16_t packed_checksum = 0x5678;
};

// A literal byte of the packed block that no match copies: changed there, it
// changes that one byte of the unpacked data and no other.
struct RncLoneLiteral {
  uint32_t packed_at;    // from the block's first byte, the header's included
  uint32_t unpacked_at;
};

// The whole packed block, with the overlap byte that in-place unpacking
// needs. Empty when the data is empty or cannot be unpacked in place within
// the 255 overlap bytes the header allows. `lone`, when given, receives the
// block's literal bytes that no match copies, in order.
std::vector<uint8_t> rnc_pack(const uint8_t* data, size_t size, const RncPackOptions& options = {},
                              std::vector<RncLoneLiteral>* lone = nullptr);
inline std::vector<uint8_t> rnc_pack(const std::vector<uint8_t>& data, const RncPackOptions& options = {},
                                     std::vector<RncLoneLiteral>* lone = nullptr) {
  return rnc_pack(data.data(), data.size(), options, lone);
}
