// WAV files: the header and chunk search, the data read in pieces, and the one
// conversion to the engine's output format (decoding, width, channels, rate).
#include "sounddrv/wave_loader.h"

#include <algorithm>
#include <cstring>

#include "platform/kits/crt.h"
#include "platform/machine/memory.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/ima_adpcm.h"
#include "sounddrv/sound_blocks.h"
#include "sounddrv/sound_config.h"

namespace sounddrv {

namespace {

constexpr uint32_t OUTPUT_RATE = 22050;
constexpr uint32_t WAVE_HEADER_BYTES = 36;
constexpr uint32_t FMT_FIELDS_BYTES = 16;
constexpr uint32_t READ_PIECE = 16384;
constexpr int MOST_CHUNKS_BEFORE_DATA = 64;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24; }

// --- IMA ADPCM, in the published layout ----------------------------------------------------

constexpr uint32_t IMA_HEADER_BYTES = 4;  // per channel: first sample, step index, reserved
constexpr uint32_t IMA_STEREO_GROUP = 8;  // four bytes of left, four of right: eight frames

// Interleaved 16-bit values; false for a damaged block header.
bool ima_decode(const std::vector<uint8_t>& data, uint32_t align, int channels, std::vector<int32_t>* out) {
  uint32_t header = IMA_HEADER_BYTES * uint32_t(channels);
  if (align <= header) return false;
  for (size_t at = 0; at < data.size(); at += align) {
    size_t len = std::min<size_t>(align, data.size() - at);
    // A trailing piece too short for its header holds no sample.
    if (len < header) break;
    const uint8_t* b = data.data() + at;
    ImaChannel c[2];
    for (int k = 0; k < channels; ++k) {
      c[k].predictor = int16_t(le16(b + IMA_HEADER_BYTES * k));
      c[k].index = b[IMA_HEADER_BYTES * k + 2];
      if (c[k].index > IMA_LAST_INDEX) return false;
      out->push_back(c[k].predictor);
    }
    const uint8_t* p = b + header;
    size_t rest = len - header;
    if (channels == 1) {
      // Low nibble first.
      for (size_t i = 0; i < rest; ++i) {
        out->push_back(c[0].next(p[i] & 15));
        out->push_back(c[0].next(p[i] >> 4));
      }
    } else {
      for (size_t g = 0; g + IMA_STEREO_GROUP <= rest; g += IMA_STEREO_GROUP) {
        int frames[2][8];
        for (int k = 0; k < 2; ++k)
          for (int i = 0; i < 4; ++i) {
            uint8_t byte = p[g + 4 * k + i];
            frames[k][2 * i] = c[k].next(byte & 15);
            frames[k][2 * i + 1] = c[k].next(byte >> 4);
          }
        for (int i = 0; i < 8; ++i) {
          out->push_back(frames[0][i]);
          out->push_back(frames[1][i]);
        }
      }
    }
  }
  return true;
}

// --- samples while they are converted ---------------------------------------------------------

struct Samples {
  std::vector<int32_t> v;  // interleaved
  int channels = 1;
  int bits = 8;            // as stored: 8 or 16
  bool is_signed = false;
  uint32_t rate = 0;

