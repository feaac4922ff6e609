// The output of frame copies into video memory, for bench_check::against():
// each copy writes `bytes` from the start of video memory, over the copy
// before it, so each is digested as soon as it is made (outside the timing,
// the copy's bytes only), and after the chunk's last the whole of video
// memory too, for what a copy may have written elsewhere. Video memory is
// cleared before each chunk, and `restart` takes the frames from the first
// again.
#pragma once
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "bench/output_check.h"
#include "platform/devices/screen.h"
#include "platform/devices/vga.h"

namespace bench_check {

inline Chunks frame_copies(const std::string& name, int64_t runs, uint32_t bytes, std::function<void()> restart) {
  auto copies = std::make_shared<Digest>();
  Chunks c;
  c.name = name;
  c.word = "chunk";
  c.runs = runs;
  c.start = [copies, restart = std::move(restart)](int64_t) {
    restart();
    std::memset(pc::vga().vram(), 0, pc::Vga::kVramSize);
    *copies = Digest();
  };
  c.each = [copies, bytes](int64_t) {
    const pc::Vga& vga = pc::vga();
    copies->add(vga.vram(), bytes);
  };
  c.digest = [copies](int64_t) {
    const pc::Vga& vga = pc::vga();
    copies->add(vga.vram(), pc::Vga::kVramSize);
    return copies->value();
  };
  c.picture = [](int64_t, const std::string& png) {
    std::string error;
    if (!pc::write_png(png, pc::render_screen(false), error)) fail(png + ": " + error);
  };
  return c;
}

}  // namespace bench_check
