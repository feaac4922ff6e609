// Frame copies into video memory, as the programs present their frames, and
// the host's turning of video memory into a picture.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/boot.h"
#include "platform/devices/screen.h"
#include "platform/devices/vga.h"
#include "platform/machine/cpu.h"
#include "platform/machine/ports.h"

namespace {

void set_mode(uint16_t ax, uint16_t bx = 0) {
  pc::Regs r;
  r.set_ax(ax);
  r.set_bx(bx);
  pc::int386(0x10, r);
}

void BM_Mode13FrameCopy(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x13);
  std::vector<uint8_t> frame(64000, 7);
  for (auto _ : state) pc::vga_write(0xA0000, frame.data(), 64000);
  state.SetBytesProcessed(int64_t(state.iterations()) * 64000);
}
BENCHMARK(BM_Mode13FrameCopy);

void BM_Vesa640x480FrameCopyThroughFiveBanks(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x4F02, 0x101);
  std::vector<uint8_t> frame(640 * 480, 9);
  for (auto _ : state) {
    for (int bank = 0; bank < 5; ++bank) {
      for (uint16_t w : {0, 1}) {
        pc::Regs r;
        r.set_ax(0x4F05);
        r.set_bx(w);
        r.set_dx(uint16_t(bank));
        pc::int386(0x10, r);
      }
      pc::vga_write(0xA0000, &frame[size_t(bank) * 65536], bank < 4 ? 65536 : 45056);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 640 * 480);
}
BENCHMARK(BM_Vesa640x480FrameCopyThroughFiveBanks);

void BM_UnchainedPlaneCopies(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x13);
  pc::outpw(0x3C4, 0x0604);
  std::vector<uint8_t> plane(16000, 3);
  for (auto _ : state) {
    for (int p = 0; p < 4; ++p) {
      pc::outpw(0x3C4, uint16_t(((1 << p) << 8) | 2));
      pc::vga_write(0xA0000, plane.data(), 16000);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 64000);
}
BENCHMARK(BM_UnchainedPlaneCopies);

void BM_RenderVesaPicture(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x4F02, 0x101);
  for (auto _ : state) benchmark::DoNotOptimize(pc::render_screen(true));
}
BENCHMARK(BM_RenderVesaPicture);

void BM_RenderPlanarPicture(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x12);
  for (auto _ : state) benchmark::DoNotOptimize(pc::render_screen(true));
}
BENCHMARK(BM_RenderPlanarPicture);

void BM_RenderMode13Picture(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x13);
  for (auto _ : state) benchmark::DoNotOptimize(pc::render_screen(true));
}
BENCHMARK(BM_RenderMode13Picture);

void BM_ScaleMode13ForAWindowAtThree(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x13);
  pc::Frame f = pc::render_screen(true);
  for (auto _ : state) benchmark::DoNotOptimize(pc::scale_for_display(f, 3));
}
BENCHMARK(BM_ScaleMode13ForAWindowAtThree);

}  // namespace

BENCHMARK_MAIN();