  uint32_t frame_bytes() const { return uint32_t(channels * bits / 8); }
  uint32_t bytes() const { return uint32_t(v.size()) * uint32_t(bits / 8); }
  size_t frames() const { return v.size() / size_t(channels); }
  // Keeps whole frames of at most `b` bytes.
  void cut_to_bytes(uint32_t b) { v.resize(size_t(b / frame_bytes()) * size_t(channels)); }
  int32_t at(size_t frame, int ch) const { return v[frame * size_t(channels) + size_t(ch)]; }
};

// Each frame the mean of its two samples.
void to_mono(Samples& s) {
  std::vector<int32_t> out(s.frames());
  for (size_t f = 0; f < out.size(); ++f) out[f] = (s.at(f, 0) + s.at(f, 1)) >> 1;
  s.v = std::move(out);
  s.channels = 1;
}

// 44100 Hz: each pair of frames becomes their mean.
void halve_rate(Samples& s) {
  s.cut_to_bytes(s.bytes() & (s.bits == 16 && s.channels == 2 ? ~7u : ~3u));
  size_t frames = s.frames() / 2;
  std::vector<int32_t> out(frames * size_t(s.channels));
  for (size_t f = 0; f < frames; ++f)
    for (int c = 0; c < s.channels; ++c) out[f * size_t(s.channels) + size_t(c)] = (s.at(2 * f, c) + s.at(2 * f + 1, c)) >> 1;
  s.v = std::move(out);
}

// Other rates above 22050: the nearest earlier input frame for each output frame.
void lower_rate(Samples& s) {
  uint32_t out_bytes = uint32_t(uint64_t(s.bytes()) * OUTPUT_RATE / s.rate) & ~3u;
  size_t frames = out_bytes / s.frame_bytes(), in_frames = s.frames();
  std::vector<int32_t> out(frames * size_t(s.channels));
  size_t i = 0;
  uint64_t counter = 0;  // a rate may take all 32 bits
  for (size_t f = 0; f < frames; ++f) {
    for (int c = 0; c < s.channels; ++c) out[f * size_t(s.channels) + size_t(c)] = s.at(i, c);
    counter += s.rate;
    while (counter > OUTPUT_RATE - 1) {
      if (i + 1 < in_frames) ++i;
      counter -= OUTPUT_RATE;
    }
  }
  s.v = std::move(out);
}

// 11025 Hz: each frame, then the mean of it and the next (the last pairs with itself).
void double_rate(Samples& s) {
  s.cut_to_bytes(s.bytes() & ~3u);
  size_t frames = s.frames();
  std::vector<int32_t> out(2 * frames * size_t(s.channels));
  for (size_t f = 0; f < frames; ++f)
    for (int c = 0; c < s.channels; ++c) {
      int32_t a = s.at(f, c), b = s.at(f + 1 < frames ? f + 1 : f, c);
      out[2 * f * size_t(s.channels) + size_t(c)] = a;
      out[(2 * f + 1) * size_t(s.channels) + size_t(c)] = (a + b) >> 1;
    }
  s.v = std::move(out);
}

// Other rates below 22050: a line from each input frame towards the one before,
// walking from the end as the conversion in place must.
void raise_rate(Samples& s) {
  uint32_t out_bytes = uint32_t(uint64_t(s.bytes()) * OUTPUT_RATE / s.rate) & ~3u;
  size_t frames = out_bytes / s.frame_bytes(), in_frames = s.frames();
  std::vector<int32_t> out(frames * size_t(s.channels));
  if (frames && in_frames) {
    size_t i = in_frames - 1;
    int32_t value[2] = {s.at(i, 0), s.channels > 1 ? s.at(i, 1) : 0};
    int32_t step[2] = {0, 0};
    uint32_t counter = 0;
    for (size_t o = frames; o-- > 0;) {
      for (int c = 0; c < s.channels; ++c) out[o * size_t(s.channels) + size_t(c)] = value[c];
      counter += s.rate;
      if (counter < OUTPUT_RATE) {
        for (int c = 0; c < s.channels; ++c) value[c] += step[c];
      } else {
        size_t from = i;
        if (i > 0) --i;
        for (int c = 0; c < s.channels; ++c) {
          step[c] = int32_t(int64_t(s.at(i, c) - s.at(from, c)) * s.rate / OUTPUT_RATE);
          value[c] = s.at(from, c);
        }
        counter -= OUTPUT_RATE;
      }
    }
  }
  s.v = std::move(out);
}

// --- the file ---------------------------------------------------------------------------------

struct WaveFile {
  int handle = -1;
  uint32_t data_length = 0;
  WaveFormat format{};
};

bool read_exact(int handle, void* buf, unsigned n) { return crt::read(handle, buf, n) == int(n); }

// Opens the file and finds its data: the format and the data's length, with
// the file at the data's first byte. Chunk sizes that run past the file are
// refused.
bool read_wave_header(const char* name, WaveFile* w) {
  w->handle = crt::open(name, crt::O_RDONLY | crt::O_BINARY);
  if (w->handle < 0) return false;
  uint8_t h[WAVE_HEADER_BYTES];
  int64_t size = crt::filelength(w->handle);
  auto fail = [&] {
    crt::close(w->handle);
    w->handle = -1;
    return false;
  };
  if (!read_exact(w->handle, h, sizeof h) || h[8] != 'W' || h[9] != 'A') return fail();
  uint32_t fmt_size = le32(h + 16);
  if (fmt_size < FMT_FIELDS_BYTES) return fail();
  w->format.tag = le16(h + 20);
  w->format.channels = le16(h + 22);
  w->format.rate = le32(h + 24);
  w->format.block_align = le16(h + 32);
  w->format.bits = le16(h + 34);

  int64_t pos = WAVE_HEADER_BYTES;
  uint32_t skip = fmt_size - FMT_FIELDS_BYTES;
  for (int chunks = 0;; ++chunks) {
    // A wave has a few chunks before its data (fact, LIST, cue): one of more
    // is read no further.
    if (chunks > MOST_CHUNKS_BEFORE_DATA) return fail();
    if (pos + skip > size) return fail();
    if (skip) crt::lseek(w->handle, long(skip), SEEK_CUR);
    pos += skip;
    // A writer that pads an odd chunk to an even size leaves a zero byte
    // before the next chunk; one that does not leaves none. Both are read.
    if (skip & 1) {
      uint8_t pad;
      if (read_exact(w->handle, &pad, 1)) {
        if (pad == 0) ++pos;
        else crt::lseek(w->handle, -1, SEEK_CUR);
      }
    }
    uint8_t chunk[8];
    if (!read_exact(w->handle, chunk, sizeof chunk) || chunk[0] == 0) return fail();
    pos += 8;
    uint32_t length = le32(chunk + 4);
    if (std::memcmp(chunk, "data", 4) == 0) {
      if (pos + length > size) return fail();
      w->data_length = length;
      return true;
    }
    skip = length;
  }
}

// The data into a block of the pool, read in pieces; 0 on a short read.
uint32_t read_wave_file(WaveFile* w) {
  uint32_t block = sound_block_alloc(w->data_length);
  if (block) {
    for (uint32_t done = 0; done < w->data_length;) {
      unsigned piece = unsigned(std::min(w->data_length - done, READ_PIECE));
      if (!read_exact(w->handle, pc::linear(block + done), piece)) {
        sound_block_free(block);
        block = 0;
        break;
      }
      done += piece;
    }
  }
  crt::close(w->handle);
  w->handle = -1;
  return block;
}

}  // namespace

