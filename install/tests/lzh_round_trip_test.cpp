// Our encoder (tools/) against the decoder: every size and kind of data comes
// back unchanged, and the encoder produces every code shape the decoder takes.
#include <gtest/gtest.h>

#include "install/tests/lzh_test_util.h"
#include "install/tests/sample_data.h"
#include "tools/formats/lzh_encoder.h"

using install_test::DataKind;
using install_test::decode_memory;
using install_test::make_data;

// The sizes sit around the 4096-byte part that decode_memory asks for per call. 4095 fits in one
// part, 4096 fills it exactly, and 4097 spills one byte into a second call. With 0 the decode loop
// never runs, and only the final drain touches the input.
TEST(LzhRoundTrip, EverySizeAndKindComesBackUnchanged) {
  for (size_t size : {0u, 1u, 4095u, 4096u, 4097u, 100000u}) {
    for (DataKind kind : {DataKind::Text, DataKind::Random, DataKind::Runs, DataKind::Mixed}) {
      SCOPED_TRACE(std::to_string(size) + " bytes of " + install_test::kind_name(kind));
      auto data = make_data(kind, size);
      auto stored = tools::lzh_encode(data);
      auto r = decode_memory(stored, data.size());
      ASSERT_EQ(r.error, 0);
      EXPECT_EQ(r.out, data);
      // input_used equal to the stored size means the decoder, counting its final drain, read
      // every stored byte and none past them.
      EXPECT_EQ(r.input_used, stored.size());
      EXPECT_FALSE(r.input_short);
    }
  }
}

// A limit of 1 or 2 symbols per block makes thousands of block headers out of 30000 bytes. With
// use_matches false every block holds literals only. st.blocks above 1 shows the limit really
// split the stream.
TEST(LzhRoundTrip, SmallBlocksAndLiteralOnlyStreams) {
  auto data = make_data(DataKind::Mixed, 30000, 99);
  for (uint32_t block : {1u, 2u, 7u, 1000u}) {
    for (bool matches : {true, false}) {
      tools::LzhEncodeOptions o;
      o.max_block_symbols = block;
      o.use_matches = matches;
      tools::LzhEncodeStats st;
      auto stored = tools::lzh_encode(data, o, &st);
      auto r = decode_memory(stored, data.size());
      ASSERT_EQ(r.error, 0) << block << " " << matches;
      EXPECT_EQ(r.out, data);
      EXPECT_GT(st.blocks, 1);
    }
  }
}

// The literals the encoder names as tradable: each trade alone changes its
// one byte of the output, and the stream still decodes whole.
TEST(LzhRoundTrip, ATradedLiteralChangesItsOneByteAlone) {
  auto data = make_data(DataKind::Mixed, 30000, 5);
  tools::LzhEncodeOptions o;
  o.swap_spacing = 1000;
  o.max_block_symbols = 4000;
  tools::LzhEncodeStats st;
  auto stored = tools::lzh_encode(data, o, &st);
  // Swaps are at least swap_spacing output bytes apart. With 30000 bytes and a spacing of 1000, at
  // least 10 are expected, and the loop checks that spacing in order.
  ASSERT_GE(st.swaps.size(), 10u);
  uint64_t next = 0;
  for (const tools::LzhLiteralSwap& swap : st.swaps) {
    SCOPED_TRACE(swap.output_at);
    EXPECT_GE(swap.output_at, next);
    next = swap.output_at + o.swap_spacing;
    ASSERT_EQ(data.at(swap.output_at), swap.byte);
    EXPECT_NE(swap.other_byte, swap.byte);
    // Each trade is applied, decoded and taken back before the next one, so each decode differs
    // from the data in one byte only. The final decode after the loop shows that every take-back
    // restored the stream exactly.
    tools::lzh_trade_literal(stored, swap, true);
    auto r = decode_memory(stored, data.size());
    tools::lzh_trade_literal(stored, swap, false);
    ASSERT_EQ(r.error, 0);
    std::vector<uint8_t> expected = data;
    expected[swap.output_at] = swap.other_byte;
    EXPECT_EQ(r.out, expected);
  }
  EXPECT_EQ(decode_memory(stored, data.size()).out, data);
}

