// Whole-file loads and the RNC method-1 unpacker. A packed block is an
// 18-byte header and a bit stream of 16-bit little-endian words read least
// significant bit first, with literal bytes lying in it where the packer put
// them; each chunk has three code tables, an item count and the items.
#include <cstdint>
#include <cstring>

#include "flight/core/file_layer.h"
#include "platform/kits/crt.h"

namespace flight {

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

bool is_rnc1(const uint8_t* p, uint32_t size) {
  return size >= 4 && p[0] == 'R' && p[1] == 'N' && p[2] == 'C' && p[3] == 1;
}

struct RncCode {
  uint16_t mask;
  uint16_t code;  // bit-reversed over its length: the stream is LSB first
  uint8_t symbol;
  uint8_t length;
};

struct RncTable {
  RncCode entries[16];
  int count;
};

// The unpacker's fixed storage. A table whose stored count is 0 is the one
// of the chunk before; every call starts with empty tables, so a first chunk
// that stores none decodes nothing.
struct RncState {
  RncTable tables[3];
  const uint8_t* stream;
  uint32_t stream_size;
  uint32_t pos;   // offset of the last word loaded
  uint32_t bits;  // bit buffer
  int count;      // valid bits in it, 16..31 between reads
  bool bad;
};
RncState rnc;

// Bytes past the packed data read as 0: the reader always holds one word
// more than it needs, and at the end that word lies past the stream.
uint32_t stream_word(uint32_t at) {
  uint32_t lo = at < rnc.stream_size ? rnc.stream[at] : 0;
  uint32_t hi = at + 1 < rnc.stream_size ? rnc.stream[at + 1] : 0;
  return lo | hi << 8;
}

uint32_t read_bits(int n) {
  uint32_t v = rnc.bits & ((1u << n) - 1);
  rnc.bits >>= n;
  rnc.count -= n;
  if (rnc.count < 16) {
    rnc.pos += 2;
    rnc.bits |= stream_word(rnc.pos) << rnc.count;
    rnc.count += 16;
  }
  return v;
}

uint16_t reverse_bits(uint32_t v, int length) {
  uint32_t r = 0;
  for (int i = 0; i < length; ++i) r |= ((v >> i) & 1u) << (length - 1 - i);
  return uint16_t(r);
}

void read_table(RncTable* t) {
  uint32_t n = read_bits(5);
  if (n == 0) return;  // the previous chunk's table
  if (n > 16) {
    rnc.bad = true;
    return;
  }
  uint8_t lengths[16] = {};
  for (uint32_t i = 0; i < n; ++i) lengths[i] = uint8_t(read_bits(4));
  uint16_t codes[16] = {};
  uint32_t code = 0;
  for (int len = 1; len <= 16; ++len) {
    for (uint32_t s = 0; s < n; ++s)
      if (lengths[s] == len) codes[s] = reverse_bits(code++ & ((1u << len) - 1), len);
    code <<= 1;
  }
  t->count = 0;
  for (uint32_t s = 0; s < n; ++s) {
    if (lengths[s] == 0) continue;
    RncCode& e = t->entries[t->count++];
    e.mask = uint16_t((1u << lengths[s]) - 1);
    e.code = codes[s];
    e.symbol = uint8_t(s);
    e.length = lengths[s];
  }
}

uint32_t decode_value(const RncTable& t) {
  for (int i = 0; i < t.count; ++i) {
    const RncCode& e = t.entries[i];
    if ((rnc.bits & e.mask) != e.code) continue;
    read_bits(e.length);
    if (e.symbol < 2) return e.symbol;
    return (1u << (e.symbol - 1)) | read_bits(e.symbol - 1);
  }
  rnc.bad = true;  // no code matches
  return 0;
}

}  // namespace

