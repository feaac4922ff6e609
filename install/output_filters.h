// Output filters for text entries: line ends of LF-only hosts, and EBCDIC.
#pragma once
#include <cstdint>

namespace install {

struct ArchiveEntryRecord;

enum ArchiveOutputFilter : int32_t {
  OUTPUT_FILTER_NONE = 0,
  OUTPUT_FILTER_LINE_ENDS = 1,  // every 0x0A written as 0x0D 0x0A
  OUTPUT_FILTER_EBCDIC = 2,     // every byte through ebcdic_to_ascii
};

extern const uint8_t ebcdic_to_ascii[256];

// Chooses the filter for an entry (sending message 14 or 16); the caller only
// asks for text entries of an archive opened with text conversion.
int32_t archive_choose_output_filter(ArchiveEntryRecord* record);

// Filters `count` bytes into `out`, which must hold 2 * count bytes; returns
// the number of bytes to write.
int32_t archive_filter_bytes(int32_t filter, const uint8_t* in, int32_t count, uint8_t* out);

}  // namespace install
