// The frame copy of main in 640 x 480: five bank switches and 307,200 bytes
// into the VESA window per frame, with the pointer frozen around it; and the
// hi-colour anaglyph output that builds 614,400 bytes from two eye images.
#include <benchmark/benchmark.h>

#include <array>

#include "flight/core/input_state.h"
#include "flight/render/video.h"
#include "platform/boot.h"
#include "platform/machine/memory.h"

namespace flight {
namespace {

pc::Static<std::array<uint8_t, 307200>> frame;
pc::Static<std::array<uint8_t, 307200>> left_eye;
pc::Static<std::array<uint8_t, 768>> palette;

void start_640(bool hicolour) {
  pc::boot(pc::Config{});
  for (int i = 0; i < 307200; ++i) {
    frame->at(i) = uint8_t(i * 7 + i / 640);
    left_eye->at(i) = uint8_t(i * 3 + i / 640);
  }
  for (int i = 0; i < 768; ++i) palette->at(i) = uint8_t(i & 63);
  *screen_buffer = frame->data();
  stereo_buffer = left_eye->data();
  display_info_buffer = pc::linear(uint32_t(pc::dos_alloc(16)) * 16);
  screen_mode_flags = kScreenMode640;
  set_mode_640x480(palette->data());
  if (hicolour) set_vbe_mode(kVesa640x480x16);
}

void BM_present_frame_640(benchmark::State& state) {
  start_640(false);
  for (auto _ : state) present_frame_640();
  state.SetBytesProcessed(int64_t(state.iterations()) * 307200);
}
BENCHMARK(BM_present_frame_640);

void BM_present_stereo_640(benchmark::State& state) {
  start_640(true);
  for (auto _ : state) present_stereo_640(hicolour_left_table, hicolour_right_table);
  state.SetBytesProcessed(int64_t(state.iterations()) * 614400);
}
BENCHMARK(BM_present_stereo_640);

}  // namespace
}  // namespace flight

BENCHMARK_MAIN();
