// Reading WAV files and converting their samples once to the engine's output
// format: 22050 Hz, the output's width, mono when the card cannot play stereo.
#pragma once
#include <cstdint>
#include <vector>

namespace sounddrv {

// 1 with the converted sample (a linear address of the library's pool, locked),
// its length in bytes (a multiple of 4), the rate (22050) and its channels and
// bits; 0 when the file cannot be read or converted, with nothing taken.
int load_wave(const char* name, uint32_t* sample, uint32_t* length, uint32_t* rate, uint32_t* channels,
              uint32_t* bits);

// Format tags the loader reads.
constexpr uint16_t WAVE_PCM = 1, WAVE_ALAW = 6, WAVE_MULAW = 7, WAVE_IMA_ADPCM = 0x11;

struct WaveFormat {
  uint16_t tag;
  uint16_t channels;
  uint32_t rate;  // all 32 bits: 96 kHz and more play at their pitch
  uint16_t block_align;
  uint16_t bits;
};

// The file's samples converted to the output format; false when the format is
// not one the loader reads. `largest` is the most bytes a conversion in place
// would need at once (the block the loader grows to).
bool convert_samples(const std::vector<uint8_t>& data, WaveFormat* format, std::vector<uint8_t>* out,
                     uint32_t* largest);

// The published G.711 expansions to 16 bits.
int16_t alaw_to_linear(uint8_t code);
int16_t mulaw_to_linear(uint8_t code);

}  // namespace sounddrv
