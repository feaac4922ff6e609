// Decoding throughput of the install sets' compressed method on 10 MB of mixed
// data (text, random bytes and long runs) and of text, as the archive reader
// decodes it: parts of 4096 bytes into one window buffer, the stored bytes read
// 4096 at a time through the input function. Yardstick: zlib's inflate of the
// same bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/mixed_data.h"
#include "bench/output_check.h"
#include "bench/yardstick.h"
#include "bench/zlib_yardstick.h"
#include "install/crc32.h"
#include "install/lzh_decoder.h"
#include "tools/formats/lzh_encoder.h"

namespace {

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

// The 10 MB and their packed bytes, made once: packing them takes seconds, and
// the library calls a benchmark several times on its way to a count of runs.
struct Packed {
  std::vector<uint8_t> data, stored;
  std::unique_ptr<bench_yardstick::ZlibInflate> zlib;
};

const Packed& packed_10mb(bool text_only) {
  static std::unique_ptr<Packed> made[2];
  std::unique_ptr<Packed>& p = made[text_only];
  if (!p) {
    p = std::make_unique<Packed>();
    p->data = bench_data::mixed_data(10u << 20, bench_data::Noise::AnyByte, "\r\n", text_only);
    p->stored = tools::lzh_encode(p->data);
    p->zlib = std::make_unique<bench_yardstick::ZlibInflate>(p->data);
  }
  return *p;
}

void decode_10mb(benchmark::State& state, bool text_only) {
  const Packed& packed = packed_10mb(text_only);
  const std::vector<uint8_t>& data = packed.data;
  const std::vector<uint8_t>& stored = packed.stored;
  auto decoder = std::make_unique<install::LzhDecoder>();
  std::vector<uint8_t> window(install::LZH_WINDOW_SIZE);
  bool failed = false;
  // `check`: every part compared with the bytes packed (a run outside the timing).
  auto run = [&](bool check) {
    Input in{&stored, 0};
    decoder->lzh_decode_start(uint32_t(stored.size()), install::CRC32_START, &read_memory, &in);
    size_t left = data.size();
    while (left > 0) {
      int32_t n = int32_t(std::min<size_t>(left, install::LZH_WINDOW_SIZE));
      decoder->lzh_decode(n, window.data());
      if (check) failed |= std::memcmp(window.data(), data.data() + (data.size() - left), size_t(n)) != 0;
      left -= size_t(n);
    }
    benchmark::DoNotOptimize(window.data());
    failed |= decoder->error != 0;
  };
  run(true);
  bench_check::require(!failed, "the decoder's bytes are not the ones packed");
  bench_yardstick::ZlibInflate& zlib = *packed.zlib;
  bench_yardstick::against(state, "zlib_inflate", [&] { run(false); }, zlib);
  bench_check::require(!failed, "the decoder found the stream damaged");
  // The last part of the last timed run is the data's end.
  const size_t last = data.size() % install::LZH_WINDOW_SIZE ? data.size() % install::LZH_WINDOW_SIZE : install::LZH_WINDOW_SIZE;
  bench_check::require(std::memcmp(window.data(), data.data() + data.size() - last, last) == 0,
                       "the timed decoding ended on other bytes than the ones packed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["packed"] = double(stored.size()) / double(data.size());
  state.counters["zlib_packed"] = double(zlib.packed_size()) / double(data.size());
}

void BM_LzhDecodeMixed10MB(benchmark::State& state) { decode_10mb(state, false); }
BENCHMARK(BM_LzhDecodeMixed10MB)->Unit(benchmark::kMillisecond);

void BM_LzhDecodeText10MB(benchmark::State& state) { decode_10mb(state, true); }
BENCHMARK(BM_LzhDecodeText10MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
