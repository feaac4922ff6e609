// The frame copies main makes every frame: 64,000 bytes into the mode 13h
// window in 320 x 200; five bank switches and 307,200 bytes through the VESA
// window in 640 x 480; the pointer frozen around each. And the hi-colour
// anaglyph outputs that build two bytes a pixel from two eye images.
// Yardstick: memcpy of the bytes that reach video memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <vector>

#include "bench/output_check.h"
#include "bench/yardstick.h"
#include "flight/core/input_state.h"
#include "flight/render/video.h"
#include "platform/boot.h"
#include "platform/devices/vga.h"
#include "platform/machine/memory.h"

namespace flight {
namespace {

pc::Static<std::array<uint8_t, 307200>> frame;
pc::Static<std::array<uint8_t, 307200>> left_eye;
pc::Static<std::array<uint8_t, 768>> palette;

void start(bool wide, bool hicolour) {
  pc::boot(pc::Config{});
  for (int i = 0; i < 307200; ++i) {
    frame->at(i) = uint8_t(i * 7 + i / 640);
    left_eye->at(i) = uint8_t(i * 3 + i / 640);
  }
  for (int i = 0; i < 768; ++i) palette->at(i) = uint8_t(i & 63);
  *screen_buffer = frame->data();
  stereo_buffer = left_eye->data();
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

// What the window at A0000h holds now (the bank last selected).
std::vector<uint8_t> window_bytes(uint32_t n) {
  std::vector<uint8_t> v(n);
  pc::vga().mem_read(v.data(), 0xA0000, n);
  return v;
}

// The copies' output: the window's `n` bytes are the frame's from `from`.
void require_copied(uint32_t from, uint32_t n, const char* what) {
  const std::vector<uint8_t> shown = window_bytes(n);
  bench_check::require(std::equal(shown.begin(), shown.end(), frame->begin() + from), what);
}

void BM_present_frame_320(benchmark::State& state) {
  start(false, false);
  bench_yardstick::against(state, "memcpy", [] { present_frame_320(); }, bench_yardstick::Memcpy(64000));
  require_copied(0, 64000, "the frame did not reach video memory");
  state.SetBytesProcessed(int64_t(state.iterations()) * 64000);
}
BENCHMARK(BM_present_frame_320);

void BM_present_frame_640(benchmark::State& state) {
  start(true, false);
  bench_yardstick::against(state, "memcpy", [] { present_frame_640(); }, bench_yardstick::Memcpy(307200));
  require_copied(4 * 65536, 45056, "the frame's last bank did not reach video memory");
  state.SetBytesProcessed(int64_t(state.iterations()) * 307200);
}
BENCHMARK(BM_present_frame_640);

void BM_present_stereo_320(benchmark::State& state) {
  start(false, true);
  bench_yardstick::against(
      state, "memcpy", [] { present_stereo_320(hicolour_left_table, hicolour_right_table); },
      bench_yardstick::Memcpy(128000));
  bench_check::require(bench_check::varied(window_bytes(62464).data(), 62464), "the anaglyph left video memory blank");
  state.SetBytesProcessed(int64_t(state.iterations()) * 128000);
}
BENCHMARK(BM_present_stereo_320);

void BM_present_stereo_640(benchmark::State& state) {
  start(true, true);
  bench_yardstick::against(
      state, "memcpy", [] { present_stereo_640(hicolour_left_table, hicolour_right_table); },
      bench_yardstick::Memcpy(614400));
  bench_check::require(bench_check::varied(window_bytes(24576).data(), 24576), "the anaglyph left video memory blank");
  state.SetBytesProcessed(int64_t(state.iterations()) * 614400);
}
BENCHMARK(BM_present_stereo_640);

}  // namespace
}  // namespace flight

BENCHMARK_MAIN();
