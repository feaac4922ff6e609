// The frame decoder of small animations held in memory (animated textures,
// menu pictures): word-run delta and byte-run frames decoded in place into
// an image of the output's width.
#pragma once
#include <cstdint>

namespace flight {

// Little-endian reads of animation data that stop at its end: a read past it
// gives 0 and clears ok.
struct FlicReader {
  const uint8_t* p;
  const uint8_t* end;
  bool ok = true;
  bool has(uint32_t n) {
    if (uint32_t(end - p) < n) ok = false;
    return ok;
  }
  uint8_t u8() { return has(1) ? *p++ : 0; }
  uint16_t u16() {
    if (!has(2)) return 0;
    const uint16_t v = uint16_t(p[0] | p[1] << 8);
    p += 2;
    return v;
  }
};

// 1: colour-0 pixels of byte runs, copies and the last-pixel word are not written.
extern uint8_t flic_mem_transparent;

constexpr uint16_t kFlicHeaderType = 0xAF12;
constexpr uint16_t kFlicFrameType = 0xF1FA;
constexpr uint16_t kFlicChunkWordDelta = 7;
constexpr uint16_t kFlicChunkByteRun = 15;

// The word-run delta chunk body (after its 6-byte header) into lines `width`
// bytes apart, every pixel written; false when the body ends too early.
bool flic_word_delta(const uint8_t* body, uint32_t size, uint8_t* output, uint32_t output_size, uint16_t width);

// Width (the line stride) and height, until a header met in the data replaces them.
void flic_mem_set_output(uint16_t width, uint16_t height);
// Decodes the frame at data (after any animation header) into output and
// returns the address just behind it; nullptr when data holds neither. Reads
// stay below data_end and writes inside output_size bytes: a damaged frame
// stops where it turns bad.
const uint8_t* flic_mem_decode_frame(const uint8_t* data, const uint8_t* data_end, uint8_t* output,
                                     uint32_t output_size);

}  // namespace flight
