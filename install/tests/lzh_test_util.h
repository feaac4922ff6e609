// Helpers shared by the install tests: an independent bit builder for
// hand-assembled streams and an in-memory run of the decoder.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "install/crc32.h"
#include "install/lzh_decoder.h"

namespace install_test {

// Bits most significant first, as the decoder reads them.
struct Bits {
  std::vector<uint8_t> bytes;
  int fill = 0;
  Bits& put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (fill == 0) bytes.push_back(0);
      if ((value >> i) & 1) bytes.back() |= uint8_t(0x80 >> fill);
      fill = (fill + 1) & 7;
    }
    return *this;
  }
  Bits& ones(int n) {
    while (n-- > 0) put(1, 1);
    return *this;
  }
  // A length in the small trees' form: 3 bits, or 7 with a unary tail.
  Bits& small_length(int len) {
    if (len < 7) return put(uint32_t(len), 3);
    put(7, 3);
    ones(len - 7);
    return put(0, 1);
  }
};

struct MemoryInput {
  const std::vector<uint8_t>* data;
  size_t pos = 0;
  size_t limit = SIZE_MAX;  // bytes the input gives before it "ends early"
};

inline int32_t memory_read(void* ctx, uint8_t* buf, int32_t max) {
  auto* in = static_cast<MemoryInput*>(ctx);
  size_t end = std::min(in->data->size(), in->limit);
  size_t n = in->pos < end ? std::min<size_t>(size_t(max), end - in->pos) : 0;
  if (n) std::memcpy(buf, in->data->data() + in->pos, n);
  in->pos += n;
  return int32_t(n);
}

struct DecodeResult {
  std::vector<uint8_t> out;
  int32_t error = 0;
  uint32_t crc = 0;          // finished CRC-32 of the stored bytes read
  size_t input_used = 0;     // bytes taken from the input
  bool input_short = false;
};

// Decodes `size` bytes from `stored` the way the archive reader does: parts of
// 4096 bytes into one window buffer.
inline DecodeResult decode_memory(const std::vector<uint8_t>& stored, size_t size, size_t input_limit = SIZE_MAX) {
  auto d = std::make_unique<install::LzhDecoder>();
  MemoryInput in{&stored, 0, input_limit};
  d->lzh_decode_start(uint32_t(stored.size()), install::CRC32_START, &memory_read, &in);
  DecodeResult r;
  std::vector<uint8_t> window(install::LZH_WINDOW_SIZE, 0);
  size_t left = size;
  while (left > 0 && d->error == 0) {
    int32_t n = int32_t(std::min<size_t>(left, install::LZH_WINDOW_SIZE));
    d->lzh_decode(n, window.data());
    r.out.insert(r.out.end(), window.begin(), window.begin() + n);
    left -= size_t(n);
  }
  d->lzh_drain_input();
  r.error = d->error;
  r.crc = ~d->crc;
  r.input_used = in.pos;
  r.input_short = d->input_short;
  return r;
}

}  // namespace install_test
