/*
 * Tests the RNC block unpacker and the file layer that loads plain or packed files. The first
 * group feeds rnc_unpack hand-built bit streams from StreamWriter, then round-trips data from
 * rnc_pack under many option sets, into a separate buffer and in place. The second group writes
 * host files through the DosTest fixture and loads them with load_packed_file. Results checked:
 * the unpacked byte count, 0 for data that is not a packed block, -1 for a damaged stream and -2
 * when the output does not fit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "flight/core/file_layer.h"
#include "flight/core/tests/dos_fixture.h"
#include "tools/formats/rnc_pack.h"

namespace flight {

namespace main_test {
namespace {

// A packed block written bit by bit as the format lays it out: 16-bit words
// filled from their lowest bit, literal bytes lying where the next word
// would begin.
class StreamWriter {
 public:
  StreamWriter() { bits(0, 2); }  // the two bits every stream begins with
  void bits(uint32_t v, int n) {
    for (int i = 0; i < n; ++i) {
      // used_ starts at 16, so the first bit reserves a word. A word is reserved only when its
      // first bit is written, so literal bytes appended earlier come before it.
      if (used_ == 16) {
        slot_ = out_.size();
        out_.push_back(0);
        out_.push_back(0);
        used_ = 0;
      }
      // Bit i of v lands in bit used_&7 of the word's low or high byte. For example, bits(1, 2)
      // with used_ at 5 sets bit 5 of the low byte and leaves bit 6 clear.
      if ((v >> i) & 1) out_[slot_ + (used_ >> 3)] |= uint8_t(1 << (used_ & 7));
      ++used_;
    }
  }
  void literal(const std::string& s) { out_.insert(out_.end(), s.begin(), s.end()); }
  // A 5-bit symbol count, then a 4-bit code length per symbol; an empty list stores only the count
  // 0.
  void table(std::initializer_list<int> lengths) {
    bits(uint32_t(lengths.size()), 5);
    for (int l : lengths) bits(uint32_t(l), 4);
  }
  // The header is 18 bytes: magic plus type 1, unpacked length, packed length (both big-endian),
  // four checksum bytes, then overlap at offset 16 and chunk count at 17. The tests read offset 16
  // from packer output.
  std::vector<uint8_t> block(uint32_t unpacked, uint8_t chunks, uint8_t overlap = 0) {
    std::vector<uint8_t> b = {'R', 'N', 'C', 1};
    auto be = [&](uint32_t v) {
      for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
    };
    be(unpacked);
    // The packed length counts the stream plus the two zero bytes appended below.
    be(uint32_t(out_.size() + 2));
    b.insert(b.end(), {0xAB, 0xCD, 0xEF, 0x01, overlap, chunks});
    b.insert(b.end(), out_.begin(), out_.end());
    b.push_back(0);
    b.push_back(0);
    return b;
  }

 private:
  std::vector<uint8_t> out_;
  size_t slot_ = 0;
  int used_ = 16;
};

// One chunk: "X", then a match of distance code 0 and length code 5 (symbol
// 3 with extra bits 01), then an empty literal run.
void write_x_chunk(StreamWriter& w) {
  // The run and length comments below show that, with two symbols of length 1, symbol 0 reads as
  // bit 0 and symbol 1 as bit 1.
  w.table({1, 1});        // literal runs: symbols 0 and 1
  w.table({1});           // distances: symbol 0
  w.table({0, 0, 0, 1});  // lengths: symbol 3
  // The first item is a literal run followed by a match; the second is only its run, so no match
  // follows the chunk's last item.
  w.bits(2, 16);          // two items
  w.bits(1, 1);           // run 1
  w.literal("X");
  w.bits(0, 1);  // distance code 0
  // The test expects "XXXXXXXX", one literal plus seven copies. So length code 5 copies 7 bytes,
  // and distance code 0 copies from one byte back.
  w.bits(0, 1);  // length symbol 3: 4 + the next 2 bits
  w.bits(1, 2);
  w.bits(0, 1);  // run 0
}

int32_t unpack_to(const std::vector<uint8_t>& block, std::vector<uint8_t>* out, uint32_t size) {
  // Filling with 0xEE makes bytes the unpacker never wrote visible.
  out->assign(size, 0xEE);
  return rnc_unpack(block.data(), uint32_t(block.size()), out->data(), size);
}

TEST(RncUnpack, DistanceCodeZeroRepeatsTheLastByte) {
  StreamWriter w;
  write_x_chunk(w);
  std::vector<uint8_t> out;
  ASSERT_EQ(unpack_to(w.block(8, 1), &out, 8), 8);
  EXPECT_EQ(std::string(out.begin(), out.end()), "XXXXXXXX");
}

TEST(RncUnpack, ChunkWithTableCountZeroReusesThePreviousTables) {
  StreamWriter w;
  write_x_chunk(w);
  // Count 0 in each table makes this second chunk reuse the first chunk's three tables, so a 1 bit
  // still means run 1.
  w.table({});  // three stored counts of 0
  w.table({});
  w.table({});
  w.bits(1, 16);
  w.bits(1, 1);
  w.literal("Y");
  std::vector<uint8_t> out;
  ASSERT_EQ(unpack_to(w.block(9, 2), &out, 9), 9);
  EXPECT_EQ(std::string(out.begin(), out.end()), "XXXXXXXXY");
}

TEST(RncUnpack, FirstChunkWithoutTablesIsDamagedEvenAfterAnotherFile) {
  {
    StreamWriter w;
    write_x_chunk(w);
    std::vector<uint8_t> out;
    // The earlier call leaves tables behind; the second block must still fail, so no table state
    // carries from one rnc_unpack call to the next.
    ASSERT_EQ(unpack_to(w.block(8, 1), &out, 8), 8);  // leaves tables behind
  }
  StreamWriter w;
  w.table({});
  w.table({});
  w.table({});
  w.bits(1, 16);
  w.bits(1, 1);
  w.literal("Y");
  std::vector<uint8_t> out;
  // No earlier chunk in this block supplies tables, so the stream is damaged: -1.
  EXPECT_EQ(unpack_to(w.block(1, 1), &out, 1), -1);
}

TEST(RncUnpack, NotAPackedBlock) {
  std::vector<uint8_t> out(64);
  std::vector<uint8_t> plain = {'R', 'N', 'C', 2, 0, 0, 0, 8};
  // A type byte other than 1, or another magic, means not packed: 0, not an error.
  EXPECT_EQ(rnc_unpack(plain.data(), uint32_t(plain.size()), out.data(), 64), 0);
  plain = {'P', 'K', 3, 4};
  EXPECT_EQ(rnc_unpack(plain.data(), uint32_t(plain.size()), out.data(), 64), 0);
}

struct PackCase {
  const char* name;
  DataKind kind;
  size_t size;
  RncPackOptions options;
};

// A captureless lambda converts to this function pointer; it edits a default-constructed options
// value.
RncPackOptions with(void (*f)(RncPackOptions&)) {
  RncPackOptions o;
  f(o);
  return o;
}

const PackCase kPackCases[] = {
    {"one byte", DataKind::Random, 1, {}},
    {"two bytes", DataKind::Runs, 2, {}},
    {"short text", DataKind::Text, 300, {}},
    {"runs", DataKind::Runs, 70000, {}},
    {"random", DataKind::Random, 40000, {}},
    {"mixed 300k", DataKind::Mixed, 300000, {}},
    {"text 300k", DataKind::Text, 300000, {}},
    {"random 300k literals only", DataKind::Random, 300000, with([](RncPackOptions& o) { o.literals_only = true; })},
    {"short literal runs", DataKind::Text, 5000, with([](RncPackOptions& o) { o.max_literal_run = 37; })},
    {"many chunks", DataKind::Mixed, 20000, with([](RncPackOptions& o) { o.chunk_items = 8; })},
    {"tables stored again", DataKind::Mixed, 20000, with([](RncPackOptions& o) {
       o.chunk_items = 16;
       o.reuse_tables = false;
     })},
    {"two-byte matches", DataKind::Text, 30000, with([](RncPackOptions& o) { o.min_match = 2; })},
    {"long matches", DataKind::Runs, 100000, with([](RncPackOptions& o) { o.max_match = 32769; })},
    {"near distances", DataKind::Mixed, 50000, with([](RncPackOptions& o) { o.max_distance = 64; })},
};

TEST(RncUnpack, OurPackerRoundTripsIntoASeparateBufferAndInPlace) {
  uint32_t seed = 1;
  for (const PackCase& c : kPackCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> data = make_data(c.kind, c.size, seed++);
    std::vector<uint8_t> block = rnc_pack(data, c.options);
    ASSERT_FALSE(block.empty());
    std::vector<uint8_t> out;
    ASSERT_EQ(unpack_to(block, &out, uint32_t(data.size())), int32_t(data.size()));
    EXPECT_TRUE(out == data);

    // Offset 16 is the overlap. In place, the block sits at the buffer's start, and the buffer
    // needs the unpacked length plus overlap, or the block size if larger.
    uint32_t overlap = block[16];
    std::vector<uint8_t> in_place(std::max(block.size(), data.size() + overlap), 0xEE);
    std::memcpy(in_place.data(), block.data(), block.size());
    ASSERT_EQ(rnc_unpack(in_place.data(), uint32_t(block.size()), in_place.data(), uint32_t(in_place.size())),
              int32_t(data.size()));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), in_place.begin()));
  }
}

// The literal bytes the packer names as copied by no match: each changed in
// the block changes its one byte of the unpacked data and no other.
TEST(RncUnpack, ALoneLiteralChangedChangesItsOneByteAlone) {
  uint32_t seed = 11;
  for (const PackCase& c : kPackCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> data = make_data(c.kind, c.size, seed++);
    std::vector<RncLoneLiteral> lone;
    std::vector<uint8_t> block = rnc_pack(data, c.options, &lone);
    ASSERT_FALSE(block.empty());
    if (lone.empty()) continue;  // runs that matches copy whole
    // The step samples at most eight entries. For example, 100 entries give step 15 and indices 0,
    // 15, ... 90.
    for (size_t i = 0; i < lone.size(); i += lone.size() / 7 + 1) {
      const RncLoneLiteral& at = lone[i];
      // A lone literal is stored verbatim in the block.
      ASSERT_EQ(block.at(at.packed_at), data.at(at.unpacked_at)) << i;
      block[at.packed_at] ^= 0x5A;
      std::vector<uint8_t> out, expected = data;
      expected[at.unpacked_at] ^= 0x5A;
      ASSERT_EQ(unpack_to(block, &out, uint32_t(data.size())), int32_t(data.size()));
      EXPECT_TRUE(out == expected) << i;
      // Restores the byte so each sample changes only one literal.
      block[at.packed_at] ^= 0x5A;
    }
  }
}

TEST(RncUnpack, ZeroOverlapUnpacksInPlaceInExactlyTheUnpackedLength) {
  std::vector<uint8_t> data = make_data(DataKind::Runs, 50000, 7);
  std::vector<uint8_t> block = rnc_pack(data);
  // This data packs with overlap 0, so a buffer of exactly the unpacked length holds block and
  // result.
  ASSERT_EQ(block[16], 0);
  ASSERT_LT(block.size(), data.size());
  std::vector<uint8_t> buffer(data.size());
  std::memcpy(buffer.data(), block.data(), block.size());
  ASSERT_EQ(rnc_unpack(buffer.data(), uint32_t(block.size()), buffer.data(), uint32_t(buffer.size())),
            int32_t(data.size()));
  EXPECT_TRUE(buffer == data);
}

TEST(RncUnpack, ChecksumFieldsAreCarriedNotTested) {
  std::vector<uint8_t> data = make_data(DataKind::Text, 5000, 3);
  RncPackOptions a, b;
  a.unpacked_checksum = 0x0000, a.packed_checksum = 0xFFFF;
  b.unpacked_checksum = 0xDEAD, b.packed_checksum = 0xBEEF;
  for (const RncPackOptions& o : {a, b}) {
    std::vector<uint8_t> out;
    ASSERT_EQ(unpack_to(rnc_pack(data, o), &out, 5000), 5000);
    EXPECT_TRUE(out == data);
  }
}

TEST(RncUnpack, RefusesWhatDoesNotFit) {
  std::vector<uint8_t> data = make_data(DataKind::Mixed, 4000, 9);
  std::vector<uint8_t> block = rnc_pack(data);
  std::vector<uint8_t> out;
  EXPECT_EQ(unpack_to(block, &out, 3999), -2);
  // A too-small buffer is refused before any byte is written.
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xEE; }));
  // In place, the overlap bytes must fit as well.
  if (block[16] > 0) {
    // One byte short of unpacked length plus overlap.
    std::vector<uint8_t> buffer(4000 + block[16] - 1);
    std::memcpy(buffer.data(), block.data(), std::min(block.size(), buffer.size()));
    if (block.size() <= buffer.size()) {
      EXPECT_EQ(rnc_unpack(buffer.data(), uint32_t(block.size()), buffer.data(), uint32_t(buffer.size())), -2);
    }
  }
}

TEST(RncUnpack, DamagedStreamsFailCleanly) {
  std::vector<uint8_t> data = make_data(DataKind::Mixed, 600, 11);
  std::vector<uint8_t> block = rnc_pack(data);
  std::vector<uint8_t> out;
  // Cut short: the header's packed length no longer fits.
  for (size_t n = 0; n < block.size(); ++n) {
    // Under 4 bytes the magic is not there, so the result is 0. From 4 bytes on, the header's
    // packed length no longer fits, so it is negative.
    int32_t r = rnc_unpack(block.data(), uint32_t(n), nullptr, 0);
    if (n < 4) {
      EXPECT_EQ(r, 0);
    } else {
      EXPECT_LT(r, 0);
    }
  }
  // The packed length cut down with the data: damaged, or (when only bits
  // that are never used went) the same data; never different data.
  int failures = 0;
  // Cuts run from 1 to block.size() - 19 bytes, always leaving the header and at least one stream
  // byte.
  for (uint32_t cut = 1; cut + 18 < block.size(); ++cut) {
    std::vector<uint8_t> b(block.begin(), block.end() - cut);
    uint32_t packed = uint32_t(b.size() - 18);
    // Rewrites the big-endian packed length at offsets 8 to 11 so the header matches the shorter
    // block.
    for (int i = 0; i < 4; ++i) b[8 + i] = uint8_t(packed >> (24 - 8 * i));
    int32_t r = unpack_to(b, &out, 600);
    if (r == 600) {
      EXPECT_TRUE(out == data) << cut;
    } else {
      EXPECT_EQ(r, -1) << cut;
      ++failures;
    }
  }
  // Out of block.size() - 19 cuts, at most six may still unpack.
  EXPECT_GT(failures, int(block.size()) - 18 - 8);
  // Every single byte changed: a result of the right length, or a clean failure.
  for (size_t at = 18; at < block.size(); ++at) {
    std::vector<uint8_t> b = block;
    b[at] ^= 0x5A;
    int32_t r = unpack_to(b, &out, 600);
    EXPECT_TRUE(r == 600 || r == -1) << at;
  }
}

// --- whole files on the PC ----------------------------------------------------------

class PackedFileTest : public DosTest {};

TEST_F(PackedFileTest, PlainAndPackedCopiesLoadTheSameBytes) {
  uint32_t seed = 100;
  for (DataKind kind : {DataKind::Runs, DataKind::Random, DataKind::Text, DataKind::Mixed}) {
    std::vector<uint8_t> data = make_data(kind, 30000 + seed * 3, seed);
    ++seed;
    std::vector<uint8_t> block = rnc_pack(data);
    ASSERT_FALSE(block.empty());
    write_host("plain.dat", data);
    write_host("packed.dat", block);
    // The packed file's buffer has room for in-place unpacking.
    std::vector<uint8_t> a(data.size()), b(std::max<size_t>(block.size(), data.size() + block[16]));
    EXPECT_EQ(file_unpacked_length("plain.dat"), int32_t(data.size()));
    // Upper case finds the file written in lower case.
    EXPECT_EQ(file_unpacked_length("PACKED.DAT"), int32_t(data.size()));
    // For a packed file, the load size is max(block size, unpacked length + overlap), which is
    // b.size().
    EXPECT_EQ(file_load_size("packed.dat"), int32_t(b.size()));
    EXPECT_EQ(load_packed_file("plain.dat", a.data(), uint32_t(a.size())), int32_t(data.size()));
    EXPECT_EQ(load_packed_file("packed.dat", b.data(), uint32_t(b.size())), int32_t(data.size()));
    EXPECT_TRUE(a == data);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), b.begin()));
  }
}

TEST_F(PackedFileTest, FilesThatDoNotFitTheirBufferAreRefusedUntouched) {
  std::vector<uint8_t> data = make_data(DataKind::Text, 2000, 5);
  write_host("data/big.dat", data);
  write_host("data/big.rnc", rnc_pack(data));
  std::vector<uint8_t> buffer(1999, 0x77);
  // The plain file is one byte too long: -3. The packed one does not fit: -2. Both print the
  // messages checked below and leave the buffer unchanged.
  EXPECT_EQ(load_packed_file("data/big.dat", buffer.data(), 1999), -3);
  EXPECT_EQ(load_packed_file("data/big.rnc", buffer.data(), 1999), -2);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0x77; }));
  EXPECT_EQ(console(), "ERROR: File data/big.dat.\nERROR decompressing data/big.rnc\n");
  // A file that does not exist gives -1.
  EXPECT_EQ(load_packed_file("data/none.dat", buffer.data(), 1999), -1);
}

TEST_F(PackedFileTest, DamagedPackedFileGivesTheMessageAndMinusTwo) {
  std::vector<uint8_t> data = make_data(DataKind::Mixed, 3000, 6);
  std::vector<uint8_t> block = rnc_pack(data);
  ASSERT_GT(block.size(), 100u);
  // Only the first 100 bytes are kept, while the header still gives the full packed length.
  write_host("cut.dat", std::vector<uint8_t>(block.begin(), block.begin() + 100));  // cut short, header unchanged
  std::vector<uint8_t> buffer(4000);
  EXPECT_EQ(load_packed_file("cut.dat", buffer.data(), 4000), -2);
  EXPECT_EQ(console(), "ERROR decompressing cut.dat\n");
}

// Two hundred buffers of every kind, 0 to 300 KB, plain and packed.
TEST_F(PackedFileTest, TwoHundredGeneratedFilesLoadByteIdentical) {
  uint32_t s = 12345;
  auto next = [&] {
    // A linear congruential step; the top 24 bits are returned.
    s = s * 1103515245u + 12345u;
    return s >> 8;
  };
  std::vector<uint8_t> buffer;
  for (int n = 0; n < 200; ++n) {
    // Every tenth file is up to 300000 bytes, the rest up to 20000, and none is empty.
    size_t size = 1 + (n % 10 == 0 ? next() % 300000 : next() % 20000);
    DataKind kind = DataKind(next() % 4);
    RncPackOptions o;
    o.chunk_items = 2 + next() % 64;
    o.reuse_tables = next() % 2;
    o.min_match = 2 + next() % 3;
    std::vector<uint8_t> data = make_data(kind, size, uint32_t(n));
    std::vector<uint8_t> block = rnc_pack(data, o);
    // When the options give no block, default options are packed instead.
    if (block.empty()) block = rnc_pack(data);  // too many chunks for that chunk size
    ASSERT_FALSE(block.empty()) << n;
    write_host("data/file.rnc", block);
    // The buffer is sized from file_load_size so in-place unpacking has its overlap.
    int32_t need = file_load_size("data/file.rnc");
    buffer.assign(size_t(need), 0);
    ASSERT_EQ(load_packed_file("data/file.rnc", buffer.data(), uint32_t(need)), int32_t(size)) << n;
    ASSERT_TRUE(std::equal(data.begin(), data.end(), buffer.begin())) << n;
  }
}

}  // namespace
}  // namespace main_test

}  // namespace flight
