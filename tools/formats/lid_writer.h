// Writer of library files in the SETUP.LID format: a plain header entry, member
// entries rotated left by one bit, an end entry with an empty name, then the
// members' data, rotated. Host-side.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

constexpr size_t LID_ENTRY_SIZE = 42;

struct LidMember {
  std::string name;  // stored as given ("SETUP.EN"; the reader finds upper-case names only)
  std::string data;  // plain bytes
};

struct LidOptions {
  bool end_entry = true;          // false: the directory has no end entry
  int64_t header_offset = -1;     // the header's offset field; -1: the start of the data
  std::string last_member;        // this member's data goes last
  std::string truncate_member;    // this member's data goes last and loses its second half
};

std::string build_lid(const std::vector<LidMember>& members, const LidOptions& options = {});

inline uint8_t lid_rotate(uint8_t plain) { return uint8_t((plain << 1) | (plain >> 7)); }

}  // namespace tools
