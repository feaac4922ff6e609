// A bench times work only when the work made exactly what it must: the
// output of every run (frames, sound, the world after its turns, decoded
// bytes) is digested a chunk at a time (a frame, a second, a turn, a block)
// and compared with the bench's golden, bench/golden/<bench>.txt, made by
// the same work on the same input. The first chunk that differs stops the
// bench with its name, instead of printing the speed of other work.
//
// The work is deterministic in virtual time, so the check is exact. The
// chunks come in cycles: before a cycle's first chunk the bench puts its
// work back to the state it starts from, so the golden holds one cycle
// whatever count of runs the library picks. UPDATE_GOLDEN=1 renews the
// golden on purpose (it first makes one whole cycle outside the timing) and
// writes each chunk's picture, where it has one, under
// golden_review/bench/ in the build folder, to be looked at before
// committing; a difference writes the picture now there too.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/yardstick.h"
#include "platform/devices/audio_mixer.h"
#include "platform/machine/clock.h"
#include "platform/machine/stream_hash.h"

namespace bench_check {

using bench_files::fail;
using bench_files::require;

// The digest of a chunk's bytes: the stream hash the world's hash uses, so
// that digesting a frame costs little next to drawing it.
struct Digest : pc::StreamHash {
  void add(const void* data, size_t n) { bytes(data, n); }
  template <class T>
  void add_value(const T& v) {
    add(&v, sizeof v);
  }
};

inline uint64_t digest(const void* data, size_t n) {
  Digest d;
  d.add(data, n);
  return d.value();
}

// Rows of a picture, `width` bytes each, `pitch` apart.
inline uint64_t digest_rows(const uint8_t* p, int width, int height, int pitch) {
  Digest d;
  for (int y = 0; y < height; ++y) d.add(p + size_t(y) * size_t(pitch), size_t(width));
  return d.value();
}

inline bool updating_golden() {
  const char* u = std::getenv("UPDATE_GOLDEN");
  return u && std::string(u) == "1";
}

inline std::string hex(uint64_t v) {
  char s[17];
  std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(v));
  return s;
}

// Writes what a chunk stands for at the path given: a picture (.png) or a
// sound (.wav), as the chunk's review suffix says.
using Picture = std::function<void(const std::string& path)>;

namespace golden_detail {

// The program's golden file, read once; written back at exit when renewed.
// Lines: case, chunk word, chunk number, digest.
class File {
 public:
  struct Chunk {
    std::string word;
    uint64_t digest;
  };
  static File& get() {
    static File f;
    return f;
  }
  ~File() {
    if (!dirty_) return;
    std::ostringstream out;
    out << "# " << kName << ": the digest of each chunk of each case's output (case, chunk, digest).\n"
        << "# Renewed only on purpose: UPDATE_GOLDEN=1 " << kName << "\n";
    for (const auto& [name, chunks] : cases_)
      for (const auto& [n, c] : chunks) out << name << " " << c.word << " " << n << " " << hex(c.digest) << "\n";
    std::filesystem::create_directories(path_.parent_path());
    std::ofstream(path_, std::ios::binary) << out.str();
    std::fprintf(stderr, "bench: renewed %s\n", path_.c_str());
  }
  std::map<int64_t, Chunk>& of(const std::string& name, bool renewing) {
    if (renewing && renewed_.insert(name).second) {
      cases_[name].clear();
      dirty_ = true;
    }
    return cases_[name];
  }
  static constexpr const char* kName = BENCH_NAME;

 private:
  // bench_<name>'s golden is <name>.txt.
  File() : path_(bench_files::golden_dir() / (std::string(kName).substr(6) + ".txt")) {
    std::ifstream in(path_);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::string name, word, value;
      int64_t n = 0;
      if (fields >> name >> word >> n >> value) cases_[name][n] = Chunk{word, std::stoull(value, nullptr, 16)};
    }
  }
  std::filesystem::path path_;
  std::map<std::string, std::map<int64_t, Chunk>> cases_;
  std::set<std::string> renewed_;
  bool dirty_ = false;
};

}  // namespace golden_detail

