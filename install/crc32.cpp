#include "install/crc32.h"

namespace install {

namespace {
// crc_table[0] is the byte table; row k gives the effect of a byte followed by
// k zero bytes, so that eight bytes are taken in one step of independent lookups.
uint32_t crc_table[8][256];
bool crc_table_built = false;

inline uint32_t load_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
}  // namespace

void crc32_make_table() {
  if (crc_table_built) return;
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ CRC32_POLYNOMIAL : c >> 1;
    crc_table[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i)
    for (int k = 1; k < 8; ++k) crc_table[k][i] = (crc_table[k - 1][i] >> 8) ^ crc_table[0][crc_table[k - 1][i] & 0xFF];
  crc_table_built = true;
}

void crc32_free_table() { crc_table_built = false; }

bool crc32_table_ready() { return crc_table_built; }

uint32_t crc32_update_byte(uint8_t byte, uint32_t crc) {
  return (crc >> 8) ^ crc_table[0][(crc ^ byte) & 0xFF];
}

uint32_t crc32_update(uint32_t count, const uint8_t* bytes, uint32_t crc) {
  // Callers may come before archive_start (tests, the fuzz harness): never use an unbuilt table.
  crc32_make_table();
  const auto& t = crc_table;
  uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint32_t a = crc ^ load_le32(bytes + i), b = load_le32(bytes + i + 4);
    crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^ t[3][b & 0xFF] ^
          t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
  }
  for (; i < count; ++i) crc = (crc >> 8) ^ t[0][(crc ^ bytes[i]) & 0xFF];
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
