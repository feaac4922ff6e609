// Frame copies into video memory, as the programs present their frames, and
// the host's turning of video memory into a picture. Yardsticks: memcpy of the
// same bytes between host buffers (of four frames in turn, as the copies
// take four); for the unchained planes, a mode 13h copy of the same 64,000
// bytes.
//
// Output, against the golden: for the copies, the bytes of every copy, each
// digested as soon as it is made, and the whole of video memory after a chunk
// of them, cleared before it (bench/frame_copies.h; each copy brings the next
// of four different frames); for the pictures, each picture made, the mouse
// pointer at another place each time (see pictures()).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/frame_copies.h"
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

// Four frames of `n` bytes, each of other bytes, taken in turn.
struct Frames {
  std::vector<std::vector<uint8_t>> frames;
  size_t next = 0;
  explicit Frames(size_t n) {
    for (int v = 0; v < 4; ++v) {
      std::vector<uint8_t> f(n);
      for (size_t i = 0; i < n; ++i) f[i] = uint8_t(i * 7 + i / 320 + 31 * size_t(v));
      frames.push_back(std::move(f));
    }
  }
  const uint8_t* take() {
    next = (next + 1) % frames.size();
    return frames[next].data();
  }
};

void write_picture(const pc::Frame& f, const std::string& png) {
  std::string error;
  if (!pc::write_png(png, f, error)) bench_check::fail(png + ": " + error);
}

// `runs` copies a chunk, each of `bytes`; the frames taken from the first
// again every chunk.
bench_check::Chunks copies(const std::string& name, int64_t runs, uint32_t bytes, Frames& frames) {
  return bench_check::frame_copies(name, runs, bytes, [&frames] { frames.next = frames.frames.size() - 1; });
}

void BM_Mode13FrameCopy(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x13);
  Frames frames(64000);
  bench_check::against(
      state, "memcpy", [&] { pc::vga_write(0xA0000, frames.take(), 64000); }, bench_yardstick::Memcpy(64000, 4),
      copies("Mode13FrameCopy", 64, 64000, frames));
  state.SetBytesProcessed(int64_t(state.iterations()) * 64000);
}
BENCHMARK(BM_Mode13FrameCopy);

void BM_Vesa640x480FrameCopyThroughFiveBanks(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x4F02, 0x101);
  Frames frames(640 * 480);
  auto copy = [&] {
    const uint8_t* frame = frames.take();
    for (int bank = 0; bank < 5; ++bank) {
      for (uint16_t w : {0, 1}) {
        pc::Regs r;
        r.set_ax(0x4F05);
        r.set_bx(w);
        r.set_dx(uint16_t(bank));
        pc::int386(0x10, r);
      }
      pc::vga_write(0xA0000, frame + size_t(bank) * 65536, bank < 4 ? 65536 : 45056);
    }
  };
  bench_check::against(state, "memcpy", copy, bench_yardstick::Memcpy(640 * 480, 4),
                       copies("Vesa640x480FrameCopyThroughFiveBanks", 16, 640 * 480, frames));
  state.SetBytesProcessed(int64_t(state.iterations()) * 640 * 480);
}
BENCHMARK(BM_Vesa640x480FrameCopyThroughFiveBanks);

// Each plane of a 320 x 200 frame written with its own map mask, beside the
// same 64,000 bytes copied with chain-4 on (each of four frames in turn).
void BM_UnchainedPlaneCopies(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x13);
  Frames planes_of(4 * 16000), frames(64000);
  auto planes = [&] {
    const uint8_t* f = planes_of.take();
    for (int p = 0; p < 4; ++p) {
      pc::outpw(0x3C4, uint16_t(((1 << p) << 8) | 2));
      pc::vga_write(0xA0000, f + 16000 * p, 16000);
    }
  };
  auto mode13 = [&] {
    pc::outpw(0x3C4, 0x0E04);  // chain-4 on, all planes
    pc::outpw(0x3C4, 0x0F02);
    pc::vga_write(0xA0000, frames.take(), 64000);
    pc::outpw(0x3C4, 0x0604);  // unchained again
  };
  pc::outpw(0x3C4, 0x0604);
  bench_check::against(state, "mode13_copy", planes, mode13, copies("UnchainedPlaneCopies", 16, 64000, planes_of));
  state.SetBytesProcessed(int64_t(state.iterations()) * 64000);
}
BENCHMARK(BM_UnchainedPlaneCopies);

// The mouse driver's pointer shown, at the place `k` names (0 to 4).
void point_at(int64_t k) {
  pc::Regs r;
  r.set_ax(0);  // a program takes the mouse, shows its pointer, moves it
  pc::int386(0x33, r);
  r.set_ax(1);
  pc::int386(0x33, r);
  r.set_ax(4);
  r.set_cx(uint16_t(100 + 97 * k));
  r.set_dx(uint16_t(40 + 31 * k));
  pc::int386(0x33, r);
}

// Each picture made checked, one a run; `start(k)` sets what picture k of a
// cycle of four is made from (the runs that size the blocks make the one
// before the first).
template <class Make, class Start>
void pictures(benchmark::State& state, const std::string& name, Make&& make, Start&& start) {
  static pc::Frame picture;
  start(int64_t(0));
  picture = make();
  const size_t bytes = picture.pixels.size() * 4;
  bench_check::Chunks c;
  c.name = name;
  c.word = "picture";
  c.cycle = 4;
  c.start = [&start](int64_t k) {
    start(k);
    picture = {};
  };
  c.digest = [](int64_t) { return bench_check::digest(picture.pixels.data(), picture.pixels.size() * 4); };
  c.picture = [](int64_t, const std::string& png) { write_picture(picture, png); };
  bench_check::against(state, "memcpy", [&] { picture = make(); }, bench_yardstick::Memcpy(bytes), std::move(c));
}

// The host's picture of the screen, beside memcpy of the picture's bytes.
// The window makes its picture again only when the screen or the pointer
// changed (picture_generation()), and may rightly keep the picture of a
// screen left as it was. So before each run, outside the timing, the mouse
// pointer moves over the screen, as a player's hand moves it over a menu:
// nothing changes in the VGA, and the picture is made whole, as the window
// then makes it (render_screen_into), with the pointer drawn over it.
void render(benchmark::State& state, const std::string& name) {
  pictures(state, name, [] { return pc::render_screen(true); }, point_at);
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
  render(state, "RenderVesaPicture");
}
BENCHMARK(BM_RenderVesaPicture);

void BM_RenderPlanarPicture(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x12);
  paint(38400);
  render(state, "RenderPlanarPicture");
}
BENCHMARK(BM_RenderPlanarPicture);

void BM_RenderMode13Picture(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x13);
  paint(64000);
  render(state, "RenderMode13Picture");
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
  render(state, "RenderTextPicture");
}
BENCHMARK(BM_RenderTextPicture);

// Four pictures of mode 13h in turn, each with the pointer at its place.
void BM_ScaleMode13ForAWindowAtThree(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x13);
  paint(64000);
  static pc::Frame f[5];
  for (int64_t k = 0; k <= 4; ++k) {
    point_at(k);
    f[k] = pc::render_screen(true);
  }
  static const pc::Frame* from = &f[0];
  pictures(state, "ScaleMode13ForAWindowAtThree", [] { return pc::scale_for_display(*from, 3); },
           [](int64_t k) { from = &f[k]; });
}
BENCHMARK(BM_ScaleMode13ForAWindowAtThree);

}  // namespace

BENCHMARK_MAIN();
