// WAV files of our own: the RIFF container with any format fields and extra
// chunks, 16-bit PCM, and an IMA ADPCM encoder in the published block layout.
// Host-side; the sample data and the sound library's tests use it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct WavChunk {
  std::string id;  // four characters
  std::vector<uint8_t> data;
};

struct WavSpec {
  uint16_t tag = 1;  // 1 PCM, 6 A-law, 7 mu-law, 0x11 IMA ADPCM
  uint16_t channels = 1;
  uint32_t rate = 22050;
  uint16_t bits = 16;
  uint16_t block_align = 0;  // 0: channels * bits / 8
  std::vector<uint8_t> fmt_extra;  // bytes after the 16 fmt fields (an 18-byte fmt has two)
  std::vector<WavChunk> before_data;  // chunks between fmt and data (LIST, fact, ...)
  bool pad_odd_chunks = true;  // a zero byte after each odd-sized chunk, as RIFF asks
};

std::vector<uint8_t> wav_bytes(const WavSpec& spec, const std::vector<uint8_t>& data);
std::vector<uint8_t> pcm16_bytes(const std::vector<int16_t>& samples);

// IMA ADPCM blocks of `block_align` bytes (published layout: a 4-byte header per
// channel, then low nibble first; stereo in groups of 4 bytes per channel).
// `decoded` gets the samples a decoder must give back, interleaved.
std::vector<uint8_t> ima_encode(const std::vector<int16_t>& interleaved, int channels, int block_align,
                                std::vector<int16_t>* decoded);
// Frames one block of that size holds per channel.
int ima_frames_per_block(int channels, int block_align);

}  // namespace tools
