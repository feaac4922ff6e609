// The compressed method checked against streams assembled bit by bit from the
// method's own field layout, independent of our encoder.
#include <gtest/gtest.h>

#include <string>

#include "install/lzh_decoder.h"
#include "install/tests/lzh_test_util.h"

using install_test::Bits;
using install_test::decode_memory;

namespace {

// A block whose literal/length code is the single symbol `c`.
Bits single_literal_block(uint32_t count, uint32_t c) {
  Bits b;
  b.put(count, 16);
  b.put(0, 5).put(0, 5);  // pre-tree: count 0, symbol 0 (never used)
  b.put(0, 9).put(c, 9);  // literal/length: count 0, symbol c
  b.put(0, 4).put(0, 4);  // position: count 0, symbol 0
  return b;
}

// Pre-tree lengths {sym 2: 2, sym 3: 2, sym 11: 1}: codes 11 -> "0", 2 -> "10", 3 -> "11".
void put_pre_tree_2_3_11(Bits& b) {
  b.put(12, 5);
  b.small_length(0).small_length(0).small_length(2);
  b.put(0, 2);  // after the third length: no zero run
  b.small_length(2);
  for (int i = 4; i <= 10; ++i) b.small_length(0);
  b.small_length(1);
}

// Literal/length lengths: bytes 0-255 nine bits, symbol 509 (a 256-byte match)
// one bit; so a literal is "1" + its byte and the match is "0".
void put_literals_9_and_longest_match(Bits& b) {
  b.put(510, 9);
  for (int i = 0; i < 256; ++i) b.put(0, 1);  // pre-tree symbol 11: length 9
  b.put(2, 2).put(253 - 20, 9);               // pre-tree symbol 2: 253 zero lengths
  b.put(3, 2);                                // pre-tree symbol 3: length 1
}

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + (i >> 8) * 13 + 3);
  return v;
}

// `literals` bytes of pattern(), then one 256-byte match coded with the single
// position symbol `p` and its extra bits.
std::vector<uint8_t> literals_then_match(size_t literals, uint32_t p, uint32_t extra) {
  Bits b;
  b.put(uint32_t(literals + 1), 16);
  put_pre_tree_2_3_11(b);
  put_literals_9_and_longest_match(b);
  b.put(0, 4).put(p, 4);
  auto data = pattern(literals);
  for (uint8_t x : data) b.put(1, 1).put(x, 8);
  b.put(0, 1);
  if (p > 1) b.put(extra, int(p) - 1);
  return b.bytes;
}

}  // namespace

TEST(LzhDecoder, LiteralCountZeroMakesTheBlockOneRepeatedByte) {
  auto stream = single_literal_block(5000, 65).bytes;
  auto r = decode_memory(stream, 5000);
  ASSERT_EQ(r.error, 0);
  EXPECT_EQ(std::string(r.out.begin(), r.out.end()), std::string(5000, 'A'));
  EXPECT_EQ(r.input_used, stream.size());
}

TEST(LzhDecoder, PreTreeCountZeroGivesEveryLiteralLengthWithoutBits) {
  // Pre-tree count 0 with symbol 10: all 256 literal lengths are 8, so byte i has code i.
  const std::string text = "Hello, install world";
  Bits b;
  b.put(uint32_t(text.size()), 16);
  b.put(0, 5).put(10, 5);
  b.put(256, 9);  // no bits follow for the 256 lengths
  b.put(0, 4).put(0, 4);
  for (char ch : text) b.put(uint8_t(ch), 8);
  auto r = decode_memory(b.bytes, text.size());
  ASSERT_EQ(r.error, 0);
  EXPECT_EQ(std::string(r.out.begin(), r.out.end()), text);
}

