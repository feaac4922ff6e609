/*
 * Builds a SETUP.LID image as one string: an unrotated header entry holding the total size,
 * rotated directory entries in the members' given order, an optional zero end entry, then the
 * rotated data, where last and truncated members are moved to the end.
 */
#include "tools/formats/lid_writer.h"

#include <algorithm>
#include <cstring>

namespace tools {

namespace {

// A 42-byte entry: bytes 20-23 the size and 24-27 the offset, little-endian and cut to 32 bits,
// the name from byte 28 (at most 13 bytes), every other byte zero.
std::string entry(const std::string& name, int64_t size, int64_t offset) {
  std::string e(LID_ENTRY_SIZE, '\0');
  for (int i = 0; i < 4; ++i) {
    e[20 + i] = char(uint64_t(size) >> (8 * i));
    e[24 + i] = char(uint64_t(offset) >> (8 * i));
  }
  std::memcpy(&e[28], name.data(), std::min<size_t>(name.size(), 13));
  return e;
}

std::string rotated(std::string s) {
  for (char& c : s) c = char(lid_rotate(uint8_t(c)));
  return s;
}

}  // namespace

std::string build_lid(const std::vector<LidMember>& members, const LidOptions& options) {
  auto goes_last = [&](const LidMember& m) { return m.name == options.truncate_member || m.name == options.last_member; };
  std::vector<const LidMember*> order;
  for (const LidMember& m : members)
    if (!goes_last(m)) order.push_back(&m);
  for (const LidMember& m : members)
    if (goes_last(m)) order.push_back(&m);

  size_t entries = members.size() + (options.end_entry ? 1 : 0);
  // Header plus directory: two members with an end entry give 42 * 4 = 168.
  int64_t data_start = int64_t(LID_ENTRY_SIZE * (1 + entries));
  std::string directory, data;
  for (const LidMember& m : members) {
    // Offsets follow the data order, not the directory order.
    int64_t offset = data_start;
    for (const LidMember* o : order) {
      if (o == &m) break;
      offset += int64_t(o->data.size());
    }
    directory += rotated(entry(m.name, int64_t(m.data.size()), offset));
  }
  if (options.end_entry) directory += std::string(LID_ENTRY_SIZE, '\0');
  for (const LidMember* o : order) data += rotated(o->data);
  // Keeps the first half rounded up (5 bytes lose 2), while the directory still gives the full
  // size.
  if (!options.truncate_member.empty() && !order.empty() && order.back()->name == options.truncate_member)
    data.resize(data.size() - order.back()->data.size() / 2);

  int64_t header_offset = options.header_offset >= 0 ? options.header_offset : data_start;
  std::string header = entry("SETUP.LID", data_start + int64_t(data.size()), header_offset);
  return header + directory + data;
}

}  // namespace tools
