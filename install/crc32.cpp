#include "install/crc32.h"

namespace install {

namespace {
uint32_t crc_table[256];
bool crc_table_built = false;
}  // namespace

void crc32_make_table() {
  if (crc_table_built) return;
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ CRC32_POLYNOMIAL : c >> 1;
    crc_table[i] = c;
  }
  crc_table_built = true;
}

void crc32_free_table() { crc_table_built = false; }

bool crc32_table_ready() { return crc_table_built; }

uint32_t crc32_update_byte(uint8_t byte, uint32_t crc) {
  return (crc >> 8) ^ crc_table[(crc ^ byte) & 0xFF];
}

uint32_t crc32_update(uint32_t count, const uint8_t* bytes, uint32_t crc) {
  // Callers may come before archive_start (tests, the fuzz harness): never use an unbuilt table.
  crc32_make_table();
  for (uint32_t i = 0; i < count; ++i) crc = (crc >> 8) ^ crc_table[(crc ^ bytes[i]) & 0xFF];
  return crc;
}

uint32_t crc32_of(const void* bytes, size_t count) {
  uint32_t crc = CRC32_START;
  const auto* p = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    uint32_t n = count > 0x10000000u ? 0x10000000u : uint32_t(count);
    crc = crc32_update(n, p, crc);
    p += n;
    count -= n;
  }
  return ~crc;
}

}  // namespace install