TEST(LzhDecoder, CodesRunningPastTheStoredBytesAreRefused) {
  // Each byte is an 8-bit code; asking for more bytes than were coded would
  // decode the zero bits that only pad the look-ahead.
  const std::string text = "short";
  Bits b;
  b.put(100, 16).put(0, 5).put(10, 5).put(256, 9).put(0, 4).put(0, 4);
  for (char ch : text) b.put(uint8_t(ch), 8);
  EXPECT_EQ(decode_memory(b.bytes, text.size()).error, 0);
  EXPECT_EQ(decode_memory(b.bytes, text.size() + 1).error, install::LZH_ERR_BAD_DATA);
}

TEST(LzhDecoder, LongestMatchAtFarthestDistanceCopiesTheOldestWindowByte) {
  // Position count 0, symbol 12: every distance is 2048 + 11 extra bits; 2047 gives 4095.
  auto stream = literals_then_match(4096, 12, 2047);
  auto r = decode_memory(stream, 4096 + 256);
  ASSERT_EQ(r.error, 0);
  auto data = pattern(4096);
  std::vector<uint8_t> want = data;
  want.insert(want.end(), data.begin(), data.begin() + 256);
  EXPECT_EQ(r.out, want);
}

TEST(LzhDecoder, MatchAtDistanceZeroRepeatsTheLastByteAcrossAPartBoundary) {
  // 4090 literals, then 256 copies of the last one: 6 in the first part, 250 in the next call.
  auto stream = literals_then_match(4090, 0, 0);
  auto r = decode_memory(stream, 4090 + 256);
  ASSERT_EQ(r.error, 0);
  auto want = pattern(4090);
  want.insert(want.end(), 256, want.back());
  EXPECT_EQ(r.out, want);
}

TEST(LzhDecoder, SeveralBlocksFollowEachOther) {
  Bits b = single_literal_block(3, 'x');
  b.put(2, 16).put(0, 5).put(0, 5).put(0, 9).put('y', 9).put(0, 4).put(0, 4);
  auto r = decode_memory(b.bytes, 5);
  ASSERT_EQ(r.error, 0);
  EXPECT_EQ(std::string(r.out.begin(), r.out.end()), "xxxyy");
}

TEST(LzhDecoder, InputPastTheStoredSizeReadsAsZeroBits) {
  // Only 7 bytes stored: the decoder's look-ahead must not take more.
  std::vector<uint8_t> stream = single_literal_block(100, 'z').bytes;
  stream.push_back(0x55);  // a following header's byte, outside the entry
  std::vector<uint8_t> entry(stream.begin(), stream.end() - 1);
  auto r = decode_memory(entry, 100);
  ASSERT_EQ(r.error, 0);
  EXPECT_EQ(r.input_used, entry.size());
  EXPECT_EQ(r.crc, install::crc32_of(entry.data(), entry.size()));
}

TEST(LzhDecoder, TrailingStoredBytesAreCountedInTheCrc) {
  auto stream = single_literal_block(10, 'q').bytes;
  stream.resize(stream.size() + 40, 0xEE);  // more padding than the look-ahead takes
  auto r = decode_memory(stream, 10);
  ASSERT_EQ(r.error, 0);
  EXPECT_EQ(r.input_used, stream.size());
  EXPECT_EQ(r.crc, install::crc32_of(stream.data(), stream.size()));
}

TEST(LzhDecoder, ShortInputIsReported) {
  auto stream = literals_then_match(300, 0, 0);
  auto r = decode_memory(stream, 300 + 256, 100);
  EXPECT_TRUE(r.input_short);
}

// Damaged code tables: each must be refused with the decoder's error, never
// read or write outside its arrays.
struct BadStream {
  const char* what;
  Bits bits;
};

