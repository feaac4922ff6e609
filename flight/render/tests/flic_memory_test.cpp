// The in-memory animation decoder: an animation header is 12 bytes and gives
// the output's size, the decoder returns where the next frame starts, and the
// transparency switch keeps colour 0 off the picture in byte runs, copies and
// the last-pixel word while word-run pixel pairs are always written.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "flight/render/flic_memory.h"
#include "tools/formats/little_endian.h"

namespace flight {
namespace {

using Bytes = std::vector<uint8_t>;

// A frame of one chunk.
Bytes frame_of(uint16_t chunk_type, const Bytes& body) {
  Bytes f;
  tools::put32(f, uint32_t(16 + 6 + body.size()));
  tools::put16(f, kFlicFrameType);
  tools::put16(f, 1);
  f.resize(16, 0);
  tools::put32(f, uint32_t(6 + body.size()));
  tools::put16(f, chunk_type);
  f.insert(f.end(), body.begin(), body.end());
  return f;
}

Bytes animation_header(uint16_t frames, uint16_t width, uint16_t height) {
  Bytes h;
  tools::put32(h, 0);
  tools::put16(h, kFlicHeaderType);
  tools::put16(h, frames);
  tools::put16(h, width);
  tools::put16(h, height);
  return h;
}

class FlicMemory : public ::testing::Test {
 protected:
  void TearDown() override {
    flic_mem_transparent = 0;
    flic_mem_set_output(0, 0);
  }
};

TEST_F(FlicMemory, AHeaderOfTwelveBytesSetsTheSizeAndTheFirstFrameLeadsToTheSecond) {
  flic_mem_set_output(320, 200);
  // Two byte-run frames of 4 x 2: the header's width, not 320, is the stride.
  const Bytes first = frame_of(kFlicChunkByteRun, {0, 4, 7, 0, 0xFC, 1, 2, 3, 4});
  const Bytes second = frame_of(kFlicChunkByteRun, {0, 4, 9, 0, 4, 8});
  Bytes data = animation_header(2, 4, 2);
  data.insert(data.end(), first.begin(), first.end());
  data.insert(data.end(), second.begin(), second.end());
  Bytes out(16, 0xEE);
  const uint8_t* next = flic_mem_decode_frame(data.data(), data.data() + data.size(), out.data(), uint32_t(out.size()));
  ASSERT_EQ(next, data.data() + 12 + first.size()) << "the second frame";
  EXPECT_EQ(out, (Bytes{7, 7, 7, 7, 1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
  next = flic_mem_decode_frame(next, data.data() + data.size(), out.data(), uint32_t(out.size()));
  EXPECT_EQ(next, data.data() + data.size());
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), (Bytes{9, 9, 9, 9, 8, 8, 8, 8}));
  // Behind the last frame there is neither a header nor a frame.
  Bytes junk = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(flic_mem_decode_frame(junk.data(), junk.data() + junk.size(), out.data(), uint32_t(out.size())), nullptr);
}

TEST_F(FlicMemory, TransparencyKeepsColourZeroOffTheRunsCopiesAndLastPixelButNotThePixelPairs) {
  // A 6 x 1 output over a picture of 5s.
  struct Case {
    const char* name;
    uint16_t chunk;
    Bytes body;
    Bytes opaque, transparent;
  };
  const Case cases[] = {
      {"byte run of zeros", kFlicChunkByteRun, {0, 3, 0, 3, 6}, {0, 0, 0, 6, 6, 6}, {5, 5, 5, 6, 6, 6}},
      {"byte-run copy with zeros", kFlicChunkByteRun, {0, 0xFA, 1, 0, 2, 0, 3, 0}, {1, 0, 2, 0, 3, 0}, {1, 5, 2, 5, 3, 5}},
      // One line: the last-pixel word stores 0, then one packet of one pair.
      {"last pixel 0", kFlicChunkWordDelta, {1, 0, 0x00, 0x80, 1, 0, 0, 1, 4, 4}, {4, 4, 5, 5, 5, 0}, {4, 4, 5, 5, 5, 5}},
      {"pixel pairs of zeros", kFlicChunkWordDelta, {1, 0, 1, 0, 2, 2, 0, 0, 0, 0}, {5, 5, 0, 0, 0, 0}, {5, 5, 0, 0, 0, 0}},
      {"a repeated pair of zeros", kFlicChunkWordDelta, {1, 0, 1, 0, 0, 0xFE, 0, 0}, {0, 0, 0, 0, 5, 5}, {0, 0, 0, 0, 5, 5}},
  };
  for (const Case& c : cases) {
    for (uint8_t transparent : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (transparent ? ", transparent" : ", opaque"));
      flic_mem_set_output(6, 1);
      flic_mem_transparent = transparent;
      const Bytes frame = frame_of(c.chunk, c.body);
      Bytes out(6, 5);
      EXPECT_EQ(flic_mem_decode_frame(frame.data(), frame.data() + frame.size(), out.data(), 6),
                frame.data() + frame.size());
      EXPECT_EQ(out, transparent ? c.transparent : c.opaque);
    }
  }
}

}  // namespace
}  // namespace flight
