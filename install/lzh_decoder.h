// The compressed method (method 2) of install-set entries: LZ77 over a
// 4096-byte window, with literals, match lengths and match positions in static
// Huffman codes sent block by block ahead of the symbols they code.
#pragma once
#include <cstdint>

namespace install {

constexpr int LZH_WINDOW_SIZE = 4096;
constexpr int LZH_NC = 510;           // literal/length alphabet: 0-255 bytes, 256-509 lengths 3-256
constexpr int LZH_NP = 13;            // position alphabet
constexpr int LZH_NT = 19;            // pre-tree alphabet
constexpr int LZH_CBIT = 9;           // count field widths
constexpr int LZH_TBIT = 5;
constexpr int LZH_PBIT = 4;
constexpr int LZH_PRE_TREE_SPECIAL = 3;
constexpr int LZH_MIN_MATCH = 3;
constexpr int LZH_MAX_MATCH = 256;
constexpr int LZH_LITERAL_TABLE_BITS = 12;
constexpr int LZH_SMALL_TABLE_BITS = 8;
constexpr int LZH_MAX_CODE_LENGTH = 16;
constexpr int LZH_TREE_SIZE = 2 * LZH_NC - 1;  // left/right links, shared by the three codes
constexpr int LZH_INPUT_BLOCK = 4096;

// The decoder's own failure: a code table that is incomplete or over-full, a
// length count or zero run past its alphabet, a symbol outside it, an empty
// block, or codes that run on past the entry's stored bytes.
constexpr int32_t LZH_ERR_BAD_DATA = -32;

// Where stored bytes come from: fills `buffer` with up to `max` bytes and
// returns how many it gave (fewer means the input ended early).
using LzhReadFn = int32_t (*)(void* context, uint8_t* buffer, int32_t max);

// One decoder; the archive reader keeps a single one, tests and tools make their own.
struct LzhDecoder {
  // Bit reader: the look-ahead of the stream, most significant bit first. The
  // top bit_count bits are valid (at least 32 after every fill); the bits below
  // them are either zero or the stream's own next bits, read ahead.
  uint64_t bit_buffer = 0;
  int bit_count = 0;
  uint32_t stored_remaining = 0;    // stored bytes not yet asked of the input
  uint32_t crc = 0;                 // CRC accumulator over the stored bytes as read
  bool input_short = false;         // the input gave fewer bytes than the stored size
  uint32_t stored_size = 0;
  uint64_t bytes_fetched = 0;       // bytes taken into bit_buffer: stored bytes and the zero bytes after them
  LzhReadFn read = nullptr;
  void* read_context = nullptr;
  uint8_t input[LZH_INPUT_BLOCK];
  int32_t input_pos = 0;
  int32_t input_len = 0;

  // Code tables.
  uint8_t literal_lengths[LZH_NC];
  uint16_t literal_table[1 << LZH_LITERAL_TABLE_BITS];
  uint8_t small_lengths[LZH_NT];    // pre-tree, then position lengths
  uint16_t small_table[1 << LZH_SMALL_TABLE_BITS];
  uint16_t left[LZH_TREE_SIZE];
  uint16_t right[LZH_TREE_SIZE];
  // The block's literal/length and position tables with each symbol's code
  // length beside it (symbol | length << 16), for one lookup a symbol.
  uint32_t literal_entries[1 << LZH_LITERAL_TABLE_BITS];
  uint32_t position_entries[1 << LZH_SMALL_TABLE_BITS];

  uint32_t block_remaining = 0;     // symbols left in the current block, 0 = read a header
  uint32_t copy_remaining = 0;      // pending match, kept between calls
  uint32_t copy_from = 0;
  int32_t error = 0;                // 0, or LZH_ERR_BAD_DATA once the stream is found damaged

  // Bit reader operations: bits_fill drops n (at most 32) bits and tops the
  // look-ahead up; bits_refill tops it up to at least 56 bits.
  void bits_init();
  void bits_fill(int n);
  uint32_t bits_get(int n);
  uint32_t bits_next_byte();
  void bits_refill();
  uint32_t bits_peek32() const { return uint32_t(bit_buffer >> 32); }

  // Starts an entry: `stored_size` bytes will come from `read`; `crc_start` is
  // the accumulator to continue.
  void lzh_tables_start();
  void lzh_decode_start(uint32_t stored_size, uint32_t crc_start, LzhReadFn fn, void* context);
  // Decodes exactly `count` (1..4096) bytes into `buffer`, the 4096-byte window
  // that every call of one entry must share. Returns count; after a failure
  // `error` is set and the rest of the part is zero.
  int32_t lzh_decode(int32_t count, uint8_t* buffer);
  // Takes the stored bytes the codes did not need, so that the CRC covers all
  // of them and the input stands at the end of the entry's data.
  void lzh_drain_input();

  // Bits the codes have used so far.
  uint64_t bits_used() const { return bytes_fetched * 8 - uint64_t(bit_count); }

  void lzh_read_block_header();
  void lzh_read_small_tree_lengths(int symbols, int count_bits, int special);
  void lzh_read_literal_lengths();
};

// Canonical Huffman lookup table for `symbols` code lengths; 0 on success,
// LZH_ERR_BAD_DATA when the lengths do not exactly fill the code space.
// `left`/`right` hold LZH_TREE_SIZE links each.
int32_t lzh_build_lookup_table(int symbols, const uint8_t* lengths, int table_bits, uint16_t* table,
                               uint16_t* left, uint16_t* right);

}  // namespace install