std::vector<BadStream> bad_streams() {
  std::vector<BadStream> v;
  auto head = [](uint32_t count) { return Bits().put(count, 16); };
  v.push_back({"block symbol count 0", single_literal_block(0, 'A')});
  v.push_back({"pre-tree single symbol outside the alphabet", head(5).put(0, 5).put(19, 5)});
  v.push_back({"pre-tree count above 19", head(5).put(20, 5)});
  {
    Bits b = head(5);
    b.put(1, 5).small_length(1);  // one code of length 1: half the code space unused
    v.push_back({"incomplete pre-tree", b});
  }
  {
    Bits b = head(5);
    b.put(4, 5).small_length(1).small_length(1).small_length(1).put(0, 2).small_length(1);
    v.push_back({"over-full pre-tree whose sum wraps in 16 bits", b});
  }
  {
    Bits b = head(5);
    b.put(2, 5).small_length(7).ones(10).put(0, 1);  // length 17
    v.push_back({"small-tree length above 16", b});
  }
  v.push_back({"literal single symbol outside the alphabet", head(5).put(0, 5).put(0, 5).put(0, 9).put(510, 9)});
  {
    Bits b = head(5);
    b.put(0, 5).put(10, 5).put(511, 9);
    v.push_back({"literal count above 510", b});
  }
  {
    Bits b = head(5);
    put_pre_tree_2_3_11(b);
    b.put(510, 9);
    for (int i = 0; i < 256; ++i) b.put(0, 1);
    b.put(2, 2).put(511, 9);  // 531 zero lengths from 256: past 510
    v.push_back({"literal zero run past the alphabet", b});
  }
  {
    Bits b = head(5);
    b.put(0, 5).put(11, 5).put(300, 9);  // 300 lengths of 9: not a full code
    v.push_back({"incomplete literal code", b});
  }
  {
    Bits b = head(5);
    b.put(0, 5).put(0, 5).put(0, 9).put('a', 9).put(0, 4).put(13, 4);
    v.push_back({"position single symbol outside the alphabet", b});
  }
  {
    Bits b = head(5);
    b.put(0, 5).put(0, 5).put(0, 9).put('a', 9).put(14, 4);
    v.push_back({"position count above 13", b});
  }
  {
    Bits b = head(5);
    b.put(0, 5).put(0, 5).put(0, 9).put('a', 9).put(2, 4).small_length(1).small_length(2);
    v.push_back({"incomplete position code", b});
  }
  return v;
}

TEST(LzhDecoder, DamagedCodeTablesAreRefused) {
  for (auto& c : bad_streams()) {
    SCOPED_TRACE(c.what);
    auto bytes = c.bits.bytes;
    bytes.resize(bytes.size() + 64, 0);
    auto r = decode_memory(bytes, 4096 + 100);
    EXPECT_EQ(r.error, install::LZH_ERR_BAD_DATA);
    EXPECT_EQ(r.out.size(), 4096u);  // the reader stops after the failing part
  }
}

TEST(LzhDecoder, TableBuilderAcceptsExactlyFullCodes) {
  struct Case {
    std::vector<uint8_t> lengths;
    bool ok;
  };
  std::vector<Case> cases = {
      {{1, 1}, true},
      {{1, 2, 2}, true},
      {{2, 2, 2, 2}, true},
      {{1, 2}, false},
      {{1, 1, 1}, false},
      {{1, 1, 1, 1}, false},  // twice full: wraps to 0 in 16 bits
      {{0, 0, 0}, false},
      {{16, 16}, false},
      {{17, 1, 1}, false},
  };
  // A 16-bit-deep full code: lengths 1, 2, ..., 15, 16, 16.
  std::vector<uint8_t> deep;
  for (int l = 1; l <= 16; ++l) deep.push_back(uint8_t(l));
  deep.push_back(16);
  cases.push_back({deep, true});
  for (auto& c : cases) {
    std::vector<uint16_t> table(256), left(install::LZH_TREE_SIZE), right(install::LZH_TREE_SIZE);
    int32_t rc = install::lzh_build_lookup_table(int(c.lengths.size()), c.lengths.data(), 8, table.data(),
                                                 left.data(), right.data());
    EXPECT_EQ(rc == 0, c.ok) << "case with " << c.lengths.size() << " lengths, first " << int(c.lengths[0]);
  }
}

TEST(Crc32, CheckValueOfTheStandardString) {
  EXPECT_EQ(install::crc32_of("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(install::crc32_of("", 0), 0u);
}