int16_t alaw_to_linear(uint8_t code) {
  code ^= 0x55;
  int exponent = (code >> 4) & 7, mantissa = code & 15;
  int t = exponent == 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (exponent - 1);
  return int16_t(code & 0x80 ? t : -t);
}

int16_t mulaw_to_linear(uint8_t code) {
  code = uint8_t(~code);
  int exponent = (code >> 4) & 7, mantissa = code & 15;
  int t = (((mantissa << 3) + 0x84) << exponent) - 0x84;
  return int16_t(code & 0x80 ? -t : t);
}

bool convert_samples(const std::vector<uint8_t>& data, WaveFormat* format, std::vector<uint8_t>* out,
                     uint32_t* largest) {
  const SoundDriverConfig& c = sound_config;
  if (format->channels < 1 || format->channels > 2 || format->rate == 0) return false;
  Samples s;
  s.channels = format->channels;
  s.rate = format->rate;
  uint32_t most = uint32_t(data.size());
  switch (format->tag) {
    case WAVE_IMA_ADPCM: {
      if (format->bits != 4) return false;
      if (!ima_decode(data, format->block_align, s.channels, &s.v)) return false;
      s.bits = c.output_16bit ? 16 : 8;
      if (s.bits == 8)
        for (int32_t& x : s.v) x >>= 8;
      s.is_signed = true;
      s.v.resize(s.frames() * size_t(s.channels));
      most += s.bytes();  // the coded data moved behind the decoded
      break;
    }
    case WAVE_ALAW:
    case WAVE_MULAW:
      for (uint8_t b : data) s.v.push_back(format->tag == WAVE_ALAW ? alaw_to_linear(b) : mulaw_to_linear(b));
      s.v.resize(s.frames() * size_t(s.channels));
      s.bits = 16;
      s.is_signed = true;
      break;
    case WAVE_PCM:
      if (format->bits == 8) {
        for (uint8_t b : data) s.v.push_back(b);
        s.bits = 8;
      } else if (format->bits == 16) {
        for (size_t i = 0; i + 1 < data.size(); i += 2) s.v.push_back(int16_t(le16(&data[i])));
        s.bits = 16;
        s.is_signed = true;
      } else {
        return false;
      }
      s.v.resize(s.frames() * size_t(s.channels));
      break;
    default:
      return false;
  }
  most = std::max(most, s.bytes());

  if (s.bits == 16 && !c.output_16bit) {
    for (int32_t& x : s.v) x >>= 8;  // the high byte, already signed
    s.bits = 8;
  }
  if (!s.is_signed) {
    for (int32_t& x : s.v) x -= 128;
    s.is_signed = true;
  }
  if (s.channels == 2 && !c.stereo_mode) to_mono(s);
  if (s.rate == 2 * OUTPUT_RATE) halve_rate(s);
  else if (s.rate > OUTPUT_RATE) lower_rate(s);
  else if (s.rate == OUTPUT_RATE / 2) double_rate(s);
  else if (s.rate < OUTPUT_RATE) raise_rate(s);
  most = std::max(most, s.bytes());
  s.cut_to_bytes(s.bytes() & ~3u);

  out->resize(s.bytes());
  if (s.bits == 16) {
    for (size_t i = 0; i < s.v.size(); ++i) {
      int16_t x = int16_t(s.v[i]);
      std::memcpy(out->data() + 2 * i, &x, 2);
    }
  } else {
    for (size_t i = 0; i < s.v.size(); ++i) (*out)[i] = uint8_t(int8_t(s.v[i]));
  }
  format->tag = WAVE_PCM;
  format->channels = uint16_t(s.channels);
  format->bits = uint16_t(s.bits);
  format->rate = OUTPUT_RATE;
  *largest = most;
  return true;
}

