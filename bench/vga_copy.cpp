// Frame copies into video memory, as the programs present their frames, and
// the host's turning of video memory into a picture. Yardsticks: memcpy of the
// same bytes between host buffers; for the unchained planes, a mode 13h copy
// of the same 64,000 bytes.
//
// Output, against the golden: for the copies, the bytes of every copy and the
// blocks the VGA noted it changed, each digested as soon as it is made, and
// the whole of video memory after a chunk of them, cleared before it
// (bench/frame_copies.h: each copy reads the same buffer, into which the next
// of four different frames is put between runs);
// for the pictures, each picture made, from other bytes on the screen and
// other colours in the DAC each time (see render()).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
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

// Four frames of `n` bytes, each of other blocks, put in turn into `source`,
// the one buffer a copy reads (bench/frame_copies.h).
struct Frames {
  std::vector<std::vector<uint8_t>> frames;
  std::vector<uint8_t> source;
  std::shared_ptr<bench_check::FrameFeed> feed;
  // `moving`: frames alike but for a square of 64 x 64 pixels of a
  // 320-pixel-wide picture, as a frame copied whole over the last one with
  // one thing moving on it.
  explicit Frames(size_t n, bool moving = false) : source(n) {
    for (int v = 0; v < bench_check::kCopyFrames; ++v) {
      std::vector<uint8_t> f(n);
      for (size_t i = 0; i < n; ++i) {
        const size_t x = i % 320, y = i / 320;
        const bool square = x >= 128 && x < 192 && y >= 60 && y < 124;
        const auto base = uint8_t(i * 7 + i / 320);
        f[i] = !moving || square ? bench_check::frame_byte(base, i, v, 31) : base;
      }
      frames.push_back(std::move(f));
    }
    feed = std::make_shared<bench_check::FrameFeed>(
        [this](int v) { std::memcpy(source.data(), frames[size_t(v)].data(), source.size()); });
  }
  Frames(const Frames&) = delete;  // its feed writes into its own source
  Frames& operator=(const Frames&) = delete;
};

void write_picture(const pc::Frame& f, const std::string& png) {
  std::string error;
  if (!pc::write_png(png, f, error)) bench_check::fail(png + ": " + error);
}

void BM_Mode13FrameCopy(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x13);
  Frames frames(64000);
  bench_check::against_memcpy(
      state, "Mode13FrameCopy", [&] { pc::vga_write(0xA0000, frames.source.data(), 64000); }, 64, 64000, frames.feed);
  state.SetBytesProcessed(int64_t(state.iterations()) * 64000);
}
BENCHMARK(BM_Mode13FrameCopy);

// The same frame copied again but for one square that moves: most blocks of
// video memory are left as they were.
void BM_Mode13FrameCopyOneSquareMoving(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x13);
  Frames frames(64000, true);
  bench_check::against_memcpy(
      state, "Mode13FrameCopyOneSquareMoving", [&] { pc::vga_write(0xA0000, frames.source.data(), 64000); }, 64,
      64000, frames.feed);
  state.SetBytesProcessed(int64_t(state.iterations()) * 64000);
}
BENCHMARK(BM_Mode13FrameCopyOneSquareMoving);

void BM_Vesa640x480FrameCopyThroughFiveBanks(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x4F02, 0x101);
  Frames frames(640 * 480);
  auto copy = [&] {
    const uint8_t* frame = frames.source.data();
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
  bench_check::against_memcpy(state, "Vesa640x480FrameCopyThroughFiveBanks", copy, 16, 640 * 480, frames.feed);
  state.SetBytesProcessed(int64_t(state.iterations()) * 640 * 480);
}
BENCHMARK(BM_Vesa640x480FrameCopyThroughFiveBanks);