// One case of the program's golden: the digests of its chunks, numbered from
// 1, each called `word` in messages ("frame 3 differs").
class Golden {
 public:
  Golden(std::string name, std::string word, std::string review_suffix = ".png")
      : name_(std::move(name)), word_(std::move(word)), suffix_(std::move(review_suffix)),
        chunks_(golden_detail::File::get().of(name_, updating_golden())) {}

  const std::string& name() const { return name_; }

  // Chunk n's digest against the golden's (renewing it, when asked, with a
  // check that the same chunk made twice came out the same). `picture`, when
  // given, is written for review on renewal and on a difference; `more` adds
  // to the message of a difference.
  void expect(int64_t n, uint64_t got, const Picture& picture = {}, const std::string& more = "") {
    const std::string chunk = word_ + " " + std::to_string(n);
    auto it = chunks_.find(n);
    if (updating_golden()) {
      if (it == chunks_.end()) {
        chunks_[n] = {word_, got};
        if (picture) review(n, picture);
        return;
      }
      if (it->second.digest != got)
        fail(where() + ": " + chunk + " came out otherwise when made again (" + hex(it->second.digest) + ", then " +
             hex(got) + "): the work is not deterministic" + more);
      return;
    }
    if (it == chunks_.end())
      fail(where() + ": the golden has no " + chunk + " (UPDATE_GOLDEN=1 renews it on purpose)");
    if (it->second.digest == got) return;
    const std::string png = picture ? review(n, picture) : "";
    fail(where() + ": " + chunk + " differs from its golden (golden " + hex(it->second.digest) + ", now " + hex(got) +
         ")" + more + (png.empty() ? "" : "; what it made now: " + png));
  }

 private:
  std::string where() const { return std::string(golden_detail::File::kName) + " " + name_; }
  std::string review(int64_t n, const Picture& picture) const {
    const std::filesystem::path dir = bench_files::review_dir() / golden_detail::File::kName / name_;
    std::filesystem::create_directories(dir);
    const std::string path = (dir / (word_ + "_" + std::to_string(n) + suffix_)).string();
    picture(path);
    return path;
  }
  std::string name_, word_, suffix_;
  std::map<int64_t, golden_detail::File::Chunk>& chunks_;
};

// A bench's output checked chunk by chunk: `runs` runs of the work make one
// chunk, and after `cycle` chunks the work starts again from its first
// state. `start(k)` runs before chunk k (1 to cycle; at 1 the bench puts its
// work back to its first state), `digest(k)` after it, and `each(k)`, when
// given, after every run of it (what each run made, where the next run
// overwrites it: a frame copy); all outside the timing. `picture(k, png)`,
// when given, draws chunk k's output for review.
struct Chunks {
  std::string name;       // the case in the golden
  std::string word;       // what a chunk is: "frame", "turn", "second", "block"
  int64_t cycle = 1;
  int64_t runs = 1;
  std::function<void(int64_t k)> start;
  std::function<uint64_t(int64_t k)> digest;
  std::function<void(int64_t k)> each;
  std::function<void(int64_t k, const std::string& path)> picture;
  std::string review_suffix = ".png";
  std::function<std::string(int64_t k)> more;  // says more about a difference
  // Instead of `digest`: a chunk of several parts checks each itself, as
  // the golden's "word" 1, 2, ... (a run's blocks of decoded bytes).
  std::function<void(int64_t k, Golden& golden)> check;
  // After every run of the yardstick, outside its timing: what `each` does
  // for the work (bench_yardstick::Between).
  std::function<void()> yardstick_each;
};

