#include "install/lzh_decoder.h"

#include <algorithm>
#include <cstring>

#include "install/crc32.h"
#include "platform/machine/word_copy.h"

namespace install {

// --- bit reader ---------------------------------------------------------------

namespace {

inline uint64_t load_be64(const uint8_t* p) { return __builtin_bswap64(pc::load_word<uint64_t>(p)); }

// Sets `bits` to hold at least 56 valid bits (from fewer than 56), taking eight buffered input bytes
// at once when they are there (the bytes that do not fit are the stream's own
// next bits and are taken again later, so they may stay below the count).
// False when the slow path is needed: the input buffer runs out.
inline bool refill_from_buffer(uint64_t& bits, int& count, int32_t& pos, int32_t len, const uint8_t* input,
                               uint64_t& fetched) {
  if (len - pos < 8) return false;
  bits |= load_be64(input + pos) >> count;
  int k = (63 - count) >> 3;
  pos += k;
  fetched += uint64_t(k);
  count += 8 * k;
  return true;
}

}  // namespace

uint32_t LzhDecoder::bits_next_byte() {
  ++bytes_fetched;
  if (input_pos == input_len) {
    if (stored_remaining == 0) return 0;  // past the entry: zero bytes, the next header stays unread
    int32_t want = stored_remaining < uint32_t(LZH_INPUT_BLOCK) ? int32_t(stored_remaining) : LZH_INPUT_BLOCK;
    int32_t got = read ? read(read_context, input, want) : 0;
    if (got < 0) got = 0;
    if (got > want) got = want;
    stored_remaining -= uint32_t(got);
    if (got < want) {
      input_short = true;
      stored_remaining = 0;
    }
    input_pos = input_len = 0;
    if (got == 0) return 0;
    crc = crc32_update(uint32_t(got), input, crc);
    input_len = got;
  }
  return input[input_pos++];
}

void LzhDecoder::bits_refill() {
  while (bit_count < 56) {
    if (refill_from_buffer(bit_buffer, bit_count, input_pos, input_len, input, bytes_fetched)) return;
    bit_buffer |= uint64_t(bits_next_byte()) << (56 - bit_count);
    bit_count += 8;
  }
}

void LzhDecoder::bits_fill(int n) {
  bit_buffer <<= n;
  bit_count -= n;
  if (bit_count < 32) bits_refill();
}

uint32_t LzhDecoder::bits_get(int n) {
  if (n == 0) return 0;
  uint32_t x = uint32_t(bit_buffer >> (64 - n));
  bits_fill(n);
  return x;
}

void LzhDecoder::bits_init() {
  bit_buffer = 0;
  bit_count = 0;
  bits_refill();
}

// --- tables -------------------------------------------------------------------

namespace {

constexpr uint32_t kTreeEntry = 0x80000000u;

// The walk down the tree from node `c` for codes longer than the lookup table,
// one bit a step, for at most 32 bits of the look-ahead. -1 for a walk that
// leaves the tree.
template <int kTableBits, int kSymbols>
inline int32_t walk_tree(uint64_t bits, uint32_t c, const uint16_t* left, const uint16_t* right) {
  uint64_t m = uint64_t(1) << (63 - kTableBits);
  do {
    if (m < (uint64_t(1) << 32) || c >= uint32_t(LZH_TREE_SIZE)) return -1;
    c = (bits & m) ? right[c] : left[c];
    m >>= 1;
  } while (c >= uint32_t(kSymbols));
  return int32_t(c);
}

// One symbol of a code from the top of `bits`: its lookup-table entry, and the
// tree walk for codes longer than the table.
template <int kTableBits, int kSymbols>
inline int32_t decode_symbol(uint64_t bits, const uint16_t* table, const uint16_t* left, const uint16_t* right) {
  uint32_t c = table[bits >> (64 - kTableBits)];
  if (c < uint32_t(kSymbols)) return int32_t(c);
  return walk_tree<kTableBits, kSymbols>(bits, c, left, right);
}

// The lookup table with each symbol's code length beside it, so that one
// lookup gives both; slots of longer codes keep their tree node, marked.
void make_entries(const uint16_t* table, int size, const uint8_t* lengths, int symbols, uint32_t* entries) {
  for (int i = 0; i < size; ++i) {
    uint32_t c = table[i];
    entries[i] = c < uint32_t(symbols) ? c | uint32_t(lengths[c]) << 16 : c | kTreeEntry;
  }
}

}  // namespace


int32_t lzh_build_lookup_table(int symbols, const uint8_t* lengths, int table_bits, uint16_t* table,
                               uint16_t* left, uint16_t* right) {
  uint32_t count[LZH_MAX_CODE_LENGTH + 1] = {};
  uint32_t start[LZH_MAX_CODE_LENGTH + 2] = {};
  uint32_t weight[LZH_MAX_CODE_LENGTH + 1] = {};
  for (int i = 0; i < symbols; ++i) {
    if (lengths[i] > LZH_MAX_CODE_LENGTH) return LZH_ERR_BAD_DATA;
    count[lengths[i]]++;
  }
  start[1] = 0;
  for (int len = 1; len <= LZH_MAX_CODE_LENGTH; ++len) start[len + 1] = start[len] + (count[len] << (16 - len));
  // Exactly full: an incomplete code would leave table slots meaning nothing, and
  // an over-full one (which 16-bit arithmetic would see wrap to 0) overlaps codes.
  if (start[LZH_MAX_CODE_LENGTH + 1] != 0x10000u) return LZH_ERR_BAD_DATA;

  const int jut = 16 - table_bits;
  const uint32_t table_size = 1u << table_bits;
  for (int len = 1; len <= table_bits; ++len) {
    start[len] >>= jut;
    weight[len] = 1u << (table_bits - len);
  }
  for (int len = table_bits + 1; len <= LZH_MAX_CODE_LENGTH; ++len) weight[len] = 1u << (16 - len);

  for (uint32_t i = start[table_bits + 1] >> jut; i < table_size; ++i) table[i] = 0;

  uint32_t avail = uint32_t(symbols);
  const uint32_t mask = 1u << (15 - table_bits);
  for (int ch = 0; ch < symbols; ++ch) {
    int len = lengths[ch];
    if (len == 0) continue;
    uint32_t k = start[len];
    uint32_t next = k + weight[len];
    if (len <= table_bits) {
      if (next > table_size) return LZH_ERR_BAD_DATA;
      for (uint32_t i = k; i < next; ++i) table[i] = uint16_t(ch);
    } else {
      uint16_t* p = &table[(k >> jut) & (table_size - 1)];
      for (int i = len - table_bits; i > 0; --i) {
        if (*p == 0) {
          if (avail >= uint32_t(LZH_TREE_SIZE)) return LZH_ERR_BAD_DATA;
          left[avail] = right[avail] = 0;
          *p = uint16_t(avail++);
        }
        if (*p >= LZH_TREE_SIZE) return LZH_ERR_BAD_DATA;
        p = (k & mask) ? &right[*p] : &left[*p];
        k <<= 1;
      }
      *p = uint16_t(ch);
    }
    start[len] = next;
  }
  return 0;
}

void LzhDecoder::lzh_read_small_tree_lengths(int symbols, int count_bits, int special) {
  int n = int(bits_get(count_bits));
  if (n == 0) {
    uint32_t c = bits_get(count_bits);
    if (c >= uint32_t(symbols)) { error = LZH_ERR_BAD_DATA; return; }
    std::memset(small_lengths, 0, sizeof small_lengths);
    for (auto& e : small_table) e = uint16_t(c);
    return;
  }
  if (n > symbols) { error = LZH_ERR_BAD_DATA; return; }
  int i = 0;
  while (i < n) {
    uint32_t top = bits_peek32();
    uint32_t c = top >> 29;
    if (c == 7) {
      uint32_t m = 1u << 28;
      while (top & m) {
        m >>= 1;
        if (++c > uint32_t(LZH_MAX_CODE_LENGTH)) { error = LZH_ERR_BAD_DATA; return; }
      }
    }
    bits_fill(c < 7 ? 3 : int(c) - 3);
    small_lengths[i++] = uint8_t(c);
    if (i == special) {
      int k = int(bits_get(2));
      if (i + k > symbols) { error = LZH_ERR_BAD_DATA; return; }
      while (k-- > 0) small_lengths[i++] = 0;
    }
  }
  while (i < symbols) small_lengths[i++] = 0;
  if (lzh_build_lookup_table(symbols, small_lengths, LZH_SMALL_TABLE_BITS, small_table, left, right) != 0)
    error = LZH_ERR_BAD_DATA;
}

void LzhDecoder::lzh_read_literal_lengths() {
  int n = int(bits_get(LZH_CBIT));
  if (n == 0) {
    uint32_t c = bits_get(LZH_CBIT);
    if (c >= uint32_t(LZH_NC)) { error = LZH_ERR_BAD_DATA; return; }
    std::memset(literal_lengths, 0, sizeof literal_lengths);
    for (auto& e : literal_table) e = uint16_t(c);
    return;
  }
  if (n > LZH_NC) { error = LZH_ERR_BAD_DATA; return; }
  int i = 0;
  while (i < n) {
    int32_t c = decode_symbol<LZH_SMALL_TABLE_BITS, LZH_NT>(bit_buffer, small_table, left, right);
    if (c < 0) { error = LZH_ERR_BAD_DATA; return; }
    bits_fill(small_lengths[c]);
    if (c <= 2) {
      int k = c == 0 ? 1 : c == 1 ? int(bits_get(4)) + 3 : int(bits_get(9)) + 20;
      if (i + k > LZH_NC) { error = LZH_ERR_BAD_DATA; return; }
      while (k-- > 0) literal_lengths[i++] = 0;
    } else {
      literal_lengths[i++] = uint8_t(c - 2);
    }
  }
  while (i < LZH_NC) literal_lengths[i++] = 0;
  if (lzh_build_lookup_table(LZH_NC, literal_lengths, LZH_LITERAL_TABLE_BITS, literal_table, left, right) != 0)
    error = LZH_ERR_BAD_DATA;
}

void LzhDecoder::lzh_read_block_header() {
  block_remaining = bits_get(16);
  // An empty block codes nothing; no encoder writes one, so it can only be damage.
  if (block_remaining == 0) { error = LZH_ERR_BAD_DATA; return; }
  lzh_read_small_tree_lengths(LZH_NT, LZH_TBIT, LZH_PRE_TREE_SPECIAL);
  if (error) return;
  lzh_read_literal_lengths();
  if (error) return;
  lzh_read_small_tree_lengths(LZH_NP, LZH_PBIT, -1);
  if (error) return;
  make_entries(literal_table, 1 << LZH_LITERAL_TABLE_BITS, literal_lengths, LZH_NC, literal_entries);
  make_entries(small_table, 1 << LZH_SMALL_TABLE_BITS, small_lengths, LZH_NP, position_entries);
}

// --- decoding -----------------------------------------------------------------

void LzhDecoder::lzh_tables_start() {
  bits_init();
  block_remaining = 0;
}

void LzhDecoder::lzh_decode_start(uint32_t stored_size, uint32_t crc_start, LzhReadFn fn, void* context) {
  read = fn;
  read_context = context;
  stored_remaining = stored_size;
  this->stored_size = stored_size;
  bytes_fetched = 0;
  crc = crc_start;
  input_short = false;
  input_pos = input_len = 0;
  error = 0;
  lzh_tables_start();
  copy_remaining = 0;
  copy_from = 0;
}

namespace {

constexpr uint32_t kWindowMask = LZH_WINDOW_SIZE - 1;
// Bits one match can take: a literal/length code, a position code, its extra bits.
constexpr int kMatchBits = 2 * LZH_MAX_CODE_LENGTH + (LZH_NP - 2);

// The bit reader held in registers while a block's symbols
// are decoded (stores into the window could otherwise alias them).
struct SymbolReader {
  LzhDecoder& d;
  uint64_t bits;
  int count;
  int32_t pos;
  uint64_t fetched;