int32_t rnc_unpack(const void* source, uint32_t source_size, void* destination, uint32_t destination_size) {
  const uint8_t* src = static_cast<const uint8_t*>(source);
  uint8_t* dst = static_cast<uint8_t*>(destination);
  if (!is_rnc1(src, source_size)) return 0;
  if (source_size < RNC_HEADER_SIZE) return -1;
  uint32_t unpacked = be32(src + 4), packed = be32(src + 8);
  uint32_t overlap = src[16], chunks = src[17];
  if (unpacked == 0 || unpacked > 0x7FFFFFFFu) return -1;
  if (packed > source_size - RNC_HEADER_SIZE) return -1;  // cut short
  if (unpacked > destination_size) return -2;

  // In place, the packed data is moved up so that it ends `overlap` bytes
  // past the unpacked length; the output then never overtakes unread input.
  // `limit` is where unread input begins, as an output offset.
  bool in_place = src == dst;
  uint32_t base = 0;
  if (in_place) {
    if (source_size > destination_size) return -2;
    base = RNC_HEADER_SIZE;
    if (uint64_t(unpacked) + overlap > RNC_HEADER_SIZE + uint64_t(packed)) {
      if (uint64_t(unpacked) + overlap > destination_size) return -2;
      base = unpacked + overlap - packed;
      std::memmove(dst + base, dst + RNC_HEADER_SIZE, packed);
    }
    rnc.stream = dst + base;
  } else {
    uintptr_t s0 = uintptr_t(src), d0 = uintptr_t(dst);
    if (s0 < d0 + destination_size && d0 < s0 + source_size) return -1;
    rnc.stream = src + RNC_HEADER_SIZE;
  }
  rnc.stream_size = packed;
  std::memset(rnc.tables, 0, sizeof rnc.tables);
  rnc.bad = false;
  rnc.pos = 0;
  rnc.bits = stream_word(0);
  rnc.count = 16;
  read_bits(2);

  uint32_t out = 0;
  for (uint32_t c = 0; c < chunks; ++c) {
    for (RncTable& t : rnc.tables) read_table(&t);
    uint16_t items = uint16_t(read_bits(16));
    for (;;) {
      uint32_t run = decode_value(rnc.tables[0]);
      if (rnc.bad) return -1;
      if (run) {
        if (uint64_t(rnc.pos) + run > packed || uint64_t(out) + run > unpacked) return -1;
        if (in_place && out > base + rnc.pos) return -1;  // would overwrite unread input
        std::memmove(dst + out, rnc.stream + rnc.pos, run);
        out += run;
        rnc.pos += run;
        int keep = rnc.count - 16;
        rnc.bits = (rnc.bits & ((1u << keep) - 1)) | stream_word(rnc.pos) << keep;
      }
      if (--items == 0) break;
      uint32_t distance = decode_value(rnc.tables[1]) + 1;
      uint32_t length = decode_value(rnc.tables[2]) + 2;
      if (rnc.bad || distance > out || uint64_t(out) + length > unpacked) return -1;
      if (in_place && uint64_t(out) + length > uint64_t(base) + rnc.pos + 2) return -1;
      uint8_t* to = dst + out;
      const uint8_t* from = to - distance;
      for (uint32_t i = 0; i < length; ++i) to[i] = from[i];  // overlapping copies repeat what was just written
      out += length;
    }
  }
  if (out != unpacked) return -1;
  return int32_t(unpacked);
}

int32_t file_unpacked_length(const char* path) {
  int32_t h = file_open(path, FILE_MODE_READ);
  if (h <= 0) return -1;
  uint8_t head[8];
  int32_t n = file_read(h, head, sizeof head);
  uint32_t claimed = n == 8 && is_rnc1(head, 8) ? be32(head + 4) : 0;
  int32_t result = n == 8 && is_rnc1(head, 8) ? int32_t(claimed > 0x7FFFFFFFu ? 0x7FFFFFFFu : claimed) : file_length(h);
  file_close(h);
  return result;
}

int32_t file_load_size(const char* path) {
  int32_t h = file_open(path, FILE_MODE_READ);
  if (h <= 0) return -1;
  int32_t length = file_length(h);
  uint8_t head[RNC_HEADER_SIZE];
  int32_t n = file_read(h, head, sizeof head);
  file_close(h);
  if (length < 0) return -1;
  if (n != int32_t(sizeof head) || !is_rnc1(head, n)) return length;
  uint64_t need = uint64_t(be32(head + 4)) + head[16];
  if (need < uint64_t(length)) need = uint64_t(length);
  return need > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(need);
}

int32_t load_packed_file(const char* path, void* buffer, uint32_t buffer_size) {
  int32_t h = file_open(path, FILE_MODE_READ);
  if (h < 0) return -1;
  int32_t length = file_length(h);
  if (length < 0) {
    file_close(h);
    return -1;
  }
  if (uint32_t(length) > buffer_size) {
    file_close(h);
    crt::printf("ERROR: File %s.\n", path);
    return -3;
  }
  uint8_t head[RNC_HEADER_SIZE];
  int32_t n = file_read(h, head, sizeof head);
  bool packed = n >= 4 && is_rnc1(head, uint32_t(n));
  if (packed && (n < int32_t(sizeof head) || uint64_t(be32(head + 4)) > buffer_size)) {
    file_close(h);
    crt::printf("ERROR decompressing %s\n", path);
    return -2;
  }
  file_seek(h, 0, FILE_SEEK_START);
  int32_t got = file_read(h, buffer, uint32_t(length));
  file_close(h);
  if (got < 0) return -1;
  if (!packed) return got;
  int32_t r = rnc_unpack(buffer, uint32_t(got), buffer, buffer_size);
  if (r <= 0) {
    crt::printf("ERROR decompressing %s\n", path);
    return -2;
  }
  return r;
}

}  // namespace flight