class ChunkCheck {
 public:
  explicit ChunkCheck(Chunks c) : c_(std::move(c)), golden_(c_.name, c_.word, c_.review_suffix) {}
  void before() {
    k_ = k_ % c_.cycle + 1;
    if (c_.start) c_.start(k_);
  }
  void after() {
    const int64_t k = k_;
    if (c_.check) {
      c_.check(k, golden_);
      return;
    }
    Picture picture;
    if (c_.picture) picture = [this, k](const std::string& png) { c_.picture(k, png); };
    const uint64_t got = c_.digest(k);
    golden_.expect(k, got, picture, c_.more ? c_.more(k) : "");
  }
  // When renewing: one whole cycle made outside the timing, so the golden
  // holds every chunk whatever count of runs the library then picks.
  template <class Work>
  void renew_cycle(Work& work) {
    if (!updating_golden()) return;
    for (int64_t k = 0; k < c_.cycle; ++k) {
      before();
      for (int64_t r = 0; r < c_.runs; ++r) {
        work();
        if (c_.each) c_.each(k_);
      }
      after();
    }
    k_ = 0;
  }
  bench_yardstick::Between between() {
    bench_yardstick::Between b{c_.runs, [this] { before(); }, [this] { after(); }, {}, c_.yardstick_each};
    if (c_.each) b.each = [this] { c_.each(k_); };
    return b;
  }

 private:
  Chunks c_;
  Golden golden_;
  int64_t k_ = 0;
};

// against() and against_real_time() with the output checked.
template <class Work, class Yardstick>
bench_yardstick::Figures against(benchmark::State& state, const std::string& name, Work&& work, Yardstick&& yardstick,
                                 Chunks chunks) {
  ChunkCheck check(std::move(chunks));
  check.renew_cycle(work);
  return bench_yardstick::against(state, name, work, yardstick, check.between());
}

template <class Work>
void against_real_time(benchmark::State& state, double virtual_seconds_per_run, Work&& work, Chunks chunks) {
  ChunkCheck check(std::move(chunks));
  check.renew_cycle(work);
  bench_yardstick::against_real_time(state, virtual_seconds_per_run, work, check.between());
}

// The PC's mixed sound as it comes, kept as the host's sound ring would
// take it: `take()` gives the digest of what came since the last take (its
// frames and their count), made outside the timing; `last` keeps those
// frames for review.
struct SoundDigest : pc::AudioSink {
  std::vector<int16_t> frames, last;
  SoundDigest() { frames.reserve(2 * 2 * pc::kMixRate); }
  void write(const int16_t* f, int count) override { frames.insert(frames.end(), f, f + 2 * count); }
  uint64_t take() {
    Digest d;
    d.add(frames.data(), frames.size() * 2);
    d.add_value(int64_t(frames.size() / 2));
    last.swap(frames);
    frames.clear();
    return d.value();
  }
};

// Interleaved 16-bit stereo frames as a WAV file (at the mixer's rate unless
// told otherwise).
inline void write_wav(const std::string& path, const std::vector<int16_t>& frames, int rate = pc::kMixRate) {
  pc::WavWriter out;
  if (out.open(path, nullptr, rate)) out.write(frames.data(), int(frames.size() / 2));
}

inline std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first `seconds` seconds of a WAV file of the mixer's (--audio-out),
// each a chunk of `golden`; `what` names the run in a message.
inline void expect_seconds_of_wav(Golden& golden, const std::string& wav, int seconds, const std::string& what) {
  const std::vector<uint8_t> sound = file_bytes(wav);
  constexpr size_t kHeader = 44, kSecond = size_t(pc::kMixRate) * 4;
  require(sound.size() >= kHeader + size_t(seconds) * kSecond,
          what + " left " + std::to_string(sound.size()) + " bytes of sound for its " + std::to_string(seconds) + " seconds");
  for (int n = 0; n < seconds; ++n) {
    const uint8_t* second = sound.data() + kHeader + size_t(n) * kSecond;
    golden.expect(n + 1, digest(second, kSecond), [second](const std::string& path) {
      const auto* f = reinterpret_cast<const int16_t*>(second);
      write_wav(path, std::vector<int16_t>(f, f + kSecond / 2));
    });
  }
}

