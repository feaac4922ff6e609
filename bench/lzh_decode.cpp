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
// before the run, outside the timing. And no run decodes the bytes of
// another: each, the runs that size the blocks too, first trades the code of
// one literal that no match copies for another literal's code of the same
// length in its block (a few stores in the timing), a literal no earlier run
// of this process traded, so an answer kept from any run before, on
// whatever part of the input, is another input's. The runs that size the
// blocks decode the first file, as the first checked run does, so such an
// answer meets even a run of one.
//
// Output: each run's 10 MB, cleared before it: the traded literal's byte
// where it belongs, then, with the packed byte back there, against the
// golden a block of 1 MiB at a time, the four files' blocks numbered on
// from one another's (a difference also names its first byte that is not
// the one packed), each with the count of stored bytes the decoder had read
// as it made the block, and the last also with the count after the stored
// bytes the codes did not need were taken, as the archive reader takes them.
// The CRC the decoder kept at each of those counts must be zlib's CRC-32 of
// the run's stored bytes up to it (the reader refuses an entry by the last).
// Taking the counts and CRCs costs twenty stores a run.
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

// One literal that can be traded in each so many bytes of a file: some ten
// thousand inputs of its own a file.
constexpr uint32_t kSwapSpacing = 1024;

// The files and their stored bytes, made once: packing them takes seconds,
// and the library calls a benchmark several times on its way to a count of
// runs.
struct Packed {
  std::vector<std::vector<uint8_t>> data, stored;  // stored: each padded to the longest
  std::vector<std::vector<tools::LzhLiteralSwap>> swaps;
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
    tools::LzhEncodeOptions options;
    options.swap_spacing = kSwapSpacing;
    for (int f = 0; f < kFiles; ++f) {
      p->data.push_back(bench_data::mixed_file(f, 10u << 20, bench_data::Noise::AnyByte, "\r\n", text_only));
      tools::LzhEncodeStats made_with;
      p->stored.push_back(tools::lzh_encode(p->data.back(), options, &made_with));
      p->swaps.push_back(std::move(made_with.swaps));
      bench_check::require(!p->swaps.back().empty(), "a file with no literal that can be traded");
      p->stored_bytes += p->stored.back().size();
      inputs.push_back(&p->data.back());
    }
    bench_data::pad_to_longest(p->stored);
    p->zlib = std::make_unique<bench_yardstick::ZlibInflate>(inputs);
  }
  return *p;
}

// How many runs of this process have decoded each file, by kind of file:
// the next run trades the next literal none of them traded.
uint64_t runs_of[2][kFiles];

// The decoded bytes of each run, a block of 1 MiB at a time.
constexpr size_t kBlock = 1u << 20;

// What a run made: its bytes, and the stored bytes read and the CRC kept as
// each block of them was made and at the end.
struct Decoded {
  std::vector<uint8_t> out;
  std::vector<uint32_t> crc_after, read_after;  // a block's
  uint32_t crc_at_end = 0, read_at_end = 0;     // after the rest of the stored bytes
};

void decode_10mb(benchmark::State& state, bool text_only) {
  const Packed& packed = packed_files(text_only);
  const size_t size = packed.data[0].size(), length = packed.stored[0].size();
  auto decoder = std::make_unique<install::LzhDecoder>();
  std::vector<uint8_t> window(install::LZH_WINDOW_SIZE);
  size_t file = 0;  // the file the next run decodes
  std::vector<uint8_t> stored = packed.stored[file];
  const tools::LzhLiteralSwap* swap = nullptr;  // the run's trade, made in `stored`
  auto next_swap = [&] {
    if (swap) tools::lzh_trade_literal(stored, *swap, false);
    const std::vector<tools::LzhLiteralSwap>& swaps = packed.swaps[file];
    const uint64_t n = runs_of[text_only][file]++;
    bench_check::require(n < swaps.size(), "every literal of file " + std::to_string(file) + " that can be traded was");
    swap = &swaps[n];
    tools::lzh_trade_literal(stored, *swap, true);
  };
  Decoded made;
  std::vector<uint8_t>& out = made.out;
  out.resize(size);
  made.crc_after.resize((size + kBlock - 1) / kBlock);
  made.read_after.resize(made.crc_after.size());
  const int64_t blocks_a_file = int64_t(made.crc_after.size());
  bool failed = false;
  auto run = [&] {
    next_swap();
    Input in{&stored, 0};
    decoder->lzh_decode_start(uint32_t(length), install::CRC32_START, &read_memory, &in);
    for (size_t done = 0; done < out.size();) {
      const int32_t n = int32_t(std::min<size_t>(out.size() - done, install::LZH_WINDOW_SIZE));
      decoder->lzh_decode(n, window.data());
      std::memcpy(out.data() + done, window.data(), size_t(n));
      done += size_t(n);
      if (done % kBlock == 0 || done == out.size()) {
        made.crc_after[(done - 1) / kBlock] = decoder->crc;
        made.read_after[(done - 1) / kBlock] = uint32_t(in.pos);
      }
    }
    decoder->lzh_drain_input();
    made.crc_at_end = decoder->crc;
    made.read_at_end = uint32_t(in.pos);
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
    swap = nullptr;
    std::fill(out.begin(), out.end(), uint8_t(0));
    std::fill(made.crc_after.begin(), made.crc_after.end(), 0u);
    std::fill(made.read_after.begin(), made.read_after.end(), 0u);
    made.crc_at_end = made.read_at_end = 0;
  };
  c.check = [&](int64_t k, bench_check::Golden& golden) {
    const std::string where = golden.name() + ", file " + std::to_string(file) + ": ";
    bench_check::require(out[swap->output_at] == swap->other_byte,
                         where + "byte " + std::to_string(swap->output_at) + " came out " +
                             std::to_string(out[swap->output_at]) + ", not the " + std::to_string(swap->other_byte) +
                             " this run's input codes there");
    out[swap->output_at] = swap->byte;
    // Each CRC kept against zlib's of the stored bytes read by then.
    auto hex8 = [](uint32_t v) { return bench_check::hex(v).substr(8); };
    uLong crc = crc32(0, nullptr, 0);
    size_t read = 0;
    auto expect_crc = [&](uint32_t kept, uint32_t read_by_then, const std::string& when) {
      bench_check::require(read_by_then >= read && read_by_then <= length,
                           where + "the decoder had read " + std::to_string(read_by_then) + " stored bytes " + when);
      crc = crc32(crc, stored.data() + read, uInt(read_by_then - read));
      read = read_by_then;
      bench_check::require(~kept == uint32_t(crc), where + "the decoder's CRC " + when + " is " + hex8(~kept) +
                                                       ", not that of the stored bytes it had read (" +
                                                       hex8(uint32_t(crc)) + ")");
    };
    for (size_t b = 0; b < made.crc_after.size(); ++b)
      expect_crc(made.crc_after[b], made.read_after[b], "after block " + std::to_string(b + 1));
    expect_crc(made.crc_at_end, made.read_at_end, "at the end");
    bench_check::require(made.read_at_end == length, where + "the decoder left stored bytes unread");
    const size_t last = made.crc_after.size() - 1;
    bench_check::expect_blocks(
        golden, out, packed.data[file], kBlock,
        [&](size_t b, bench_check::Digest& d) {
          d.add_value(made.read_after[b]);
          if (b == last) d.add_value(made.read_at_end);
        },
        (k - 1) * blocks_a_file + 1);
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
