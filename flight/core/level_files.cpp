// Level records: levels/dlevels.dat holds the records one after another, each
// RNC-packed or plain, and levels/dlevels.tab their offsets.
#include <cstring>

#include "flight/core/data_files.h"
#include "flight/core/file_layer.h"
#include "flight/core/level_setup.h"
#include "flight/core/memory_pool.h"
#include "platform/kits/crt.h"

namespace flight {

namespace {

constexpr int kRecordSize = int(sizeof(LevelRecord));

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Reads and unpacks record n into work_buffer; its unpacked length, or -1.
int32_t read_record(int32_t dat, int32_t tab, int16_t n, uint8_t* buffer) {
  int32_t got = file_read(tab, buffer, kLevelTabBytes);
  // Record n runs from offset n to offset n + 1, so both must have been read;
  // a number beyond the table is refused rather than read from elsewhere.
  if (got < 8 || n < 0 || (int32_t(n) + 2) * 4 > got) return -1;
  uint32_t start = le32(buffer + 4 * n), end = le32(buffer + 4 * n + 4);
  if (end <= start || end - start > kWorkBufferSize) return -1;
  uint32_t size = end - start;
  if (file_seek(dat, int32_t(start), FILE_SEEK_START) != int32_t(start)) return -1;
  if (file_read(dat, buffer, size) != int32_t(size)) return -1;
  int32_t unpacked = rnc_unpack(buffer, size, buffer, kWorkBufferSize);
  if (unpacked < 0) {
    crt::printf("ERROR decompressing levels.dat\n");
    return -1;
  }
  return unpacked == 0 ? int32_t(size) : unpacked;  // a plain record stays as read
}

// Record n read through `buffer` (kWorkBufferSize bytes) into the destination.
int read_level_through(int16_t n, LevelRecord* destination, uint8_t* buffer) {
  int32_t dat = file_open("levels/dlevels.dat", FILE_MODE_READ);
  if (dat < 0) return 0;
  int32_t tab = file_open("levels/dlevels.tab", FILE_MODE_READ);
  if (tab < 0) {
    file_close(dat);
    return 0;
  }
  int32_t length = buffer ? read_record(dat, tab, n, buffer) : -1;
  file_close(tab);
  if (length < 0) {
    file_close(dat);
    return 0;
  }
  // A short record is copied whole all the same; its missing end reads as 0.
  if (length < kRecordSize) std::memset(buffer + length, 0, size_t(kRecordSize - length));
  std::memcpy(static_cast<void*>(destination), buffer, kRecordSize);
  std::memset(buffer, 0, kRecordSize);
  file_close(dat);
  return 1;
}

}  // namespace

int load_level_record(int16_t n, LevelRecord* destination) {
  return read_level_through(n, destination, work_buffer->get());
}

int level_record_count() {
  int32_t tab = file_open("levels/dlevels.tab", FILE_MODE_READ);
  if (tab < 0) return 0;
  uint8_t entry[4];
  uint32_t last = 0;
  int offsets = 0;
  while (offsets < kLevelTabBytes / 4 && file_read(tab, entry, 4) == 4) {
    uint32_t at = le32(entry);
    if (offsets > 0 && at <= last) break;  // a record must have bytes
    last = at;
    ++offsets;
  }
  file_close(tab);
  return offsets > 0 ? offsets - 1 : 0;
}

int level_record_loads(int16_t n) {
  auto* buffer = static_cast<uint8_t*>(heap_alloc(kWorkBufferSize));
  auto* record = static_cast<LevelRecord*>(heap_alloc(sizeof(LevelRecord)));
  int ok = buffer && record && read_level_through(n, record, buffer);
  heap_free(record);
  heap_free(buffer);
  return ok;
}

void make_empty_level(LevelRecord* level) {
  std::memset(static_cast<void*>(level), 0, sizeof(LevelRecord));
  level->landscape_seed = 1;
  level->fractal_start_cell = 0x8080;
  level->fractal_start_height = 2000;
  level->fractal_roughness = 64;
  level->flat_range = 4;
  level->lowland_height = 48;
  level->lowland_range = 8;
  level->cliff_range = 24;
  level->win_mana_percent = 100;  // no share of the mana is more than all of it
  level->level_player_count = 1;
}

}  // namespace flight
