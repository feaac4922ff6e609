// Our FLIC writer: chunks encoded from whole 8-bit frames, assembled into
// frames and into the animation files main's player reads (a 12-byte header,
// then the frames). Palettes are 6-bit, as the player uploads them unchanged.
#pragma once
#include <cstdint>
#include <vector>

struct FlicChunk {
  uint16_t type;
  std::vector<uint8_t> body;  // after the 6-byte chunk header
};

// Entries first .. first + count - 1 of a 768-byte 6-bit palette, as one
// packet of chunk type 4 (COLOR_256) or 11 (COLOR_64).
FlicChunk flic_colour_chunk(uint16_t type, const std::vector<uint8_t>& palette, int first = 0, int count = 256);
// A whole frame in byte runs (type 15).
FlicChunk flic_byte_run_chunk(const std::vector<uint8_t>& pixels, int width, int height);
// What changed from `before` to `after` as a word-run delta (type 7); an odd
// width's last column goes in the last-pixel word.
FlicChunk flic_word_delta_chunk(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, int width,
                                int height);
// The same as a byte delta (type 12).
FlicChunk flic_byte_delta_chunk(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, int width,
                                int height);
FlicChunk flic_black_chunk();
// The pixels uncompressed (type 16). The player reads the chunk after it
// width x height bytes from its start, not at its size: flic_frame puts it there.
FlicChunk flic_copy_chunk(const std::vector<uint8_t>& pixels);
// A postage stamp (type 18): a small picture the player steps over.
FlicChunk flic_stamp_chunk();

// A frame (type 0xF1FA) of these chunks for an animation of this size.
std::vector<uint8_t> flic_frame(const std::vector<FlicChunk>& chunks, int width, int height);
// A frame of another type, as a damaged or foreign file would hold.
std::vector<uint8_t> flic_frame_of_type(uint16_t type, const std::vector<uint8_t>& body);
// The file: its header (frame count = frames.size()) and the frames.
std::vector<uint8_t> flic_file(const std::vector<std::vector<uint8_t>>& frames, int width, int height);

// Encodes whole frames: the first with its palette in byte runs, every
// later one as a word-run delta from the one before, then a ring frame back
// to the first (stored, never shown: the player shows frame count - 1).
std::vector<uint8_t> flic_animation(const std::vector<std::vector<uint8_t>>& frames, const std::vector<uint8_t>& palette,
                                    int width, int height);
