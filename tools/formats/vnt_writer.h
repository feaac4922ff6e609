// Writer of install-set archives (MINIMAL.VNT, FULL.VNT): entries with a header,
// stored or compressed data, optionally split over several volumes. Host-side.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/formats/lzh_encoder.h"

namespace tools {

constexpr uint8_t VNT_METHOD_STORED = 1;
constexpr uint8_t VNT_METHOD_COMPRESSED = 2;
constexpr uint8_t VNT_FLAG_TEXT = 0x01;
constexpr uint8_t VNT_FLAG_ENCIPHERED = 0x04;
constexpr uint8_t VNT_FLAG_CONTINUED = 0x08;
constexpr uint16_t VNT_MODE_WRITABLE = 0x81A4;
constexpr uint16_t VNT_MODE_READ_ONLY = 0x8124;
constexpr size_t VNT_HEADER_FIXED = 41;  // header bytes besides the name and the extra data

struct VntEntry {
  std::string name;                // stored name, "/" between directories
  std::vector<uint8_t> data;       // the file as it is to be extracted
  uint8_t method = VNT_METHOD_COMPRESSED;  // 1 stored, 2 compressed, anything else stored as is
  uint32_t time = 0;               // seconds since 1970-01-01 00:00 UTC
  uint16_t mode = VNT_MODE_WRITABLE;
  uint16_t value1 = 0;
  uint16_t value2 = 0;
  uint8_t version_made_by = 0x31;
  uint8_t version_needed = 0x31;
  uint8_t host_type = 0;           // 0 DOS, 3 LF line ends, 12/13 EBCDIC
  uint8_t flags = 0;               // text, enciphered; the writer adds the continued flag
  uint8_t spare = 0;
  std::vector<uint8_t> extra;
  LzhEncodeOptions encode;
  // Negative-test switches.
  bool wrong_crc = false;          // the header's CRC-32 is off by one
  int name_length_override = -1;   // written in place of the name length (e.g. 255)
  bool has_stored_override = false;
  std::vector<uint8_t> stored_override;  // stored bytes written as given (e.g. a hand-built stream)
};

struct VntOptions {
  size_t prefix_junk = 0;      // bytes of other data before the first header
  uint32_t junk_seed = 1;
  bool end_header = true;      // the 41-byte header with name length 0
  size_t volume_size = 0;      // 0: one file; else volumes cut inside stored data at this size
};

// The stored bytes of an entry (the compressed stream for method 2).
std::vector<uint8_t> vnt_stored_bytes(const VntEntry& e);
// The header of an entry as written (name length N, flags and volume byte given).
std::vector<uint8_t> vnt_entry_header(const VntEntry& e, uint32_t stored_size, uint32_t crc, uint8_t flags,
                                      uint8_t volume);
// The whole set: one byte vector per volume.
std::vector<std::vector<uint8_t>> vnt_write(const std::vector<VntEntry>& entries, const VntOptions& options = {});

uint32_t vnt_crc32(const uint8_t* data, size_t size);

}  // namespace tools
