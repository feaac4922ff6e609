/*
 * Builds RIFF WAVE files from a WavSpec: the fmt chunk, any extra chunks, then data. It also
 * provides 16-bit PCM bytes and an IMA ADPCM block encoder. The Encoder extends sounddrv's
 * ImaChannel. ima_encode reads its predictor after each nibble, so `decoded` holds the decoder's
 * output rather than the input.
 */
#include "tools/formats/wav_writer.h"

#include <algorithm>

#include "sounddrv/ima_adpcm.h"
#include "tools/formats/little_endian.h"

namespace tools {

namespace {

// Uses the id's first four characters, so the id must have at least four. The size field excludes
// the pad byte.
void put_chunk(std::vector<uint8_t>& v, const std::string& id, const std::vector<uint8_t>& data, bool pad) {
  v.insert(v.end(), id.begin(), id.begin() + 4);
  put32(v, uint32_t(data.size()));
  v.insert(v.end(), data.begin(), data.end());
  if (pad && (data.size() & 1)) v.push_back(0);
}

// The nibble nearest each sample, and the decoder's state after it.
struct Encoder : sounddrv::ImaChannel {
  // Bit 8 holds the sign, and the three lower bits are set by halving the step. Example: step 16
  // and diff 27 set 4 (27 - 16 = 11), then 2 (step 8, 11 - 8 = 3), not 1 (step 4): nibble 6.
  // next() then advances the inherited state by that nibble.
  int encode(int sample) {
    int step = sounddrv::ima_steps[index];
    int diff = sample - predictor, nibble = 0;
    if (diff < 0) {
      nibble = 8;
      diff = -diff;
    }
    for (int bit = 4; bit; bit >>= 1, step >>= 1) {
      if (diff >= step) {
        nibble |= bit;
        diff -= step;
      }
    }
    next(nibble);
    return nibble;
  }
};

}  // namespace

std::vector<uint8_t> wav_bytes(const WavSpec& spec, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> fmt;
  put16(fmt, spec.tag);
  put16(fmt, spec.channels);
  put32(fmt, spec.rate);
  // Example: stereo 16-bit gives 4.
  uint16_t align = spec.block_align ? spec.block_align : uint16_t(spec.channels * spec.bits / 8);
  // Bytes per second. Example: 22050 Hz with align 4 gives 88200.
  put32(fmt, spec.rate * align);
  put16(fmt, align);
  put16(fmt, spec.bits);
  fmt.insert(fmt.end(), spec.fmt_extra.begin(), spec.fmt_extra.end());

  std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
  put_chunk(body, "fmt ", fmt, spec.pad_odd_chunks);
  for (const WavChunk& c : spec.before_data) put_chunk(body, c.id, c.data, spec.pad_odd_chunks);
  put_chunk(body, "data", data, spec.pad_odd_chunks);

  std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
  // The RIFF size counts everything after it, "WAVE" included.
  put32(file, uint32_t(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

std::vector<uint8_t> pcm16_bytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> v;
  for (int16_t s : samples) put16(v, uint16_t(s));
  return v;
}

// The 4-byte header per channel holds the first sample; every other byte holds two. Example: mono
// 256-byte blocks give 1 + 252 * 2 = 505 frames.
int ima_frames_per_block(int channels, int block_align) { return 1 + (block_align / channels - 4) * 2; }

std::vector<uint8_t> ima_encode(const std::vector<int16_t>& interleaved, int channels, int block_align,
                                std::vector<int16_t>* decoded) {
  int per_block = ima_frames_per_block(channels, block_align);
  size_t frames = interleaved.size() / size_t(channels);
  std::vector<uint8_t> out;
  // Handles at most two channels. The step index carries over from block to block, while the
  // predictor restarts at each block's first sample.
  Encoder enc[2];
  // `decoded` must not be null.
  decoded->clear();
  for (size_t first = 0; first < frames; first += size_t(per_block)) {
    // A short last block is filled up with silence.
    auto sample = [&](size_t f, int c) { return f < frames ? int(interleaved[f * size_t(channels) + size_t(c)]) : 0; };
    std::vector<std::vector<int>> nibbles(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c) {
      // The header holds the first sample exactly, then the step index and a zero byte.
      enc[c].predictor = sample(first, c);
      put16(out, uint16_t(enc[c].predictor));
      out.push_back(uint8_t(enc[c].index));
      out.push_back(0);
    }
    std::vector<int16_t> block(size_t(per_block) * size_t(channels));
    for (int c = 0; c < channels; ++c) {
      block[size_t(c)] = int16_t(enc[c].predictor);
      for (int k = 1; k < per_block; ++k) {
        nibbles[size_t(c)].push_back(enc[c].encode(sample(first + size_t(k), c)));
        block[size_t(k) * size_t(channels) + size_t(c)] = int16_t(enc[c].predictor);
      }
    }
    if (channels == 1) {
      // Two nibbles per byte, the earlier one in the low half.
      for (size_t k = 0; k + 1 < nibbles[0].size(); k += 2)
        out.push_back(uint8_t(nibbles[0][k] | nibbles[0][k + 1] << 4));
    } else {
      // Stereo alternates 4 bytes (8 nibbles) of each channel.
      for (size_t g = 0; g + 8 <= nibbles[0].size(); g += 8)
        for (int c = 0; c < 2; ++c)
          for (size_t k = 0; k < 8; k += 2)
            out.push_back(uint8_t(nibbles[size_t(c)][g + k] | nibbles[size_t(c)][g + k + 1] << 4));
    }
    decoded->insert(decoded->end(), block.begin(), block.end());
  }
  return out;
}

}  // namespace tools