// Each plane of a 320 x 200 frame written with its own map mask, beside the
// same 64,000 bytes copied with chain-4 on; each from a buffer of its own
// fed frames in turn, the copy read after each run of either.
void BM_UnchainedPlaneCopies(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x13);
  Frames planes_of(4 * 16000), frames(64000);
  auto planes = [&] {
    const uint8_t* f = planes_of.source.data();
    for (int p = 0; p < 4; ++p) {
      pc::outpw(0x3C4, uint16_t(((1 << p) << 8) | 2));
      pc::vga_write(0xA0000, f + 16000 * p, 16000);
    }
  };
  auto mode13 = [&] {
    pc::outpw(0x3C4, 0x0E04);  // chain-4 on, all planes
    pc::outpw(0x3C4, 0x0F02);
    pc::vga_write(0xA0000, frames.source.data(), 64000);
    pc::outpw(0x3C4, 0x0604);  // unchained again
  };
  pc::outpw(0x3C4, 0x0604);
  bench_check::Digest read;
  bench_check::Chunks c = bench_check::frame_copies("UnchainedPlaneCopies", 16, 64000, planes_of.feed);
  c.yardstick_each = [&] {
    const pc::Vga& vga = pc::vga();
    read.add(vga.vram(), 64000);
    frames.feed->advance();
  };
  bench_check::against(state, "mode13_copy", planes, mode13, std::move(c));
  state.SetBytesProcessed(int64_t(state.iterations()) * 64000);
}
BENCHMARK(BM_UnchainedPlaneCopies);

// The mouse driver's pointer shown, at place `p` (0 or 1).
void point_at(int p) {
  pc::Regs r;
  r.set_ax(0);  // a program takes the mouse, shows its pointer, moves it
  pc::int386(0x33, r);
  r.set_ax(1);
  pc::int386(0x33, r);
  r.set_ax(4);
  r.set_cx(uint16_t(100 + 291 * p));
  r.set_dx(uint16_t(40 + 93 * p));
  pc::int386(0x33, r);
}

// Picture k of a cycle of four is made from screen k - 1 of four with the
// pointer at place (k - 1) / 2: every run has other bytes on the screen
// than the one before, and the pointer stands still over two screens, so
// that a picture kept on the pointer's place alone meets it again over
// other bytes. Picture 0, which the runs that size the blocks make, is the
// last screen with the first picture's pointer: so even in a run of one.
int screen_of(int64_t k) { return int((k + 3) % 4); }
int place_of(int64_t k) { return k == 0 ? 0 : int(k - 1) / 2; }

// Each picture made checked, one a run; `start(k)` sets what picture k is
// made from.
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

// Screen `v` of four: `n` bytes, each other than its byte on the screen
// before (`salt` tells a plane's from another's).
std::vector<uint8_t> screen_bytes(uint32_t n, int v, int salt = 0) {
  std::vector<uint8_t> bytes(n);
  for (uint32_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 7 + i / 320 + 31 * uint32_t(v) + 89 * uint32_t(salt));
  return bytes;
}

// The DAC's colours for picture k: every entry other than for the picture
// before, and for picture 0 (the runs that size the blocks) other than for
// picture 1, so that colours kept from an earlier picture, on the video mode
// or anything else that stays, show even in a run of one.
void set_dac(int64_t k) {
  pc::outp(0x3C8, 0);
  for (int i = 0; i < 768; ++i) pc::outp(0x3C9, uint8_t((i * 5 + i / 3 + 23 * k) & 63));
}

// The host's picture of the screen, beside memcpy of the picture's bytes.
// The window makes its picture again only when the screen or the pointer
// changed (picture_generation()), and may rightly keep the picture of a
// screen left as it was. So before each run, outside the timing, the program
// writes its next screen through the VGA's memory functions, which count the
// change as the window sees it, and moves the pointer (place_of()): the
// picture is made whole, as the window then makes it, with the pointer drawn
// over it, in colours of the picture's own (set_dac()). `paint(v)` writes
// screen v of four.
template <class Paint>
void render(benchmark::State& state, const std::string& name, Paint paint) {
  pictures(state, name, [] { return pc::render_screen(true); }, [paint](int64_t k) {
    paint(screen_of(k));
    point_at(place_of(k));
    set_dac(k);
  });
}

// Screen v over the window at A0000h, every plane the map mask enables.
void paint_window(uint32_t n, int v) {
  const std::vector<uint8_t> bytes = screen_bytes(n, v);
  pc::vga_write(0xA0000, bytes.data(), n);
}

