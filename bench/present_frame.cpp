// The frame copies main makes every frame: 64,000 bytes into the mode 13h
// window in 320 x 200; five bank switches and 307,200 bytes through the VESA
// window in 640 x 480; the pointer frozen around each. And the hi-colour
// anaglyph outputs that build two bytes a pixel from two eye images.
// Yardstick: memcpy of the bytes that reach video memory, from four host
// buffers in turn as the copies take four frames.
//
// Output, against the golden: the bytes of every copy, each digested as soon
// as it is made, and the whole of video memory after a chunk of copies,
// cleared before it (bench/frame_copies.h). Each copy takes the next of four
// different frames, so every copy has new bytes to move.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "bench/frame_copies.h"
#include "bench/output_check.h"
#include "bench/yardstick.h"
#include "flight/core/input_state.h"
#include "flight/render/video.h"
#include "platform/boot.h"
#include "platform/devices/screen.h"
#include "platform/devices/vga.h"
#include "platform/machine/memory.h"

namespace flight {
namespace {

constexpr int kFrames = 4;
pc::Static<std::array<std::array<uint8_t, 307200>, kFrames>> frames;
pc::Static<std::array<std::array<uint8_t, 307200>, kFrames>> left_eyes;
pc::Static<std::array<uint8_t, 768>> palette;
int next_frame = 0;

void start(bool wide, bool hicolour) {
  pc::boot(pc::Config{});
  for (int v = 0; v < kFrames; ++v)
    for (int i = 0; i < 307200; ++i) {
      (*frames)[size_t(v)][size_t(i)] = uint8_t(i * 7 + i / 640 + 17 * v);
      (*left_eyes)[size_t(v)][size_t(i)] = uint8_t(i * 3 + i / 640 + 29 * v);
    }
  for (int i = 0; i < 768; ++i) palette->at(size_t(i)) = uint8_t(i & 63);
  next_frame = 0;
  *screen_buffer = (*frames)[0].data();
  stereo_buffer = (*left_eyes)[0].data();
  display_info_buffer = pc::linear(uint32_t(pc::dos_alloc(16)) * 16);
  if (wide) {
    screen_mode_flags = kScreenMode640;
    set_mode_640x480(palette->data());
    if (hicolour) set_vbe_mode(kVesa640x480x16);
  } else {
    screen_mode_flags = kScreenMode320;
    set_mode_320x200(palette->data());
    if (hicolour) set_vbe_mode(kVesa320x200x16);
  }
  // The eyes' colour tables, as entering stereo fills them from a palette:
  // red from the left eye, green and blue from the right.
  for (int i = 0; i < 256; ++i) {
    hicolour_left_table[i] = uint16_t((i & 0x1F) << 11);
    hicolour_right_table[i] = uint16_t(((i << 3) & 0x7E0) | (i >> 3));
  }
}

// The next of the frames (and left eyes) to copy.
void take_next_frame() {
  next_frame = (next_frame + 1) % kFrames;
  *screen_buffer = (*frames)[size_t(next_frame)].data();
  stereo_buffer = (*left_eyes)[size_t(next_frame)].data();
}

// `runs` copies a chunk, each of `bytes`; the frames taken from the first
// again every chunk.
bench_check::Chunks copies(const std::string& name, int64_t runs, uint32_t bytes) {
  return bench_check::frame_copies(name, runs, bytes, [] { next_frame = kFrames - 1; });
}

void BM_present_frame_320(benchmark::State& state) {
  start(false, false);
  bench_check::against(
      state, "memcpy",
      [] {
        take_next_frame();
        present_frame_320();
      },
      bench_yardstick::Memcpy(64000, kFrames), copies("present_frame_320", 64, 64000));
  state.SetBytesProcessed(int64_t(state.iterations()) * 64000);
}
BENCHMARK(BM_present_frame_320);

void BM_present_frame_640(benchmark::State& state) {
  start(true, false);
  bench_check::against(
      state, "memcpy",
      [] {
        take_next_frame();
        present_frame_640();
      },
      bench_yardstick::Memcpy(307200, kFrames), copies("present_frame_640", 16, 307200));
  state.SetBytesProcessed(int64_t(state.iterations()) * 307200);
}
BENCHMARK(BM_present_frame_640);

void BM_present_stereo_320(benchmark::State& state) {
  start(false, true);
  bench_check::against(
      state, "memcpy",
      [] {
        take_next_frame();
        present_stereo_320(hicolour_left_table, hicolour_right_table);
      },
      bench_yardstick::Memcpy(128000, kFrames), copies("present_stereo_320", 2, 128000));
  state.SetBytesProcessed(int64_t(state.iterations()) * 128000);
}
BENCHMARK(BM_present_stereo_320);

void BM_present_stereo_640(benchmark::State& state) {
  start(true, true);
  bench_check::against(
      state, "memcpy",
      [] {
        take_next_frame();
        present_stereo_640(hicolour_left_table, hicolour_right_table);
      },
      bench_yardstick::Memcpy(614400, kFrames), copies("present_stereo_640", 1, 614400));
  state.SetBytesProcessed(int64_t(state.iterations()) * 614400);
}
BENCHMARK(BM_present_stereo_640);

}  // namespace
}  // namespace flight

BENCHMARK_MAIN();
