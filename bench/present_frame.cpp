// The frame copies main makes every frame: 64,000 bytes into the mode 13h
// window in 320 x 200; five bank switches and 307,200 bytes through the VESA
// window in 640 x 480; the pointer frozen around each. And the hi-colour
// anaglyph outputs that build two bytes a pixel from two eye images.
// Yardstick: memcpy of the bytes that reach video memory.
//
// The copies read main's frame buffer and its left eye's buffer, at the same
// addresses every run; between runs the next of four frames (and left eyes)
// is put into them, every block of a frame other than before but for its
// still part, every byte of a left eye (bench/frame_copies.h). Output, against the golden: the bytes of
// every copy and the blocks the VGA noted it changed, each digested as soon
// as it is made, and the whole of video memory after a chunk of copies,
// cleared before it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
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

constexpr int kFrames = bench_check::kCopyFrames;
pc::Static<std::array<std::array<uint8_t, 307200>, kFrames>> frames;
pc::Static<std::array<std::array<uint8_t, 307200>, kFrames>> left_eyes;
pc::Static<std::array<uint8_t, 307200>> frame, left_eye;  // what the copies read
pc::Static<std::array<uint8_t, 768>> palette;

// The PC in main's video mode, and the frames of `pixels` that its copies
// read (the left eye's too when `stereo`), fed into `frame` and `left_eye`.
// The last fifth of a frame is the same in each, as a panel that stays
// while the view moves: a copy of it changes nothing the window redraws.
std::shared_ptr<bench_check::FrameFeed> start(bool wide, bool hicolour, uint32_t pixels, bool stereo) {
  pc::boot(pc::Config{});
  const uint32_t still = pixels / 5 * 4;
  for (int v = 0; v < kFrames; ++v)
    for (int i = 0; i < 307200; ++i) {
      const auto base = uint8_t(i * 7 + i / 640);
      (*frames)[size_t(v)][size_t(i)] = uint32_t(i) < still ? bench_check::frame_byte(base, size_t(i), v, 17) : base;
      (*left_eyes)[size_t(v)][size_t(i)] = uint8_t(i * 3 + i / 640 + 29 * v);
    }
  for (int i = 0; i < 768; ++i) palette->at(size_t(i)) = uint8_t(i & 63);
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
  return std::make_shared<bench_check::FrameFeed>([pixels, stereo](int v) {
    std::memcpy(frame->data(), (*frames)[size_t(v)].data(), pixels);
    if (stereo) std::memcpy(left_eye->data(), (*left_eyes)[size_t(v)].data(), pixels);
  });
}

void BM_present_frame_320(benchmark::State& state) {
  bench_check::against_memcpy(state, "present_frame_320", present_frame_320, 64, 64000,
                              start(false, false, 64000, false));
  state.SetBytesProcessed(int64_t(state.iterations()) * 64000);
}
BENCHMARK(BM_present_frame_320);

void BM_present_frame_640(benchmark::State& state) {
  bench_check::against_memcpy(state, "present_frame_640", present_frame_640, 16, 307200,
                              start(true, false, 307200, false));
  state.SetBytesProcessed(int64_t(state.iterations()) * 307200);
}
BENCHMARK(BM_present_frame_640);

void BM_present_stereo_320(benchmark::State& state) {
  bench_check::against_memcpy(
      state, "present_stereo_320", [] { present_stereo_320(hicolour_left_table, hicolour_right_table); }, 2, 128000,
      start(false, true, 64000, true));
  state.SetBytesProcessed(int64_t(state.iterations()) * 128000);
}
BENCHMARK(BM_present_stereo_320);

void BM_present_stereo_640(benchmark::State& state) {
  bench_check::against_memcpy(
      state, "present_stereo_640", [] { present_stereo_640(hicolour_left_table, hicolour_right_table); }, 1, 614400,
      start(true, true, 307200, true));
  state.SetBytesProcessed(int64_t(state.iterations()) * 614400);
}
BENCHMARK(BM_present_stereo_640);

}  // namespace
}  // namespace flight

BENCHMARK_MAIN();
