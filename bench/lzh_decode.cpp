// Decoding throughput of the install sets' compressed method on four files of
// 10 MB of mixed data (text, random bytes and long runs) and four of text,
// decoded in turn as the archive reader decodes them: parts of 4096 bytes
// into one window buffer, each written on to the output as the reader writes
// it to its file, the stored bytes read 4096 at a time through the input
// function. Yardstick: zlib's inflate of the same files in turn.
//
// Every run reads its stored bytes from the same buffer, of the same length
// (each file's padded with zeros to the longest, which the reader takes after
// the codes as it takes an entry's last bytes): the next file is copied in
// before the run, outside the timing. Only the bytes tell the files apart.
//
// Output: each run's 10 MB, cleared before it, against the golden a block
// of 1 MiB at a time, the four files' blocks numbered on from one another's
// (a difference also names its first byte that is not the one packed), each
// with the CRC the decoder kept of the stored bytes as it made the block;
// the last also with the CRC after the stored bytes the codes did not need
// were taken, as the archive reader takes them, which must be zlib's CRC-32
// of all of them (the reader refuses an entry by it). Taking the CRCs costs
// ten stores a run.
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

constexpr int kFiles = 4;

// The files and their stored bytes, made once: packing them takes seconds,
// and the library calls a benchmark several times on its way to a count of
// runs.
struct Packed {
  std::vector<std::vector<uint8_t>> data, stored;  // stored: each padded to the longest
  std::vector<uint32_t> stored_crc;                // zlib's CRC-32 of each file's stored bytes
  size_t stored_bytes = 0;                         // before the padding, of all the files
  std::unique_ptr<bench_yardstick::ZlibInflate> zlib;
};

const Packed& packed_files(bool text_only) {
  static std::unique_ptr<Packed> made[2];
  made[!text_only].reset();  // the other kind's, done with
  std::unique_ptr<Packed>& p = made[text_only];
  if (!p) {
    p = std::make_unique<Packed>();
    p->data.reserve(kFiles);
    std::vector<const std::vector<uint8_t>*> inputs;
    for (int f = 0; f < kFiles; ++f) {
      p->data.push_back(bench_data::mixed_file(f, 10u << 20, bench_data::Noise::AnyByte, "\r\n", text_only));
      p->stored.push_back(tools::lzh_encode(p->data.back()));
      p->stored_bytes += p->stored.back().size();
      inputs.push_back(&p->data.back());
    }
    bench_data::pad_to_longest(p->stored);
    for (const std::vector<uint8_t>& s : p->stored)
      p->stored_crc.push_back(uint32_t(crc32(0, s.data(), uInt(s.size()))));
    p->zlib = std::make_unique<bench_yardstick::ZlibInflate>(inputs);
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

void decode_10mb(benchmark::State& state, bool text_only) {
  const Packed& packed = packed_files(text_only);
  const size_t size = packed.data[0].size(), length = packed.stored[0].size();
  auto decoder = std::make_unique<install::LzhDecoder>();
  std::vector<uint8_t> window(install::LZH_WINDOW_SIZE);
  // The file the next run decodes: the runs that size the blocks decode the
  // last, the checked runs start at the first.
  size_t file = kFiles - 1;
  std::vector<uint8_t> stored = packed.stored[file];
  Decoded made;
  std::vector<uint8_t>& out = made.out;
  out.resize(size);
  made.crc_after.resize((size + kBlock - 1) / kBlock);
  const int64_t blocks_a_file = int64_t(made.crc_after.size());
  bool failed = false;
  auto run = [&] {
    Input in{&stored, 0};
    decoder->lzh_decode_start(uint32_t(length), install::CRC32_START, &read_memory, &in);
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
  bench_check::Chunks c;
  c.name = text_only ? "LzhDecodeText10MB" : "LzhDecodeMixed10MB";
  c.word = "block";
  c.cycle = kFiles;
  c.start = [&](int64_t k) {
    file = size_t(k - 1);
    std::memcpy(stored.data(), packed.stored[file].data(), length);
    std::fill(out.begin(), out.end(), uint8_t(0));
    std::fill(made.crc_after.begin(), made.crc_after.end(), 0u);
    made.crc_at_end = 0;
  };
  c.check = [&](int64_t k, bench_check::Golden& golden) {
    const size_t last = made.crc_after.size() - 1;
    bench_check::expect_blocks(
        golden, out, packed.data[file], kBlock,
        [&](size_t b, bench_check::Digest& d) {
          d.add_value(made.crc_after[b]);
          if (b == last) d.add_value(made.crc_at_end);
        },
        (k - 1) * blocks_a_file + 1);
    auto hex8 = [](uint32_t v) { return bench_check::hex(v).substr(8); };
    bench_check::require(~made.crc_at_end == packed.stored_crc[file],
                         golden.name() + ": the decoder's CRC of the stored bytes is " + hex8(~made.crc_at_end) +
                             ", not theirs (" + hex8(packed.stored_crc[file]) + ")");
  };
  bench_yardstick::ZlibInflate& zlib = *packed.zlib;
  bench_check::against(state, "zlib_inflate", run, zlib, std::move(c));
  bench_check::require(!failed, "the decoder found the stream damaged");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
  state.counters["packed"] = double(packed.stored_bytes) / double(kFiles * size);
  state.counters["zlib_packed"] = double(zlib.packed_size()) / double(kFiles * size);
}

void BM_LzhDecodeMixed10MB(benchmark::State& state) { decode_10mb(state, false); }
BENCHMARK(BM_LzhDecodeMixed10MB)->Unit(benchmark::kMillisecond);

void BM_LzhDecodeText10MB(benchmark::State& state) { decode_10mb(state, true); }
BENCHMARK(BM_LzhDecodeText10MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