// Decoded bytes, `block` at a time, each a chunk of `golden` numbered from
// `first`; a block that differs also names its first byte that is not the
// original's (the bytes that were packed). `with(b, digest)`, when given,
// adds what the work kept beside block b (counted from 0) to its digest. A
// golden is renewed only from bytes that are the original's.
inline void expect_blocks(Golden& golden, const std::vector<uint8_t>& out, const std::vector<uint8_t>& original,
                          size_t block, const std::function<void(size_t b, Digest& d)>& with = {},
                          int64_t first = 1) {
  for (size_t from = 0; from < original.size(); from += block) {
    const size_t n = std::min(block, original.size() - from);
    const auto begin = out.begin() + ptrdiff_t(from), end = begin + ptrdiff_t(n);
    const auto at = std::mismatch(begin, end, original.begin() + ptrdiff_t(from)).first;
    Digest d;
    d.add(out.data() + from, n);
    if (with) with(from / block, d);
    if (updating_golden() && at != end)
      fail(golden.name() + ": block " + std::to_string(first + int64_t(from / block)) + " is not the bytes packed (byte " +
           std::to_string(at - out.begin()) + "): no golden is renewed from it");
    golden.expect(first + int64_t(from / block), d.value(), {},
                  at != end ? ", first at byte " + std::to_string(at - out.begin()) + " of the output"
                  : with    ? ": its bytes are the ones packed, not what was kept beside them"
                            : "");
  }
}

// Seconds of the PC's sound, one a run, each a chunk: the mixer's output in
// that second. Before each cycle of `cycle` seconds, `power_on` starts a
// fresh PC and, with the sink on its mixer (a device unheard may skip its
// work), `set_going` sets its sound going.
template <class PowerOn, class SetGoing>
void heard_seconds(benchmark::State& state, const std::string& name, int64_t cycle, PowerOn&& power_on,
                   SetGoing&& set_going) {
  SoundDigest sink;
  bool attached = false;
  Chunks c;
  c.name = name;
  c.word = "second";
  c.cycle = cycle;
  c.start = [&](int64_t k) {
    if (k == 1) {
      if (attached) pc::mixer().remove_sink(&sink);
      power_on();
      pc::mixer().add_sink(&sink);
      attached = true;
      set_going();
    }
    sink.take();
  };
  c.digest = [&](int64_t) { return sink.take(); };
  c.picture = [&](int64_t, const std::string& wav) { write_wav(wav, sink.last); };
  c.review_suffix = ".wav";
  against_real_time(
      state, 1.0,
      [] {
        pc::advance_to(pc::now() + pc::kPitHz);
        pc::mixer().mix_to_now();
      },
      std::move(c));
  if (attached) pc::mixer().remove_sink(&sink);
}

// The size of the body of a screen dump in the raw form (--dump-screen
// FILE.bin, or a script's screenshot), 0 when the file holds none.
inline uint32_t dump_body_size(const std::vector<uint8_t>& d) {
  const uint32_t body = d.size() >= 24 ? uint32_t(d[20] | d[21] << 8 | d[22] << 16 | uint32_t(d[23]) << 24) : 0;
  return d.size() >= 24 + size_t(body) ? body : 0;
}

// The picture of a raw screen dump in a mode of a byte a pixel (256 colours),
// a colour index a pixel, row after row, and its DAC; empty when it holds
// another mode.
struct DumpedPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels, dac;
};
inline DumpedPicture dumped_picture(const std::string& path) {
  const std::vector<uint8_t> d = file_bytes(path);
  const uint32_t body = dump_body_size(d);
  DumpedPicture p;
  if (body == 0 || (d[10] != 2 && d[10] != 3)) return p;  // 256-colour, VESA 8-bit
  p.width = d[12] | d[13] << 8;
  p.height = d[14] | d[15] << 8;
  if (size_t(p.width) * size_t(p.height) != body || d.size() < 24 + size_t(body) + 16 + 768) return {};
  p.pixels.assign(d.begin() + 24, d.begin() + 24 + body);
  p.dac.assign(d.begin() + 24 + body + 16, d.begin() + 24 + body + 16 + 768);
  return p;
}

}  // namespace bench_check