int load_wave(const char* name, uint32_t* sample, uint32_t* length, uint32_t* rate, uint32_t* channels,
              uint32_t* bits) {
  WaveFile w;
  if (!read_wave_header(name, &w)) return 0;
  if (!w.data_length || !w.format.block_align) {
    crt::close(w.handle);
    return 0;
  }
  uint32_t block = read_wave_file(&w);
  if (!block) return 0;

  std::vector<uint8_t> data(pc::linear(block), pc::linear(block) + w.data_length);
  std::vector<uint8_t> converted;
  uint32_t largest = 0;
  WaveFormat f = w.format;
  if (!convert_samples(data, &f, &converted, &largest) || converted.empty()) {
    sound_block_free(block);
    return 0;
  }
  // The block grows to what the conversion needs at its largest, then keeps the result.
  if (largest > w.data_length) {
    uint32_t grown = sound_block_realloc(block, largest);
    if (!grown) {
      sound_block_free(block);
      return 0;
    }
    block = grown;
  }
  uint32_t n = uint32_t(converted.size());
  std::memcpy(pc::linear(block), converted.data(), n);
  if (n != std::max(largest, w.data_length)) {
    uint32_t kept = sound_block_realloc(block, n);
    if (kept) block = kept;
  }
  // The mixer reads the sample at interrupt time.
  if (!lock_region(block, n)) {
    sound_block_free(block);
    return 0;
  }
  *sample = block;
  *length = n;
  *rate = f.rate;
  *channels = f.channels;
  *bits = f.bits;
  return 1;
}

}  // namespace sounddrv
