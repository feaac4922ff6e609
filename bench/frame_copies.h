// Frame copies into video memory, for bench_check::against(). A copy reads
// its frame from the same host buffers every run, as a program's frame copy
// does; between runs (outside the timing) the next frame is put into them,
// every 64-byte block other than the one before at its place (frame_byte()),
// so that only what the copy reads tells the frames apart, never where it
// reads them. Each copy writes `bytes` from the start of video memory, over
// the copy before it, so each is digested as soon as it is made (the copy's
// bytes only, and the blocks the VGA noted it changed, which the window
// draws again), and after the chunk's last the whole of video memory too,
// for what a copy may have written elsewhere. Video memory is cleared
// before each chunk, and the frames start from the first again.
//
// The yardstick does the same between its runs (FrameMemcpy): it reads the
// copy it made and the next frame is put into the buffer it copies from, so
// that both meet the caches alike and the ratio compares the copies alone.
#pragma once
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/output_check.h"
#include "bench/yardstick.h"
#include "platform/devices/screen.h"
#include "platform/devices/vga.h"

namespace bench_check {

constexpr int kCopyFrames = 4;

// Byte i of frame v (0 to kCopyFrames - 1) made from `base` in steps of
// `step`. From a frame to the next every 64-byte block changes, but one of
// its 16-byte quarters not at all and another in one byte only, other
// quarters and bytes in each block and frame: so a copy that judges a block,
// or a block of an unchained plane (16 bytes of the source), by a part of it
// misses changes. From the last frame to the first most bytes change.
inline uint8_t frame_byte(uint8_t base, size_t i, int v, uint8_t step) {
  const size_t block = i / 64, quarter = i % 64 / 16;
  for (size_t u = 1; u <= size_t(v); ++u) {
    if (quarter == (block + u) % 4) continue;
    if (quarter == (block + u + 2) % 4 && i % 16 != (block + u) % 16) continue;
    base = uint8_t(base + step);
  }
  return base;
}

// Frames in turn: `put(v)` writes frame v (0 to kCopyFrames - 1) into the
// buffers the copy reads. The frame before the first is the last, which the
// runs that size the blocks copy.
class FrameFeed {
 public:
  explicit FrameFeed(std::function<void(int v)> put) : put_(std::move(put)) { put_(next_); }
  void restart() {
    next_ = 0;
    put_(next_);
  }
  void advance() {
    next_ = (next_ + 1) % kCopyFrames;
    put_(next_);
  }

 private:
  std::function<void(int)> put_;
  int next_ = kCopyFrames - 1;
};

// What the VGA says a copy of `bytes` changed, for the window: whether its
// count of changes moved, and which 64-byte blocks of the video memory it
// wrote it stamped. (The blocks beyond are looked at once a chunk: reading
// every block's stamp after every copy would leave the copy colder caches
// than its yardstick's.)
inline void add_changes(Digest& d, uint64_t since, uint32_t bytes) {
  const pc::Vga& vga = pc::vga();
  d.add_value(vga.changes() > since);
  uint64_t bits = 0;
  for (uint32_t b = 0; b < bytes; b += 64) {
    bits = bits << 1 | uint64_t(vga.vram_written(since, b, std::min(b + 64, bytes)));
    if (b % 4096 == 4032) d.add_value(std::exchange(bits, 0));
  }
  d.add_value(bits);
}

// `runs` copies a chunk, each of `bytes`, the frames from `feed`.
inline Chunks frame_copies(const std::string& name, int64_t runs, uint32_t bytes, std::shared_ptr<FrameFeed> feed) {
  auto copies = std::make_shared<Digest>();
  auto since = std::make_shared<uint64_t>(0), chunk_since = std::make_shared<uint64_t>(0);
  Chunks c;
  c.name = name;
  c.word = "chunk";
  c.runs = runs;
  c.start = [copies, feed, since, chunk_since](int64_t) {
    feed->restart();
    std::memset(pc::vga().vram(), 0, pc::Vga::kVramSize);
    *copies = Digest();
    *since = *chunk_since = pc::vga().changes();
  };
  c.each = [copies, bytes, feed, since](int64_t) {
    const pc::Vga& vga = pc::vga();
    copies->add(vga.vram(), bytes);
    add_changes(*copies, *since, bytes);
    *since = vga.changes();
    feed->advance();
  };
  c.digest = [copies, bytes, chunk_since](int64_t) {
    const pc::Vga& vga = pc::vga();
    copies->add(vga.vram(), pc::Vga::kVramSize);
    copies->add_value(vga.vram_written(*chunk_since, bytes, pc::Vga::kVramSize));
    return copies->value();
  };
  c.picture = [](int64_t, const std::string& png) {
    std::string error;
    if (!pc::write_png(png, pc::render_screen(false), error)) fail(png + ": " + error);
  };
  return c;
}

// The copies' yardstick: memcpy of n bytes between host buffers, from one
// buffer fed frames as the copies' are, its copy read between runs as
// theirs is.
class FrameMemcpy {
 public:
  explicit FrameMemcpy(size_t n) : frames_(make_frames(n)), from_(n), to_(n), feed_([this](int v) { fill(v); }) {}
  FrameMemcpy(const FrameMemcpy&) = delete;  // its feed writes into its own buffer
  FrameMemcpy& operator=(const FrameMemcpy&) = delete;
  void operator()() {
    std::memcpy(to_.data(), from_.data(), to_.size());
    benchmark::DoNotOptimize(to_.data());
  }
  void between() {
    read_.add(to_.data(), to_.size());
    feed_.advance();
  }

 private:
  static std::vector<std::vector<uint8_t>> make_frames(size_t n) {
    std::vector<std::vector<uint8_t>> frames(kCopyFrames, std::vector<uint8_t>(n));
    for (size_t v = 0; v < frames.size(); ++v)
      for (size_t i = 0; i < n; ++i) frames[v][i] = frame_byte(uint8_t(i * 5 + i / 640), i, int(v), 41);
    return frames;
  }
  void fill(int v) { std::memcpy(from_.data(), frames_[size_t(v)].data(), from_.size()); }
  std::vector<std::vector<uint8_t>> frames_;
  std::vector<uint8_t> from_, to_;
  FrameFeed feed_;
  Digest read_;
};

// The copy `work` of `bytes` a run against FrameMemcpy of as many bytes;
// `runs` copies a chunk.
template <class Work>
bench_yardstick::Figures against_memcpy(benchmark::State& state, const std::string& name, Work&& work, int64_t runs,
                                        uint32_t bytes, std::shared_ptr<FrameFeed> feed) {
  FrameMemcpy yardstick(bytes);
  Chunks c = frame_copies(name, runs, bytes, std::move(feed));
  c.yardstick_each = [&yardstick] { yardstick.between(); };
  return against(state, "memcpy", work, yardstick, std::move(c));
}

}  // namespace bench_check
