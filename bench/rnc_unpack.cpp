// Unpacking throughput of main's packed data files: four files of 300 KB (the
// largest the loader meets) of a game-like mix of text, noisy pictures and
// long runs, and four of text, unpacked in turn into a separate buffer and in
// place as load_packed_file does. Yardstick: zlib's inflate of the same
// files in turn.
//
// Every run unpacks from the same buffer into the same buffer, with the same
// lengths (each packed file padded with zeros to the longest): the next file
// is copied in before the run, outside the timing, as a loader reads each
// file into its buffer; in place the copy is the run's own, as
// load_packed_file reads a file where it unpacks it. And no run unpacks the
// bytes of another: each, the runs that size the blocks too, first changes
// one literal byte of its file that no match copies (two stores in the
// timing), to a byte at a place no earlier run of this process had, so an
// answer kept from any run before, on whatever part of the input, is
// another input's. The header stays as packed: the unpacker tests neither
// of its checksums. The runs that size the blocks unpack the first file, as
// the first checked run does, so such an answer meets even a run of one.
//
// Output: each run's unpacked bytes, over a buffer cleared before it: the
// changed byte where the change put it, then, with the packed byte back
// there, against the golden a block of 64 KiB at a time, the four files'
// blocks numbered on from one another's (a difference also names its first
// byte that is not the one packed).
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

constexpr int kFiles = 4;
constexpr size_t kFileBytes = 300000;
constexpr size_t kBlock = 64u << 10;
constexpr int64_t kBlocksAFile = int64_t((kFileBytes + kBlock - 1) / kBlock);

// How many runs of this process have unpacked each file, by kind of file:
// the next run's change is the next one none of them had.
uint64_t runs_of[2][kFiles];

void unpack(benchmark::State& state, const std::string& name, bool text_only, bool in_place) {
  std::vector<std::vector<uint8_t>> data, packed;
  std::vector<std::vector<RncLoneLiteral>> lone(kFiles);
  size_t packed_bytes = 0, overlap = 0;
  for (int f = 0; f < kFiles; ++f) {
    data.push_back(bench_data::mixed_file(f, kFileBytes, bench_data::Noise::FewShades, "\n", text_only));
    packed.push_back(rnc_pack(data.back(), {}, &lone[size_t(f)]));
    packed_bytes += packed.back().size();
    overlap = std::max<size_t>(overlap, packed.back()[16]);
    bench_check::require(!lone[size_t(f)].empty(), name + ": a file with no literal that no match copies");
  }
  const size_t length = bench_data::pad_to_longest(packed);
  std::vector<uint8_t> source(length);
  std::vector<uint8_t> out(in_place ? std::max(length, kFileBytes + overlap) : kFileBytes);
  size_t file = 0;  // the file the next run unpacks
  source = packed[file];
  // The run's change: the literal byte at `packed_at` of the source holds
  // `was` ^ `flip`, and so must the output at `unpacked_at`.
  struct Change {
    bool made = false;
    uint32_t packed_at = 0, unpacked_at = 0;
    uint8_t was = 0, flip = 0;
  } change;
  auto next_change = [&] {
    if (change.made) source[change.packed_at] = change.was;
    const std::vector<RncLoneLiteral>& places = lone[file];
    const uint64_t n = runs_of[text_only][file]++;
    bench_check::require(n < places.size() * 255, name + ": every change of file " + std::to_string(file) + " was made");
    const RncLoneLiteral& at = places[n % places.size()];
    change = {true, at.packed_at, at.unpacked_at, source[at.packed_at], uint8_t(1 + n / places.size())};
    source[at.packed_at] = uint8_t(change.was ^ change.flip);
  };
  int32_t result = 0;
  auto work = [&] {
    next_change();
    if (in_place) std::memcpy(out.data(), source.data(), length);
    const uint8_t* from = in_place ? out.data() : source.data();
    result = rnc_unpack(from, uint32_t(length), out.data(), uint32_t(out.size()));
    benchmark::DoNotOptimize(out.data());
  };
  bench_check::Chunks c;
  c.name = name;
  c.word = "block";
  c.cycle = kFiles;
  c.start = [&](int64_t k) {
    file = size_t(k - 1);
    std::memcpy(source.data(), packed[file].data(), length);
    change.made = false;
    std::fill(out.begin(), out.end(), uint8_t(0));
    result = 0;
  };
  c.check = [&](int64_t k, bench_check::Golden& golden) {
    bench_check::require(result == int32_t(kFileBytes), name + ": the unpacker gave " + std::to_string(result) +
                                                            " bytes of " + std::to_string(kFileBytes));
    const uint8_t packed_byte = data[file][change.unpacked_at], changed = uint8_t(packed_byte ^ change.flip);
    bench_check::require(out[change.unpacked_at] == changed,
                         name + ": byte " + std::to_string(change.unpacked_at) + " of file " + std::to_string(file) +
                             " came out " + std::to_string(out[change.unpacked_at]) + ", not the " +
                             std::to_string(changed) + " this run's input holds there");
    out[change.unpacked_at] = packed_byte;
    bench_check::expect_blocks(golden, out, data[size_t(k - 1)], kBlock, {}, (k - 1) * kBlocksAFile + 1);
  };
  bench_yardstick::ZlibInflate zlib({&data[0], &data[1], &data[2], &data[3]});
  bench_check::against(state, "zlib_inflate", work, zlib, std::move(c));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
  state.counters["packed"] = double(packed_bytes) / double(kFiles * kFileBytes);
  state.counters["zlib_packed"] = double(zlib.packed_size()) / double(kFiles * kFileBytes);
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
