// Decoding throughput of the install sets' compressed method on 10 MB of mixed
// data (text, random bytes and long runs) and of text, as the archive reader
// decodes it: parts of 4096 bytes into one window buffer, each written on to
// the output as the reader writes it to its file, the stored bytes read 4096
// at a time through the input function. Yardstick: zlib's inflate of the
// same bytes.
//
// Output: each run's 10 MB, cleared before it, against the golden a block
// of 1 MiB at a time (a difference also names its first byte that is not
// the one packed), each with the CRC the decoder kept of the stored bytes
// as it made the block; the last also with the CRC after the stored bytes
// the codes did not need were taken, as the archive reader takes them, which
// must be zlib's CRC-32 of all of them (the reader refuses an entry by it).
// Taking the CRCs costs ten stores a run.
#include <benchmark/benchmark.h>
#include <zlib.h>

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
  uint32_t stored_crc = 0;  // zlib's CRC-32 of the stored bytes
  std::unique_ptr<bench_yardstick::ZlibInflate> zlib;
};

const Packed& packed_10mb(bool text_only) {
  static std::unique_ptr<Packed> made[2];
  std::unique_ptr<Packed>& p = made[text_only];
  if (!p) {
    p = std::make_unique<Packed>();
    p->data = bench_data::mixed_data(10u << 20, bench_data::Noise::AnyByte, "\r\n", text_only);
    p->stored = tools::lzh_encode(p->data);
    p->stored_crc = uint32_t(crc32(0, p->stored.data(), uInt(p->stored.size())));
    p->zlib = std::make_unique<bench_yardstick::ZlibInflate>(p->data);
  }
  return *p;
}

// The decoded bytes of each run, a block of 1 MiB at a time.
constexpr size_t kBlock = 1u << 20;

// What a run made: its bytes, and the CRC kept as each block of them was
// made and at the end.
struct Decoded {
  std::vector<uint8_t> out;
  std::vector<uint32_t> crc_after;  // a block's
  uint32_t crc_at_end = 0;          // after the rest of the stored bytes
};

bench_check::Chunks blocks_of(const std::string& name, const Decoded& run, const std::vector<uint8_t>& data,
                              uint32_t stored_crc) {
  bench_check::Chunks c;
  c.name = name;
  c.word = "block";
  c.check = [&run, &data, stored_crc](int64_t, bench_check::Golden& golden) {
    const size_t last = run.crc_after.size() - 1;
    bench_check::expect_blocks(golden, run.out, data, kBlock, [&](size_t b, bench_check::Digest& d) {
      d.add_value(run.crc_after[b]);
      if (b == last) d.add_value(run.crc_at_end);
    });
    auto hex8 = [](uint32_t v) { return bench_check::hex(v).substr(8); };
    bench_check::require(~run.crc_at_end == stored_crc, golden.name() + ": the decoder's CRC of the stored bytes is " +
                                                             hex8(~run.crc_at_end) + ", not theirs (" +
                                                             hex8(stored_crc) + ")");
  };
  return c;
}

void decode_10mb(benchmark::State& state, bool text_only) {
  const Packed& packed = packed_10mb(text_only);
  const std::vector<uint8_t>& data = packed.data;
  const std::vector<uint8_t>& stored = packed.stored;
  auto decoder = std::make_unique<install::LzhDecoder>();
  std::vector<uint8_t> window(install::LZH_WINDOW_SIZE);
  Decoded made;
  std::vector<uint8_t>& out = made.out;
  out.resize(data.size());
  made.crc_after.resize((data.size() + kBlock - 1) / kBlock);
  bool failed = false;
  auto run = [&] {
    Input in{&stored, 0};
    decoder->lzh_decode_start(uint32_t(stored.size()), install::CRC32_START, &read_memory, &in);
    for (size_t done = 0; done < out.size();) {
      const int32_t n = int32_t(std::min<size_t>(out.size() - done, install::LZH_WINDOW_SIZE));
      decoder->lzh_decode(n, window.data());
      std::memcpy(out.data() + done, window.data(), size_t(n));
      done += size_t(n);
      if (done % kBlock == 0 || done == out.size()) made.crc_after[(done - 1) / kBlock] = decoder->crc;
    }
    decoder->lzh_drain_input();
    made.crc_at_end = decoder->crc;
    benchmark::DoNotOptimize(out.data());
    failed |= decoder->error != 0;
  };
  bench_check::Chunks c =
      blocks_of(text_only ? "LzhDecodeText10MB" : "LzhDecodeMixed10MB", made, data, packed.stored_crc);
  c.start = [&](int64_t) {
    std::fill(out.begin(), out.end(), uint8_t(0));
    std::fill(made.crc_after.begin(), made.crc_after.end(), 0u);
    made.crc_at_end = 0;
  };
  bench_yardstick::ZlibInflate& zlib = *packed.zlib;
  bench_check::against(state, "zlib_inflate", run, zlib, std::move(c));
  bench_check::require(!failed, "the decoder found the stream damaged");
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
