// Unpacking throughput of main's packed data files: 300 KB (the largest the
// loader meets) of a game-like mix of text, noisy pictures and long runs, and
// of text, unpacked into a separate buffer and in place as load_packed_file
// does. Yardstick: zlib's inflate of the same bytes.
//
// Output: each run's unpacked bytes, over a buffer cleared before it,
// against the golden a block of 64 KiB at a time (a difference also names
// its first byte that is not the one packed).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bench/mixed_data.h"
#include "bench/output_check.h"
#include "bench/yardstick.h"
#include "bench/zlib_yardstick.h"
#include "flight/core/file_layer.h"
#include "tools/formats/rnc_pack.h"

namespace flight {
namespace {

std::vector<uint8_t> sample(bool text_only) {
  return bench_data::mixed_data(300000, bench_data::Noise::FewShades, "\n", text_only);
}

constexpr size_t kBlock = 64u << 10;

void unpack(benchmark::State& state, const std::string& name, bool text_only, bool in_place) {
  const std::vector<uint8_t> data = sample(text_only);
  const std::vector<uint8_t> block = rnc_pack(data);
  std::vector<uint8_t> out(in_place ? std::max(block.size(), data.size() + block[16]) : data.size());
  int32_t result = 0;
  auto work = [&] {
    if (in_place) std::memcpy(out.data(), block.data(), block.size());
    const uint8_t* from = in_place ? out.data() : block.data();
    result = rnc_unpack(from, uint32_t(block.size()), out.data(), uint32_t(out.size()));
    benchmark::DoNotOptimize(out.data());
  };
  bench_check::Chunks c;
  c.name = name;
  c.word = "block";
  c.start = [&](int64_t) {
    std::fill(out.begin(), out.end(), uint8_t(0));
    result = 0;
  };
  c.check = [&](int64_t, bench_check::Golden& golden) {
    bench_check::require(result == int32_t(data.size()), name + ": the unpacker gave " + std::to_string(result) +
                                                             " bytes of " + std::to_string(data.size()));
    bench_check::expect_blocks(golden, out, data, kBlock);
  };
  bench_yardstick::ZlibInflate zlib(data);
  bench_check::against(state, "zlib_inflate", work, zlib, std::move(c));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["packed"] = double(block.size()) / double(data.size());
  state.counters["zlib_packed"] = double(zlib.packed_size()) / double(data.size());
}

void BM_RncUnpack(benchmark::State& state) { unpack(state, "RncUnpack", false, false); }
BENCHMARK(BM_RncUnpack);

void BM_RncUnpackInPlace(benchmark::State& state) { unpack(state, "RncUnpackInPlace", false, true); }
BENCHMARK(BM_RncUnpackInPlace);

void BM_RncUnpackText(benchmark::State& state) { unpack(state, "RncUnpackText", true, false); }
BENCHMARK(BM_RncUnpackText);

}  // namespace
}  // namespace flight

BENCHMARK_MAIN();