// A 640 x 480 screen of 256 colours through the VESA window, bank by bank.
void BM_RenderVesaPicture(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x4F02, 0x101);
  render(state, "RenderVesaPicture", [](int v) {
    const std::vector<uint8_t> bytes = screen_bytes(640 * 480, v);
    for (int bank = 0; bank < 5; ++bank) {
      pc::Regs r;
      r.set_ax(0x4F05);
      r.set_bx(0);
      r.set_dx(uint16_t(bank));
      pc::int386(0x10, r);
      pc::vga_write(0xA0000, bytes.data() + size_t(bank) * 65536, bank < 4 ? 65536 : 45056);
    }
  });
}
BENCHMARK(BM_RenderVesaPicture);

// Mode 12h's four planes, each written with its own map mask.
void BM_RenderPlanarPicture(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x12);
  render(state, "RenderPlanarPicture", [](int v) {
    for (int p = 0; p < 4; ++p) {
      pc::outpw(0x3C4, uint16_t(((1 << p) << 8) | 2));
      const std::vector<uint8_t> bytes = screen_bytes(38400, v, p);
      pc::vga_write(0xA0000, bytes.data(), 38400);
    }
    pc::outpw(0x3C4, 0x0F02);
  });
}
BENCHMARK(BM_RenderPlanarPicture);

void BM_RenderMode13Picture(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x13);
  render(state, "RenderMode13Picture", [](int v) { paint_window(64000, v); });
}
BENCHMARK(BM_RenderMode13Picture);

// The window's picture kept up to date (update_screen) while one square
// moves on a still mode 13h screen: before each run the program copies its
// whole next frame again, alike but for the square (screen_of(k) of four).
// Each cycle starts from a picture drawn whole, outside the timing.
void BM_KeepMode13PictureOneSquareMoving(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x13);
  static Frames frames(64000, true);
  static pc::Frame kept;
  static uint64_t as_of = 0;
  static std::vector<uint8_t> drawn;
  auto paint = [](int v) { pc::vga_write(0xA0000, frames.frames[size_t(v)].data(), 64000); };
  bench_check::Chunks c;
  c.name = "KeepMode13PictureOneSquareMoving";
  c.word = "picture";
  c.cycle = 4;
  c.start = [paint](int64_t k) {
    if (k == 1) {
      paint(screen_of(0));
      as_of = 0;
      pc::update_screen(kept, as_of, drawn);
    }
    paint(screen_of(k));
  };
  c.digest = [](int64_t) { return bench_check::digest(kept.pixels.data(), kept.pixels.size() * 4); };
  c.picture = [](int64_t, const std::string& png) { write_picture(kept, png); };
  bench_check::against(state, "memcpy", [] { pc::update_screen(kept, as_of, drawn); },
                       bench_yardstick::Memcpy(64000 * 4), std::move(c));
}
BENCHMARK(BM_KeepMode13PictureOneSquareMoving);

// The 80 x 25 text screen as the host refreshes it at every retrace: 720 x 400
// pixels of glyphs, a screen full of characters of every colour.
void BM_RenderTextPicture(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x03);
  render(state, "RenderTextPicture", [](int v) {
    std::vector<uint8_t> cells(4000);
    for (size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = uint8_t(32 + (i / 2 + 7 * size_t(v)) % 95);
      cells[i + 1] = uint8_t(i * 7 + 37 * size_t(v));
    }
    pc::vga_write(0xB8000, cells.data(), uint32_t(cells.size()));
  });
}
BENCHMARK(BM_RenderTextPicture);

// Four pictures of mode 13h in turn, each the picture of another screen
// with the pointer at its place, put into the same frame before each run:
// the scaling reads the same address every run, other bytes at it.
void BM_ScaleMode13ForAWindowAtThree(benchmark::State& state) {
  pc::boot(pc::Config{});
  set_mode(0x13);
  static pc::Frame made[4], from;
  for (int64_t k = 1; k <= 4; ++k) {
    paint_window(64000, screen_of(k));
    point_at(place_of(k));
    made[k - 1] = pc::render_screen(true);
  }
  from = made[3];
  pictures(state, "ScaleMode13ForAWindowAtThree", [] { return pc::scale_for_display(from, 3); }, [](int64_t k) {
    const pc::Frame& f = made[screen_of(k)];
    std::copy(f.pixels.begin(), f.pixels.end(), from.pixels.begin());
  });
}
BENCHMARK(BM_ScaleMode13ForAWindowAtThree);

}  // namespace

BENCHMARK_MAIN();
