// Unpacking throughput of main's packed data files beside zlib's inflate on
// the same data: 300 KB (the largest the loader meets) of a game-like mix of
// text, noisy pictures and long runs, unpacked into a separate buffer and in
// place as load_packed_file does.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "flight/core/file_layer.h"
#include "tools/rnc_pack.h"

namespace {

std::vector<uint8_t> mixed_data(size_t size) {
  static const char* words[] = {"the ", "wizard ", "casts ", "a ", "spell ", "over ", "castle ", "mana\n"};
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
        v.push_back(uint8_t(0x40 + (next() >> 9) % 16));  // a picture's few shades
      } else {
        uint8_t b = uint8_t(next());
        for (size_t r = 0, n = 1 + next() % 600; r < n && v.size() < end; ++r) v.push_back(b);
      }
    }
  }
  return v;
}

const std::vector<uint8_t>& data() {
  static const std::vector<uint8_t> d = mixed_data(300000);
  return d;
}

void BM_RncUnpack(benchmark::State& state) {
  const std::vector<uint8_t> block = rnc_pack(data());
  std::vector<uint8_t> out(data().size());
  for (auto _ : state) {
    int32_t n = rnc_unpack(block.data(), uint32_t(block.size()), out.data(), uint32_t(out.size()));
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data().size()));
  state.counters["packed_bytes"] = double(block.size());
}
BENCHMARK(BM_RncUnpack);

void BM_RncUnpackInPlace(benchmark::State& state) {
  const std::vector<uint8_t> block = rnc_pack(data());
  std::vector<uint8_t> buffer(std::max(block.size(), data().size() + block[16]));
  for (auto _ : state) {
    std::memcpy(buffer.data(), block.data(), block.size());
    int32_t n = rnc_unpack(buffer.data(), uint32_t(block.size()), buffer.data(), uint32_t(buffer.size()));
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data().size()));
}
BENCHMARK(BM_RncUnpackInPlace);

void BM_ZlibInflate(benchmark::State& state) {
  uLongf packed_size = compressBound(uLong(data().size()));
  std::vector<uint8_t> packed(packed_size);
  compress2(packed.data(), &packed_size, data().data(), uLong(data().size()), Z_BEST_COMPRESSION);
  std::vector<uint8_t> out(data().size());
  for (auto _ : state) {
    uLongf n = uLongf(out.size());
    int r = uncompress(out.data(), &n, packed.data(), packed_size);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data().size()));
  state.counters["packed_bytes"] = double(packed_size);
}
BENCHMARK(BM_ZlibInflate);

}  // namespace

BENCHMARK_MAIN();
