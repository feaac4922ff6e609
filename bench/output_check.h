// A bench times work only when the work did what it stands for: a run that
// made silence, left a frame as it was cleared or decoded the wrong bytes
// stops the bench with a message instead of printing the speed of nothing.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/yardstick.h"
#include "platform/devices/audio_mixer.h"
#include "platform/machine/clock.h"

namespace bench_check {

[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "bench: %s; its figure would measure nothing\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void require(bool ok, const std::string& what) {
  if (!ok) fail(what);
}

// True when the n bytes are not all the same: something was drawn or mixed
// over what was cleared.
inline bool varied(const uint8_t* p, size_t n) {
  for (size_t i = 1; i < n; ++i)
    if (p[i] != p[0]) return true;
  return false;
}

// The mixer's output, counted: frames heard, and those sounding: louder than
// the noise of a synthesiser's dither, which keeps the last bit or two of
// silence moving in nearly half the frames.
constexpr int kDitherLevel = 8;

struct Heard {
  int64_t frames = 0, loud = 0;
};

struct HeardSink : pc::AudioSink {
  Heard heard;
  void write(const int16_t* f, int count) override {
    heard.frames += count;
    auto sounds = [](int16_t v) { return v > kDitherLevel || v < -kDitherLevel; };
    for (int i = 0; i < count; ++i) heard.loud += sounds(f[2 * i]) || sounds(f[2 * i + 1]);
  }
  // Whether most of what it heard after `before` (what it had heard when the
  // work began) was sound.
  bool sounded(Heard before = {}) const {
    const int64_t frames = heard.frames - before.frames, loud = heard.loud - before.loud;
    return frames > 0 && loud * 2 > frames;
  }
  // Stops the bench unless it sounded.
  void require_sound(const std::string& what, Heard before = {}) const {
    if (!sounded(before))
      fail(what + " made " + std::to_string(heard.loud - before.loud) + " sounding frames of " +
           std::to_string(heard.frames - before.frames));
  }
};

// Seconds of the PC's sound, one a run, mixed into `sink`, each of which must
// be mostly sound on its own: a check over all the runs together would pass
// or fail with the count the library picks. `each` starts a run's sound
// afresh where it would fade.
template <class Each>
void heard_seconds(benchmark::State& state, const HeardSink& sink, const std::string& what, Each&& each) {
  int64_t second = 0;
  bench_yardstick::against_real_time(state, 1.0, [&] {
    each();
    const Heard before = sink.heard;
    pc::advance_to(pc::now() + pc::kPitHz);
    pc::mixer().mix_to_now();
    ++second;
    if (!sink.sounded(before)) sink.require_sound(what + " (in its second " + std::to_string(second) + ")", before);
  });
}

inline void heard_seconds(benchmark::State& state, const HeardSink& sink, const std::string& what) {
  heard_seconds(state, sink, what, [] {});
}

inline std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How many of the n bytes differ between a and b: what a drawing put over
// the picture without it.
inline size_t differing(const uint8_t* a, const uint8_t* b, size_t n) {
  size_t d = 0;
  for (size_t i = 0; i < n; ++i) d += a[i] != b[i];
  return d;
}

// The size of the body of a screen dump in the raw form (--dump-screen
// FILE.bin, or a script's screenshot), 0 when the file holds none.
inline uint32_t dump_body_size(const std::vector<uint8_t>& d) {
  const uint32_t body = d.size() >= 24 ? uint32_t(d[20] | d[21] << 8 | d[22] << 16 | uint32_t(d[23]) << 24) : 0;
  return d.size() >= 24 + size_t(body) ? body : 0;
}

// A screen dump in the raw form whose picture is not one colour all over.
inline void require_drawn_screen(const std::string& path, const std::string& what) {
  const std::vector<uint8_t> d = file_bytes(path);
  const uint32_t body = dump_body_size(d);
  require(body > 0 && varied(d.data() + 24, body), what + " left a blank screen");
}

// The picture of a raw screen dump in a mode of a byte a pixel (256 colours),
// a colour index a pixel, row after row; empty when it holds another mode.
struct DumpedPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};
inline DumpedPicture dumped_picture(const std::string& path) {
  const std::vector<uint8_t> d = file_bytes(path);
  const uint32_t body = dump_body_size(d);
  DumpedPicture p;
  if (body == 0 || (d[10] != 2 && d[10] != 3)) return p;  // 256-colour, VESA 8-bit
  p.width = d[12] | d[13] << 8;
  p.height = d[14] | d[15] << 8;
  if (size_t(p.width) * size_t(p.height) != body) return {};
  p.pixels.assign(d.begin() + 24, d.begin() + 24 + body);
  return p;
}

// Seconds of sound in a WAV file of the mixer's (--audio-out): its frames
// with a sample that is not silent.
inline double seconds_of_sound(const std::string& path) {
  const std::vector<uint8_t> d = file_bytes(path);
  int64_t loud = 0;
  for (size_t i = 44; i + 3 < d.size(); i += 4) loud += (d[i] | d[i + 1] | d[i + 2] | d[i + 3]) != 0;
  return double(loud) / pc::kMixRate;
}

}  // namespace bench_check
