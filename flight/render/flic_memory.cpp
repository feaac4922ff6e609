/*
 * Decodes in-memory animation frames into a caller's byte image. flic_mem_decode_frame steps past
 * any header, which sets the shared width and height, then hands each chunk of one frame to a
 * decoder through a bounded reader. Output drops writes beyond the image. Width and height persist
 * between calls, so they must be set before the first frame.
 */
#include "flight/render/flic_memory.h"

namespace flight {

uint8_t flic_mem_transparent = 0;

namespace {

// byte_run fills exactly this many lines and columns; word_delta takes its stride as an argument
// instead.
uint16_t out_width = 0, out_height = 0;

using Reader = FlicReader;

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

struct Output {
  uint8_t* pixels;
  uint32_t size;
  void put(uint32_t at, uint8_t v, bool keep_zero) {
    // keep_zero skips colour-0 pixels, so they leave what was there.
    if (at < size && !(keep_zero && v == 0)) pixels[at] = v;
  }
};

bool word_delta(Reader r, Output out, uint32_t out_width, bool transparent) {
  int32_t lines = r.u16();
  uint32_t y = 0;
  while (lines > 0 && r.ok) {
    uint16_t word = r.u16();
    // Top bits 11 make a negative line skip: 0xFFFD skips 3 lines.
    if ((word & 0xC000) == 0xC000) {
      y += uint32_t(-int16_t(word));
      continue;
    }
    // Top bits 10 put the low byte in the line's last pixel; the packet count follows in the next
    // word.
    if ((word & 0xC000) == 0x8000) {
      out.put(y * out_width + out_width - 1, uint8_t(word), transparent);
      word = r.u16();
    }
    uint32_t x = 0;
    for (uint16_t packet = 0; packet < word && r.ok; ++packet) {
      x += r.u8();
      // A positive count copies that many pixel pairs, a negative one repeats one pair, and zero
      // writes nothing.
      int8_t count = int8_t(r.u8());
      if (count > 0) {
        for (int k = 0; k < count && r.ok; ++k, x += 2) {
          out.put(y * out_width + x, r.u8(), false);
          out.put(y * out_width + x + 1, r.u8(), false);
        }
      } else if (count < 0) {
        uint8_t a = r.u8(), b = r.u8();
        for (int k = 0; k < -count; ++k, x += 2) {
          out.put(y * out_width + x, a, false);
          out.put(y * out_width + x + 1, b, false);
        }
      }
    }
    ++y;
    --lines;
  }
  return r.ok;
}

void byte_run(Reader r, Output out) {
  const bool transparent = flic_mem_transparent;
  for (uint32_t y = 0; y < out_height && r.ok; ++y) {
    // Each line's leading byte is read and ignored.
    r.u8();
    for (uint32_t x = 0; x < out_width && r.ok;) {
      int8_t count = int8_t(r.u8());
      // The sign works the other way here: negative copies literal bytes, positive repeats one
      // byte.
      if (count < 0) {
        for (int k = 0; k < -count && r.ok; ++k) out.put(y * out_width + x++, r.u8(), transparent);
      } else if (count > 0) {
        uint8_t v = r.u8();
        for (int k = 0; k < count; ++k) out.put(y * out_width + x++, v, transparent);
      }
    }
  }
}

}  // namespace

bool flic_word_delta(const uint8_t* body, uint32_t size, uint8_t* output, uint32_t output_size, uint16_t width) {
  return word_delta(Reader{body, body + size}, Output{output, output ? output_size : 0}, width, false);
}

void flic_mem_set_output(uint16_t width, uint16_t height) {
  out_width = width;
  out_height = height;
}

const uint8_t* flic_mem_decode_frame(const uint8_t* data, const uint8_t* data_end, uint8_t* output,
                                     uint32_t output_size) {
  if (!data || data_end < data) return nullptr;
  for (;;) {
    if (data_end - data < 6) return nullptr;
    const uint16_t type = le16(data + 4);
    if (type == kFlicHeaderType) {
      if (data_end - data < 12) return nullptr;
      flic_mem_set_output(le16(data + 8), le16(data + 10));
      data += 12;
      continue;
    }
    if (type != kFlicFrameType || data_end - data < 16) return nullptr;
    const uint16_t chunks = le16(data + 6);
    const uint8_t* p = data + 16;
    const Output out{output, output ? output_size : 0};
    for (uint16_t c = 0; c < chunks; ++c) {
      if (data_end - p < 6) return nullptr;
      const uint32_t size = le32(p);
      const uint16_t chunk = le16(p + 4);
      // A chunk must cover its 6-byte header and end inside the data, else the frame is abandoned.
      if (size < 6 || size > uint32_t(data_end - p)) return nullptr;
      const Reader body{p + 6, p + size};
      if (chunk == kFlicChunkWordDelta) word_delta(body, out, out_width, flic_mem_transparent);
      if (chunk == kFlicChunkByteRun) byte_run(body, out);
      p += size;
    }
    // Only one frame is decoded per call; the caller steps on from here.
    return p;
  }
}

}  // namespace flight
