/*
 * Writes an install-set archive as one or more volumes. Each entry gets a header from
 * vnt_entry_header, followed by its stored bytes, appended to the last volume. When volume_size is
 * set and an entry does not fit, its stored data is cut across volumes: each piece repeats the
 * full header with the continued flag and its volume's index. Optional junk before the first
 * header and a closing header frame the set.
 */
#include "tools/formats/vnt_writer.h"

#include <algorithm>

#include "tools/formats/little_endian.h"

namespace tools {

namespace {

// Junk that never holds the signature's first byte, so the search cannot stop early.
std::vector<uint8_t> junk(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t s = seed ? seed : 1;
  for (auto& b : v) {
    // A linear congruential step; bits 16-23 give the byte.
    s = s * 1103515245u + 12345u;
    b = uint8_t(s >> 16);
    // 0x67 is the first byte of every header written below.
    if (b == 0x67) b = 0x66;
  }
  return v;
}

}  // namespace

// Table-driven CRC-32 with all-ones start and final inversion. The table is built on first call.
uint32_t vnt_crc32(const uint8_t* data, size_t size) {
  static uint32_t table[256];
  static bool built = false;
  if (!built) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      table[i] = c;
    }
    built = true;
  }
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) crc = (crc >> 8) ^ table[(crc ^ data[i]) & 0xFF];
  return ~crc;
}

std::vector<uint8_t> vnt_stored_bytes(const VntEntry& e) {
  // An override wins over the method. Method 2 compresses; any other method stores the data
  // unchanged.
  if (e.has_stored_override) return e.stored_override;
  if (e.method == VNT_METHOD_COMPRESSED) return lzh_encode(e.data, e.encode);
  return e.data;
}

std::vector<uint8_t> vnt_entry_header(const VntEntry& e, uint32_t stored_size, uint32_t crc, uint8_t flags,
                                      uint8_t volume) {
  std::vector<uint8_t> h = {0x67, 0x57, 0x04, 0x01, e.version_made_by, e.version_needed};
  // The name length field is 16 bits, so longer names are cut to 65535 bytes.
  size_t n = std::min<size_t>(e.name.size(), 0xFFFF);
  put16(h, e.name_length_override >= 0 ? uint32_t(e.name_length_override) : uint32_t(n));
  h.insert(h.end(), e.name.begin(), e.name.begin() + long(n));
  put32(h, e.time);
  put16(h, e.mode);
  put16(h, e.value1);
  put16(h, e.value2);
  // The stored size, then the size after extraction.
  put32(h, stored_size);
  put32(h, uint32_t(e.data.size()));
  put32(h, crc);
  h.push_back(e.method);
  h.push_back(e.host_type);
  h.push_back(flags);
  h.push_back(e.spare);
  h.push_back(volume);
  // With these zeros the fixed fields add up to VNT_HEADER_FIXED bytes besides the name and the
  // extra data.
  for (int i = 0; i < 4; ++i) h.push_back(0);
  put16(h, uint32_t(e.extra.size()));
  h.insert(h.end(), e.extra.begin(), e.extra.end());
  return h;
}

std::vector<std::vector<uint8_t>> vnt_write(const std::vector<VntEntry>& entries, const VntOptions& options) {
  std::vector<std::vector<uint8_t>> volumes(1);
  volumes[0] = junk(options.prefix_junk, options.junk_seed);
  const size_t limit = options.volume_size;

  for (const VntEntry& e : entries) {
    std::vector<uint8_t> stored = vnt_stored_bytes(e);
    uint32_t crc = vnt_crc32(stored.data(), stored.size());
    // Deliberately off by one for tests.
    if (e.wrong_crc) crc += 1;
    // Any continued flag from the caller is cleared; the writer sets it only on cut entries.
    const uint8_t flags = uint8_t(e.flags & ~VNT_FLAG_CONTINUED);
    auto& cur = volumes.back();
    size_t whole = VNT_HEADER_FIXED + e.name.size() + e.extra.size() + stored.size();
    if (limit == 0 || cur.size() + whole <= limit || stored.empty()) {
      // Fits, or has no data to cut: a volume is only ever cut inside stored data,
      // because the reader follows volumes only from a continued entry.
      auto h = vnt_entry_header(e, uint32_t(stored.size()), crc, flags, uint8_t(volumes.size() - 1));
      cur.insert(cur.end(), h.begin(), h.end());
      cur.insert(cur.end(), stored.begin(), stored.end());
      continue;
    }
    size_t done = 0;
    while (done < stored.size()) {
      auto& vol = volumes.back();
      auto h = vnt_entry_header(e, uint32_t(stored.size()), crc, uint8_t(flags | VNT_FLAG_CONTINUED),
                                uint8_t(volumes.size() - 1));
      vol.insert(vol.end(), h.begin(), h.end());
      // Bytes left under the limit; none once the header alone reaches it.
      size_t room = vol.size() < limit ? limit - vol.size() : 0;
      // At least one byte per piece, so the loop always advances. Example: limit 100 and a volume
      // at 90 bytes after its header take 10 bytes here.
      size_t part = std::min(stored.size() - done, std::max<size_t>(room, 1));
      vol.insert(vol.end(), stored.begin() + long(done), stored.begin() + long(done + part));
      done += part;
      // A new volume opens only while data remains, so the next entry starts in the last volume.
      if (done < stored.size()) volumes.emplace_back();
    }
  }
  if (options.end_header) {
    // A header with name length 0, zero-filled to the fixed size.
    std::vector<uint8_t> end = {0x67, 0x57, 0x04, 0x01, 0x31, 0x31, 0, 0};
    end.resize(VNT_HEADER_FIXED, 0);
    auto& cur = volumes.back();
    cur.insert(cur.end(), end.begin(), end.end());
  }
  return volumes;
}

}  // namespace tools