  explicit SymbolReader(LzhDecoder& dec)
      : d(dec), bits(dec.bit_buffer), count(dec.bit_count), pos(dec.input_pos), fetched(dec.bytes_fetched) {}
  void store() {
    d.bit_buffer = bits;
    d.bit_count = count;
    d.input_pos = pos;
    d.bytes_fetched = fetched;
  }
  void ensure(int n) {
    if (count >= n) return;
    if (refill_from_buffer(bits, count, pos, d.input_len, d.input, fetched)) return;
    store();
    d.bits_refill();
    bits = d.bit_buffer;
    count = d.bit_count;
    pos = d.input_pos;
    fetched = d.bytes_fetched;
  }
  void drop(int n) {
    bits <<= n;
    count -= n;
  }

  // A symbol of the literal/length or the position code, its bits dropped; -1 for damage.
  template <int kTableBits, int kSymbols>
  int32_t next_symbol(const uint32_t* entries, const uint8_t* lengths) {
    uint32_t e = entries[bits >> (64 - kTableBits)];
    if (!(e & kTreeEntry)) {
      drop(int(e >> 16));
      return int32_t(e & 0xFFFF);
    }
    int32_t c = walk_tree<kTableBits, kSymbols>(bits, e & 0xFFFF, d.left, d.right);
    if (c >= 0) drop(lengths[c]);
    return c;
  }
  // The next literal or match length (0-509), or -1 for damage.
  int32_t lzh_next_literal_or_length() {
    return next_symbol<LZH_LITERAL_TABLE_BITS, LZH_NC>(d.literal_entries, d.literal_lengths);
  }
  // The next match distance (0-4095), or -1 for damage.
  int32_t lzh_next_distance() {
    int32_t p = next_symbol<LZH_SMALL_TABLE_BITS, LZH_NP>(d.position_entries, d.small_lengths);
    if (p <= 1) return p;
    int extra = p - 1;
    uint32_t distance = (1u << extra) + uint32_t(bits >> (64 - extra));
    drop(extra);
    return int32_t(distance);
  }
};

// Copies a match byte by byte through the window, as the codes define it.
inline int32_t copy_bytes(uint8_t* buffer, int32_t r, uint32_t& from, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    buffer[r++] = buffer[from];
    from = (from + 1) & kWindowMask;
  }
  return r;
}

// Copies a match of `length` bytes from window index `from` to `r`; the caller
// has made sure it ends within the part. Nothing past the match is written:
// the window there still holds the previous part, which later matches may copy.
inline void copy_match(uint8_t* buffer, int32_t r, uint32_t from, uint32_t length) {
  uint32_t to = uint32_t(r);
  if (from + length <= uint32_t(LZH_WINDOW_SIZE)) {  // the source does not wrap round the window
    if (from + 1 == to) {                             // distance 0: the last byte repeated
      pc::fill_words(buffer + to, buffer[from], length);
      return;
    }
    if ((from < to && to - from >= 8) || from >= to + length) {
      pc::copy_words(buffer + to, buffer + from, length);
      return;
    }
  }
  copy_bytes(buffer, r, from, length);
}

}  // namespace