TEST(LzhRoundTrip, EncoderProducesEveryCodeShape) {
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    tools::LzhEncodeOptions options;
    bool (*check)(const tools::LzhEncodeStats&);
  };
  // 97 is odd, so b * 97 mod 256 runs through all 256 byte values once per round. The 40 rounds
  // give every byte the same count, the case that can produce one code length for all literals and
  // a single-symbol pre-tree.
  std::vector<uint8_t> all_bytes;
  for (int k = 0; k < 40; ++k)
    for (int b = 0; b < 256; ++b) all_bytes.push_back(uint8_t(b * 97 + k));
  // The 300 repeated bytes begin exactly 4096 bytes after their source. The decoder test shows
  // that distance value 4095 reaches the oldest window byte, so only the farthest distance codes
  // this repeat, and 300 is enough for a full 256-byte match.
  std::vector<uint8_t> far_repeat = make_data(DataKind::Random, 4096, 7);
  far_repeat.insert(far_repeat.end(), far_repeat.begin(), far_repeat.begin() + 300);
  // Fibonacci-like frequencies force codes that must be cut to 16 bits.
  std::vector<uint8_t> skewed;
  {
    // Counts 1, 1, 2, 3, 5, ... for 26 letters sum to 317810, under the 400000 cap. Weights this
    // skewed would give an unlimited Huffman code 25 levels deep, so the encoder has to cut
    // lengths to 16.
    uint64_t a = 1, b = 1;
    for (int sym = 0; sym < 26; ++sym) {
      for (uint64_t i = 0; i < a && skewed.size() < 400000; ++i) skewed.push_back(uint8_t('a' + sym));
      uint64_t c = a + b;
      a = b;
      b = c;
    }
    uint32_t s = 5;
    // A Fisher-Yates shuffle with the fixed seed 5, so every run of the test sees the same byte
    // order.
    for (size_t i = skewed.size() - 1; i > 0; --i) std::swap(skewed[i], skewed[install_test::next_random(s) % (i + 1)]);
  }
  tools::LzhEncodeOptions no_matches;
  no_matches.use_matches = false;
  tools::LzhEncodeOptions big_literal_blocks = no_matches;
  // 65535 is the most a block's 16-bit symbol count can hold. The 317810 skewed bytes still span
  // several blocks, each large enough for the skew to force 16-bit codes.
  big_literal_blocks.max_block_symbols = 65535;

  // Each case pairs its input and options with a test on the encoder's stats. The test proves the
  // code shape appeared, and the decode that follows proves the decoder accepts it.
  std::vector<Case> cases = {
      {"single literal/length symbol", std::vector<uint8_t>(5000, 'A'), no_matches,
       [](const tools::LzhEncodeStats& s) { return s.single_literal_trees > 0; }},
      {"single pre-tree symbol", all_bytes, no_matches,
       [](const tools::LzhEncodeStats& s) { return s.single_pre_trees > 0; }},
      {"single position symbol", std::vector<uint8_t>(5000, 'B'), {},
       [](const tools::LzhEncodeStats& s) { return s.single_position_trees > 0 && s.matches > 0; }},
      {"block without matches", make_data(DataKind::Random, 3000, 3), no_matches,
       [](const tools::LzhEncodeStats& s) { return s.matches == 0 && s.single_position_trees == s.blocks; }},
      {"longest match at the farthest distance", far_repeat, {},
       [](const tools::LzhEncodeStats& s) { return s.longest_match_used && s.farthest_match_used; }},
      {"codes of 16 bits", skewed, big_literal_blocks,
       [](const tools::LzhEncodeStats& s) { return s.longest_code == 16; }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    tools::LzhEncodeStats st;
    auto stored = tools::lzh_encode(c.data, c.options, &st);
    EXPECT_TRUE(c.check(st));
    auto r = decode_memory(stored, c.data.size());
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(r.out, c.data);
  }
}

TEST(LzhRoundTrip, HuffmanLengthsAreFullAndLimited) {
  // The first 40 of the 510 symbols get Fibonacci weights, capped at 2^30 so they fit uint32_t.
  // The others stay 0 and must receive length 0.
  std::vector<uint32_t> freq(510, 0);
  uint64_t a = 1, b = 1;
  for (int i = 0; i < 40; ++i) {
    freq[i] = uint32_t(a);
    uint64_t c = a + b;
    a = b;
    b = std::min<uint64_t>(c, 1u << 30);
  }
  auto lengths = tools::huffman_code_lengths(freq, 16);
  // The Kraft sum is scaled by 2^16: a length l adds 2^(16-l), and a complete code adds up to
  // exactly 65536. For example, lengths {1, 2, 2} give 32768 + 16384 + 16384.
  uint64_t kraft = 0;
  int longest = 0;
  for (auto l : lengths)
    if (l) {
      kraft += 1ull << (16 - l);
      longest = std::max(longest, int(l));
    }
  EXPECT_EQ(kraft, 65536u);
  // Forty Fibonacci weights need more than 16 levels unlimited, so a longest length of exactly 16
  // shows the limit was reached, not merely kept.
  EXPECT_EQ(longest, 16);
}
