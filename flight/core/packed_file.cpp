// Whole-file loads and the RNC method-1 unpacker. A packed block is an
// 18-byte header and a bit stream of 16-bit little-endian words read least
// significant bit first, with literal bytes lying in it where the packer put
// them; each chunk has three code tables, an item count and the items.
#include <cstdint>
#include <cstring>

#include "flight/core/file_layer.h"
#include "platform/kits/crt.h"
#include "platform/machine/word_copy.h"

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

constexpr int kLookupBits = 9;

// A value's code and extra bits, found with one lookup of the stream's next
// bits: length 0 when the slot needs the entries tried in order.
struct RncLookup {
  uint8_t length;  // code bits plus extra bits
  uint8_t code_length;
  uint16_t base;   // the value, before its extra bits
};

struct RncTable {
  RncCode entries[16];
  int count;
  RncLookup lookup[1 << kLookupBits];
};

// The unpacker's fixed storage. A table whose stored count is 0 is the one
// of the chunk before; every call starts with empty tables, so a first chunk
// that stores none decodes nothing.
struct RncState {
  RncTable tables[3];
};
RncState rnc;

// The bit reader. The format's reader holds 16 to 31 bits and the offset of
// the last word it loaded, loading the next word whenever fewer than 16 bits
// remain; this one reads whole words ahead into 64 bits, so that a value's
// code and extra bits come from one refill. The format's position and count
// follow from ours: each 16 bits held beyond its 16 to 31 are one word read
// ahead.
struct BitReader {
  const uint8_t* stream;
  uint32_t size;
  uint64_t bits;
  int count;     // valid bits, from bit 0; above them the stream's next bits or zeros
  uint32_t pos;  // offset of the last word loaded

  // Bytes past the packed data read as 0: the format's reader always holds
  // one word more than it needs, and at the end that word lies past the stream.
  uint32_t word(uint32_t at) const {
    uint32_t lo = at < size ? stream[at] : 0;
    uint32_t hi = at + 1 < size ? stream[at + 1] : 0;
    return lo | hi << 8;
  }
  // At least 49 bits held.
  void refill() {
    if (count > 48) return;
    if (uint64_t(pos) + 10 <= size) {
      bits |= pc::load_word<uint64_t>(stream + pos + 2) << count;  // little-endian words, LSB first
      int words = (64 - count) >> 4;
      pos += uint32_t(2 * words);
      count += 16 * words;
      return;
    }
    while (count <= 48) {
      pos += 2;
      bits |= uint64_t(word(pos)) << count;
      count += 16;
    }
  }
  uint32_t take(int n) {
    uint32_t v = uint32_t(bits & ((uint64_t(1) << n) - 1));
    bits >>= n;
    count -= n;
    return v;
  }
  // n (at most 16) bits, keeping at least 16 held, as the format's reader does.
  uint32_t read_bits(int n) {
    uint32_t v = take(n);
    if (count < 16) refill();
    return v;
  }
  int words_ahead() const { return (count - 16) >> 4; }
  // Where the format's reader stands: the offset of its last word.
  uint32_t format_pos() const { return pos - 2 * uint32_t(words_ahead()); }
  // After a literal run the format's reader keeps the bits it held beyond its
  // last word and loads the word where the run ended.
  void skip_to(uint32_t new_pos) {
    int keep = count - 16 * words_ahead() - 16;
    bits = (bits & ((uint64_t(1) << keep) - 1)) | uint64_t(word(new_pos)) << keep;
    count = keep + 16;
    pos = new_pos;
  }
};

uint16_t reverse_bits(uint32_t v, int length) {
  uint32_t r = 0;
  for (int i = 0; i < length; ++i) r |= ((v >> i) & 1u) << (length - 1 - i);
  return uint16_t(r);
}

// The first entry whose code matches decides, as entries are tried in order:
// filled from the last entry to the first, each short code setting every slot
// that holds it, each long one marking its slot to be tried in order.
void make_lookup(RncTable* t) {
  constexpr uint32_t kSlots = 1u << kLookupBits;
  for (RncLookup& l : t->lookup) l = RncLookup{0, 0, 0};
  for (int i = t->count - 1; i >= 0; --i) {
    const RncCode& e = t->entries[i];
    if (e.length > kLookupBits) {
      t->lookup[e.code & (kSlots - 1)] = RncLookup{0, 0, 0};
      continue;
    }
    int extra = e.symbol < 2 ? 0 : e.symbol - 1;
    RncLookup l{uint8_t(e.length + extra), e.length, uint16_t(e.symbol < 2 ? e.symbol : 1u << (e.symbol - 1))};
    for (uint32_t x = e.code; x < kSlots; x += 1u << e.length) t->lookup[x] = l;
  }
}

