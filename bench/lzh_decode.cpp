// Decoding throughput of the install sets' compressed method on 10 MB of mixed
// data (text, random bytes and long runs), as the archive reader decodes it:
// parts of 4096 bytes into one window buffer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "install/crc32.h"
#include "install/lzh_decoder.h"
#include "tools/lzh_encoder.h"

namespace {

std::vector<uint8_t> mixed_data(size_t size) {
  static const char* words[] = {"the ", "wizard ", "casts ", "a ", "spell ", "over ", "castle ", "mana\r\n"};
  std::vector<uint8_t> v;
  v.reserve(size);
  uint32_t s = 2463534242u;
  auto next = [&]() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  };
  while (v.size() < size) {
    uint32_t kind = next() % 3;
    size_t end = std::min(size, v.size() + 500 + next() % 8000);
    while (v.size() < end) {
      if (kind == 0) {
        for (const char* w = words[next() % 8]; *w && v.size() < end; ++w) v.push_back(uint8_t(*w));
      } else if (kind == 1) {
        v.push_back(uint8_t(next() >> 9));
      } else {
        uint8_t b = uint8_t(next());
        for (size_t r = 0, n = 1 + next() % 600; r < n && v.size() < end; ++r) v.push_back(b);
      }
    }
  }
  return v;
}

struct Input {
  const std::vector<uint8_t>* data;
  size_t pos;
};

int32_t read_memory(void* ctx, uint8_t* buf, int32_t max) {
  auto* in = static_cast<Input*>(ctx);
  size_t n = std::min<size_t>(size_t(max), in->data->size() - in->pos);
  std::memcpy(buf, in->data->data() + in->pos, n);
  in->pos += n;
  return int32_t(n);
}

void BM_LzhDecodeMixed10MB(benchmark::State& state) {
  static const std::vector<uint8_t> data = mixed_data(10u << 20);
  static const std::vector<uint8_t> stored = tools::lzh_encode(data);
  auto decoder = std::make_unique<install::LzhDecoder>();
  std::vector<uint8_t> window(install::LZH_WINDOW_SIZE);
  for (auto _ : state) {
    Input in{&stored, 0};
    decoder->lzh_decode_start(uint32_t(stored.size()), install::CRC32_START, &read_memory, &in);
    size_t left = data.size();
    while (left > 0) {
      int32_t n = int32_t(std::min<size_t>(left, install::LZH_WINDOW_SIZE));
      decoder->lzh_decode(n, window.data());
      left -= size_t(n);
    }
    benchmark::DoNotOptimize(window.data());
    if (decoder->error) state.SkipWithError("decoding failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["ratio"] = double(stored.size()) / double(data.size());
}
BENCHMARK(BM_LzhDecodeMixed10MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
