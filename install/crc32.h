// CRC-32 of the install-set entries: the reflected polynomial 0xEDB88320, start
// value 0xFFFFFFFF and a final complement (the CRC of ISO 3309 / IEEE 802.3).
#pragma once
#include <cstddef>
#include <cstdint>

namespace install {

constexpr uint32_t CRC32_POLYNOMIAL = 0xEDB88320u;
constexpr uint32_t CRC32_START = 0xFFFFFFFFu;

// Builds the table if it does not exist yet.
void crc32_make_table();
// Lets the table go (archive_stop); the next use builds it again.
void crc32_free_table();
bool crc32_table_ready();

uint32_t crc32_update_byte(uint8_t byte, uint32_t crc);
uint32_t crc32_update(uint32_t count, const uint8_t* bytes, uint32_t crc);

// The finished CRC-32 of a whole buffer: start value, update, complement.
uint32_t crc32_of(const void* bytes, size_t count);

}  // namespace install
