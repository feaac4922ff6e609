// Encoder of the install sets' compressed method (method 2): LZ77 over a
// 4096-byte window with static Huffman codes per block. Host-side, for building
// sample install sets and test fixtures.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tools {

struct LzhEncodeOptions {
  bool use_matches = true;             // false: every byte a literal
  uint32_t max_block_symbols = 65535;  // 1..65535 literal/length symbols per block
  int max_chain = 128;                 // match candidates looked at per position
  uint32_t swap_spacing = 0;           // > 0: LzhEncodeStats::swaps, one in each this many output bytes at most
};

// A literal whose code can be traded for another literal's code of the same
// length in its block, no other bit of the stream changing; no match copies
// the byte it makes, so the trade changes that one byte of the output alone.
struct LzhLiteralSwap {
  uint64_t bit = 0;        // the code's first bit, counted from the stream's first (most significant first)
  uint8_t length = 0;      // of both codes, in bits
  uint16_t code = 0, other_code = 0;
  uint8_t byte = 0, other_byte = 0;
  uint64_t output_at = 0;  // the byte of the output it makes
};

// What the encoder produced, so tests can prove that each code shape occurs.
struct LzhEncodeStats {
  int blocks = 0;
  int single_literal_trees = 0;   // literal/length code sent as a count of 0 and one symbol
  int single_pre_trees = 0;       // pre-tree sent as a count of 0 (literal lengths then take no bits)
  int single_position_trees = 0;  // position code sent as a count of 0
  int longest_code = 0;           // longest literal/length code, in bits
  uint64_t literals = 0;
  uint64_t matches = 0;
  bool longest_match_used = false;   // a match of 256 bytes
  bool farthest_match_used = false;  // a match at distance 4095
  std::vector<LzhLiteralSwap> swaps;  // when asked for (LzhEncodeOptions::swap_spacing)
};

// Writes the literal's other code over its own in `stream` (traded), or its
// own back.
void lzh_trade_literal(std::vector<uint8_t>& stream, const LzhLiteralSwap& swap, bool traded);

std::vector<uint8_t> lzh_encode(const uint8_t* data, size_t size, const LzhEncodeOptions& options = {},
                                LzhEncodeStats* stats = nullptr);
inline std::vector<uint8_t> lzh_encode(const std::vector<uint8_t>& data, const LzhEncodeOptions& options = {},
                                       LzhEncodeStats* stats = nullptr) {
  return lzh_encode(data.data(), data.size(), options, stats);
}

// Canonical code lengths for the frequencies, none longer than max_bits, whose
// Kraft sum is exactly 1 when at least two symbols occur (unused symbols get 0).
std::vector<uint8_t> huffman_code_lengths(const std::vector<uint32_t>& freq, int max_bits);

// Most-significant-bit-first bit writer.
class BitWriter {
 public:
  void put(uint32_t value, int bits);
  void put_ones(int count);
  std::vector<uint8_t> finish();  // pads the last byte with zero bits
  size_t bit_count() const { return bytes_.size() * 8 + fill_; }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t acc_ = 0;
  int fill_ = 0;
};

}  // namespace tools
