#include "install/lzh_decoder.h"

#include <cstring>

#include "install/crc32.h"

namespace install {

// --- bit reader ---------------------------------------------------------------

uint32_t LzhDecoder::bits_next_byte() {
  ++bytes_fetched;
  if (stored_remaining == 0) return 0;  // past the entry: zero bytes, the next header stays unread
  if (input_pos == input_len) {
    int32_t want = stored_remaining < uint32_t(LZH_INPUT_BLOCK) ? int32_t(stored_remaining) : LZH_INPUT_BLOCK;
    int32_t got = read ? read(read_context, input, want) : 0;
    if (got < 0) got = 0;
    if (got > want) got = want;
    if (got < want) {
      input_short = true;
      stored_remaining = uint32_t(got);
      if (got == 0) return 0;
    }
    crc = crc32_update(uint32_t(got), input, crc);
    input_pos = 0;
    input_len = got;
  }
  --stored_remaining;
  return input[input_pos++];
}

void LzhDecoder::bits_fill(int n) {
  bit_buffer = n >= 32 ? 0 : bit_buffer << n;
  while (n > remaining_bits) {
    n -= remaining_bits;
    if (n < 32) bit_buffer |= current_byte << n;
    current_byte = bits_next_byte();
    remaining_bits = 8;
  }
  remaining_bits -= n;
  bit_buffer |= current_byte >> remaining_bits;
  current_byte &= (1u << remaining_bits) - 1;  // only the bits not yet moved stay
}

uint32_t LzhDecoder::bits_get(int n) {
  if (n == 0) return 0;
  uint32_t x = bit_buffer >> (32 - n);
  bits_fill(n);
  return x;
}

void LzhDecoder::bits_init() {
  bit_buffer = 0;
  current_byte = 0;
  remaining_bits = 0;
  bits_fill(32);
}

// --- tables -------------------------------------------------------------------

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
    uint32_t c = bit_buffer >> 29;
    if (c == 7) {
      uint32_t m = 1u << 28;
      while (bit_buffer & m) {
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
    uint32_t c = small_table[bit_buffer >> 24];
    uint32_t m = 1u << 23;
    while (c >= uint32_t(LZH_NT)) {
      if (m == 0 || c >= uint32_t(LZH_TREE_SIZE)) { error = LZH_ERR_BAD_DATA; return; }
      c = (bit_buffer & m) ? right[c] : left[c];
      m >>= 1;
    }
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
}

// --- symbols ------------------------------------------------------------------

uint32_t LzhDecoder::lzh_next_literal_or_length() {
  if (block_remaining == 0) {
    lzh_read_block_header();
    if (error) return 0;
  }
  --block_remaining;
  uint32_t c = literal_table[bit_buffer >> (32 - LZH_LITERAL_TABLE_BITS)];
  uint32_t m = 1u << (31 - LZH_LITERAL_TABLE_BITS);
  while (c >= uint32_t(LZH_NC)) {
    if (m == 0 || c >= uint32_t(LZH_TREE_SIZE)) { error = LZH_ERR_BAD_DATA; return 0; }
    c = (bit_buffer & m) ? right[c] : left[c];
    m >>= 1;
  }
  bits_fill(literal_lengths[c]);
  return c;
}

uint32_t LzhDecoder::lzh_next_distance() {
  uint32_t p = small_table[bit_buffer >> (32 - LZH_SMALL_TABLE_BITS)];
  uint32_t m = 1u << (31 - LZH_SMALL_TABLE_BITS);
  while (p >= uint32_t(LZH_NP)) {
    if (m == 0 || p >= uint32_t(LZH_TREE_SIZE)) { error = LZH_ERR_BAD_DATA; return 0; }
    p = (bit_buffer & m) ? right[p] : left[p];
    m >>= 1;
  }
  bits_fill(small_lengths[p]);
  if (p == 0) return 0;
  return (1u << (p - 1)) + bits_get(int(p) - 1);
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

int32_t LzhDecoder::lzh_decode(int32_t count, uint8_t* buffer) {
  if (count <= 0) return 0;
  if (count > LZH_WINDOW_SIZE) count = LZH_WINDOW_SIZE;
  constexpr uint32_t kMask = LZH_WINDOW_SIZE - 1;
  int32_t r = 0;
  while (copy_remaining > 0 && r < count) {
    buffer[r++] = buffer[copy_from];
    copy_from = (copy_from + 1) & kMask;
    --copy_remaining;
  }
  while (r < count && error == 0) {
    uint32_t c = lzh_next_literal_or_length();
    if (error) break;
    if (c <= 255) {
      buffer[r++] = uint8_t(c);
      continue;
    }
    copy_remaining = c - (256 - LZH_MIN_MATCH);
    uint32_t distance = lzh_next_distance();
    if (error) break;
    copy_from = (uint32_t(r) - distance - 1) & kMask;
    while (copy_remaining > 0 && r < count) {
      buffer[r++] = buffer[copy_from];
      copy_from = (copy_from + 1) & kMask;
      --copy_remaining;
    }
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
  // Buffered bytes were counted when they were read; the rest still lies in the input.
  stored_remaining -= uint32_t(input_len - input_pos);
  input_pos = input_len;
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
  remaining_bits = 0;
  current_byte = 0;
}

}  // namespace install