int32_t LzhDecoder::lzh_decode(int32_t count, uint8_t* buffer) {
  if (count <= 0) return 0;
  if (count > LZH_WINDOW_SIZE) count = LZH_WINDOW_SIZE;
  int32_t r = 0;
  if (copy_remaining > 0) {
    uint32_t n = std::min(copy_remaining, uint32_t(count));
    r = copy_bytes(buffer, r, copy_from, n);
    copy_remaining -= n;
  }
  while (r < count && error == 0) {
    if (block_remaining == 0) {
      lzh_read_block_header();
      if (error) break;
    }
    SymbolReader in(*this);
    uint32_t left_in_block = block_remaining;
    while (left_in_block > 0 && r < count) {
      in.ensure(kMatchBits);
      --left_in_block;
      int32_t c = in.lzh_next_literal_or_length();
      if (c < 0) {
        error = LZH_ERR_BAD_DATA;
        break;
      }
      if (c <= 255) {
        buffer[r++] = uint8_t(c);
        continue;
      }
      uint32_t length = uint32_t(c) - (256 - LZH_MIN_MATCH);
      int32_t distance = in.lzh_next_distance();
      if (distance < 0) {
        error = LZH_ERR_BAD_DATA;
        break;
      }
      uint32_t from = (uint32_t(r) - uint32_t(distance) - 1) & kWindowMask;
      if (uint32_t(count - r) >= length) {
        copy_match(buffer, r, from, length);
        r += int32_t(length);
      } else {  // the rest of the match goes on in the next part
        uint32_t n = uint32_t(count - r);
        r = copy_bytes(buffer, r, from, n);
        copy_remaining = length - n;
        copy_from = from;
      }
    }
    block_remaining = left_in_block;
    in.store();
  }
  // Zero bits past the end are only look-ahead; codes that need them are damage.
  if (error == 0 && bits_used() > uint64_t(stored_size) * 8) error = LZH_ERR_BAD_DATA;
  if (error) {
    copy_remaining = 0;
    std::memset(buffer + r, 0, size_t(count - r));
  }
  return count;
}

void LzhDecoder::lzh_drain_input() {
  // Buffered bytes were counted in the CRC when they were read; the rest still lies in the input.
  while (stored_remaining > 0) {
    int32_t want = stored_remaining < uint32_t(LZH_INPUT_BLOCK) ? int32_t(stored_remaining) : LZH_INPUT_BLOCK;
    int32_t got = read ? read(read_context, input, want) : 0;
    if (got < 0) got = 0;
    if (got > want) got = want;
    crc = crc32_update(uint32_t(got), input, crc);
    if (got < want) {
      input_short = true;
      stored_remaining = 0;
      break;
    }
    stored_remaining -= uint32_t(got);
  }
  input_pos = input_len = 0;
  bit_buffer = 0;
  bit_count = 0;
}

}  // namespace install
