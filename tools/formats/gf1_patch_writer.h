// GF1 patch files of our own, in the published layout: a 129-byte header
// ("GF1PATCH110", "ID#000002", a description, the instrument, voice, channel
// and wave counts), a 63-byte instrument header, then per layer a 47-byte
// layer header and its waves, each a 96-byte wave header followed by its
// sample data. Host-side; the sample data and the sound library's tests use it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// Wave modes: bit 0 16-bit, 1 unsigned, 2 looping, 3 bidirectional, 4 backward,
// 5 sustain, 6 envelope, 7 clamped release.
enum Gf1Mode : uint8_t {
  GF1_16BIT = 0x01, GF1_UNSIGNED = 0x02, GF1_LOOP = 0x04, GF1_BIDIRECTIONAL = 0x08, GF1_BACKWARD = 0x10,
  GF1_SUSTAIN = 0x20, GF1_ENVELOPE = 0x40, GF1_CLAMPED = 0x80,
};

struct Gf1Wave {
  std::string name = "wave";  // at most 7 characters
  uint8_t fractions = 0;       // loop start (low 4 bits) and loop end (high 4 bits) fractions
  std::vector<uint8_t> data;   // as stored: 8 or 16 bits, signed or unsigned
  uint32_t loop_start = 0, loop_end = 0;  // bytes
  uint16_t rate = 22050;
  uint32_t low = 8176, high = 12543853, root = 261625;  // thousandths of a hertz
  int16_t tune = 0;
  uint8_t balance = 7;
  uint8_t env_rate[6] = {63, 63, 63, 63, 63, 63};
  uint8_t env_offset[6] = {250, 250, 250, 5, 5, 5};
  uint8_t tremolo_sweep = 0, tremolo_rate = 0, tremolo_depth = 0;
  uint8_t vibrato_sweep = 0, vibrato_rate = 0, vibrato_depth = 0;
  uint8_t modes = 0;
  uint16_t scale_frequency = 60, scale_factor = 1024;
};

struct Gf1Patch {
  std::string description = "our own instrument";
  std::string version = "110";  // the three characters after "GF1PATCH"
  std::string instrument = "instrument";
  std::vector<std::vector<Gf1Wave>> layers;  // each layer's waves
};

std::vector<uint8_t> gf1_patch_bytes(const Gf1Patch& patch);

// Signed 16-bit samples as the bytes of a wave: 16-bit little-endian, or their
// high bytes, and unsigned (sign bit inverted) when asked.
std::vector<uint8_t> gf1_sample_bytes(const std::vector<int16_t>& samples, bool bits16, bool is_unsigned);

}  // namespace tools
