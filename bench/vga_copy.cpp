// Frame copies into video memory, as the programs present their frames, and
// the host's turning of video memory into a picture. Yardsticks: memcpy of the
// same bytes between host buffers; for the unchained planes, a mode 13h copy
// of the same 64,000 bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/output_check.h"
#include "bench/yardstick.h"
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

// The window at A0000h holds `bytes` (the bank last selected, the planes
// the map mask last enabled).
void require_shown(const std::vector<uint8_t>& bytes, const char* what) {
  std::vector<uint8_t> v(bytes.size());
  pc::vga().mem_read(v.data(), 0xA0000, uint32_t(v.size()));
  bench_check::require(v == bytes, what);
}

// A picture of the screen with more than one colour in it.
void require_picture(const pc::Frame& f, const char* what) {
  bool varied = false;
  for (size_t i = 1; i < f.pixels.size() && !varied; ++i) varied = f.pixels[i] != f.pixels[0];
  bench_check::require(varied, what);
}

void BM_Mode13FrameCopy(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x13);
  std::vector<uint8_t> frame(64000, 7);
  bench_yardstick::against(state, "memcpy", [&] { pc::vga_write(0xA0000, frame.data(), 64000); }, bench_yardstick::Memcpy(64000));
  require_shown(frame, "the frame did not reach video memory");
  state.SetBytesProcessed(int64_t(state.iterations()) * 64000);
}
BENCHMARK(BM_Mode13FrameCopy);

void BM_Vesa640x480FrameCopyThroughFiveBanks(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x4F02, 0x101);
  std::vector<uint8_t> frame(640 * 480, 9);
  auto copy = [&] {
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
  };
  bench_yardstick::against(state, "memcpy", copy, bench_yardstick::Memcpy(640 * 480));
  require_shown(std::vector<uint8_t>(frame.begin() + 4 * 65536, frame.end()), "the frame's last bank did not reach video memory");
  state.SetBytesProcessed(int64_t(state.iterations()) * 640 * 480);
}
BENCHMARK(BM_Vesa640x480FrameCopyThroughFiveBanks);

// Each plane of a 320 x 200 frame written with its own map mask, beside the
// same 64,000 bytes copied with chain-4 on.
void BM_UnchainedPlaneCopies(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x13);
  std::vector<uint8_t> plane(16000, 3), frame(64000, 3);
  auto planes = [&] {
    for (int p = 0; p < 4; ++p) {
      pc::outpw(0x3C4, uint16_t(((1 << p) << 8) | 2));
      pc::vga_write(0xA0000, plane.data(), 16000);
    }
  };
  auto mode13 = [&] {
    pc::outpw(0x3C4, 0x0E04);  // chain-4 on, all planes
    pc::outpw(0x3C4, 0x0F02);
    pc::vga_write(0xA0000, frame.data(), 64000);
    pc::outpw(0x3C4, 0x0604);  // unchained again
  };
  pc::outpw(0x3C4, 0x0604);
  bench_yardstick::against(state, "mode13_copy", planes, mode13);
  planes();
  require_shown(plane, "the planes did not reach video memory");
  state.SetBytesProcessed(int64_t(state.iterations()) * 64000);
}
BENCHMARK(BM_UnchainedPlaneCopies);

// The host's picture of the screen, beside memcpy of the picture's bytes.
void render(benchmark::State& state) {
  require_picture(pc::render_screen(true), "the screen to picture shows nothing");
  size_t bytes = pc::render_screen(true).pixels.size() * 4;
  bench_yardstick::against(state, "memcpy", [] { benchmark::DoNotOptimize(pc::render_screen(true)); },
                           bench_yardstick::Memcpy(bytes));
}

// A pattern of `n` bytes over the window at A0000h (every plane the map
// mask enables, the bank selected).
void paint(uint32_t n) {
  std::vector<uint8_t> bytes(n);
  for (uint32_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 7 + i / 320);
  pc::vga_write(0xA0000, bytes.data(), n);
}

void BM_RenderVesaPicture(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x4F02, 0x101);
  paint(65536);
  render(state);
}
BENCHMARK(BM_RenderVesaPicture);

void BM_RenderPlanarPicture(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x12);
  paint(38400);
  render(state);
}
BENCHMARK(BM_RenderPlanarPicture);

void BM_RenderMode13Picture(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x13);
  paint(64000);
  render(state);
}
BENCHMARK(BM_RenderMode13Picture);

// The 80 x 25 text screen as the host refreshes it at every retrace: 720 x 400
// pixels of glyphs, a screen full of characters of every colour.
void BM_RenderTextPicture(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x03);
  std::vector<uint8_t> cells(4000);
  for (size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = uint8_t(32 + i / 2 % 95);
    cells[i + 1] = uint8_t(i * 7);
  }
  pc::vga_write(0xB8000, cells.data(), uint32_t(cells.size()));
  render(state);
}
BENCHMARK(BM_RenderTextPicture);

void BM_ScaleMode13ForAWindowAtThree(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x13);
  paint(64000);
  pc::Frame f = pc::render_screen(true);
  require_picture(pc::scale_for_display(f, 3), "the scaled picture shows nothing");
  size_t bytes = pc::scale_for_display(f, 3).pixels.size() * 4;
  bench_yardstick::against(state, "memcpy", [&] { benchmark::DoNotOptimize(pc::scale_for_display(f, 3)); },
                           bench_yardstick::Memcpy(bytes));
}
BENCHMARK(BM_ScaleMode13ForAWindowAtThree);

}  // namespace

BENCHMARK_MAIN();
