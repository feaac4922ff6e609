// The frame decoder of small animations held in memory (animated textures,
// menu pictures): word-run delta and byte-run frames decoded in place into
// an image of the output's width.
#pragma once
#include <cstdint>

namespace flight {

// 1: colour-0 pixels of byte runs, copies and the last-pixel word are not written.
extern uint8_t flic_mem_transparent;

constexpr uint16_t kFlicHeaderType = 0xAF12;
constexpr uint16_t kFlicFrameType = 0xF1FA;
constexpr uint16_t kFlicChunkWordDelta = 7;
constexpr uint16_t kFlicChunkByteRun = 15;

// Width (the line stride) and height, until a header met in the data replaces them.
void flic_mem_set_output(uint16_t width, uint16_t height);
// Decodes the frame at data (after any animation header) into output and
// returns the address just behind it; nullptr when data holds neither. Reads
// stay below data_end and writes inside output_size bytes: a damaged frame
// stops where it turns bad.
const uint8_t* flic_mem_decode_frame(const uint8_t* data, const uint8_t* data_end, uint8_t* output,
                                     uint32_t output_size);

}  // namespace flight