// False for a count beyond the 16 entries a table holds.
bool read_table(BitReader& in, RncTable* t) {
  uint32_t n = in.read_bits(5);
  if (n == 0) return true;  // the previous chunk's table
  if (n > 16) return false;
  uint8_t lengths[16] = {};
  for (uint32_t i = 0; i < n; ++i) lengths[i] = uint8_t(in.read_bits(4));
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
  make_lookup(t);
  return true;
}

// The value of the next code of `t`, or -1 when no code matches. The reader
// holds at least 49 bits: a code and its extra bits take at most 29.
int32_t decode_value(BitReader& in, const RncTable& t) {
  RncLookup l = t.lookup[in.bits & ((1u << kLookupBits) - 1)];
  if (l.length == 0) {
    for (int i = 0; i < t.count; ++i) {
      const RncCode& e = t.entries[i];
      if ((in.bits & e.mask) != e.code) continue;
      int extra = e.symbol < 2 ? 0 : e.symbol - 1;
      l = RncLookup{uint8_t(e.length + extra), e.length, uint16_t(e.symbol < 2 ? e.symbol : 1u << (e.symbol - 1))};
      break;
    }
    if (l.length == 0) return -1;
  }
  uint32_t v = in.take(l.length);
  return int32_t(l.base | (v >> l.code_length));
}

// Copies a match of n (2 or more) bytes from `distance` bytes back. An
// overlapping copy repeats what it has just written, as a byte-by-byte copy
// does; word steps are taken where they give the same bytes.
void copy_match(uint8_t* to, uint32_t distance, uint32_t n) {
  const uint8_t* from = to - distance;
  if (distance == 1) {
    pc::fill_words(to, *from, n);
  } else if (distance < 8) {
    for (uint32_t i = 0; i < n; ++i) to[i] = from[i];
  } else {
    pc::copy_words(to, from, n);
  }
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
  // `base` is where the input begins, as an output offset.
  bool in_place = src == dst;
  uint32_t base = 0;
  BitReader in;
  if (in_place) {
    if (source_size > destination_size) return -2;
    base = RNC_HEADER_SIZE;
    if (uint64_t(unpacked) + overlap > RNC_HEADER_SIZE + uint64_t(packed)) {
      if (uint64_t(unpacked) + overlap > destination_size) return -2;
      base = unpacked + overlap - packed;
      std::memmove(dst + base, dst + RNC_HEADER_SIZE, packed);
    }
    in.stream = dst + base;
  } else {
    uintptr_t s0 = uintptr_t(src), d0 = uintptr_t(dst);
    if (s0 < d0 + destination_size && d0 < s0 + source_size) return -1;
    in.stream = src + RNC_HEADER_SIZE;
  }
  in.size = packed;
  for (RncTable& t : rnc.tables) {
    t.count = 0;
    make_lookup(&t);
  }
  in.pos = 0;
  in.bits = in.word(0);
  in.count = 16;
  in.read_bits(2);

  uint32_t out = 0;
  for (uint32_t c = 0; c < chunks; ++c) {
    for (RncTable& t : rnc.tables)
      if (!read_table(in, &t)) return -1;
    uint16_t items = uint16_t(in.read_bits(16));
    for (;;) {
      in.refill();
      int32_t run = decode_value(in, rnc.tables[0]);
      if (run < 0) return -1;
      if (run) {
        uint32_t at = in.format_pos();
        if (uint64_t(at) + uint32_t(run) > packed || uint64_t(out) + uint32_t(run) > unpacked) return -1;
        if (in_place && out > base + at) return -1;  // would overwrite unread input
        std::memmove(dst + out, in.stream + at, uint32_t(run));
        out += uint32_t(run);
        in.skip_to(at + uint32_t(run));
      }
      if (--items == 0) break;
      in.refill();
      int32_t distance = decode_value(in, rnc.tables[1]);
      in.refill();
      int32_t length = decode_value(in, rnc.tables[2]);
      if (distance < 0 || length < 0) return -1;
      uint32_t d = uint32_t(distance) + 1, n = uint32_t(length) + 2;
      if (d > out || uint64_t(out) + n > unpacked) return -1;
      if (in_place && uint64_t(out) + n > uint64_t(base) + in.format_pos() + 2) return -1;
      copy_match(dst + out, d, n);
      out += n;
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
