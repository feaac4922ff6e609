// Unpacking throughput of main's packed data files beside zlib's inflate on
// the same data: 300 KB (the largest the loader meets) of a game-like mix of
// text, noisy pictures and long runs, unpacked into a separate buffer and in
// place as load_packed_file does.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/mixed_data.h"
#include "flight/core/file_layer.h"
#include "tools/rnc_pack.h"

namespace flight {
namespace {

const std::vector<uint8_t>& data() {
  static const std::vector<uint8_t> d = bench_data::mixed_data(300000, bench_data::Noise::FewShades, "\n");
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
}  // namespace flight

BENCHMARK_MAIN();
