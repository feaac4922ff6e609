// fm_cores: the FM emulator cores of libadplug and our own (ymf262, the
// chip's model), timed and compared on songs the programs played. Each song
// is the FM register writes of a headless run's trace (--trace FILE;
// scripts/fm_cores.py makes them), replayed into each core as the PC's chip
// replays them: every write at its mixer frame.
//
// For each song and core it prints how many times real time the core renders
// the song (the least CPU time of a few renderings) and how far its sound is
// from the reference core's (Nuked OPL3 at its own rate, every write in its
// sample, resampled once, as the PC's chip is rendered): the differential
// test's measure in windows of 5 ms (the mean and worst difference of the
// windows' levels, and their spectral error, the magnitude spectra's squared
// difference over the reference's energy: 0 the same sound, 1 as far as
// silence is), and over third-octave bands of 46 ms windows the mean
// difference of the bands' levels and their spectral error. With --wav DIR it writes each
// rendering as DIR/<song>.<core>.wav, to be listened to and looked at.
//
//   fm_cores [--wav DIR] [--runs N] [--core NAME,...] SONG.trace...
//   fm_cores --cases [--core NAME,...]
//
// --core NAME[,NAME...]: only those cores beside the reference.
// --cases: instead of songs, the differential test's register sequences
// (platform/devices/tests/opl_reference.h), each rendered by every core at
// the chip's rate and compared with Nuked OPL3 driven directly, window by
// window; per group and core it prints how many cases keep the test's
// bounds and the figures' mean (the worst window's worst).
#include <adplug/emuopl.h>
#include <adplug/nemuopl.h>
extern "C" {
#include <adplug/nukedopl.h>
}
#include <adplug/temuopl.h>
#include <adplug/wemuopl.h>
#include <time.h>

#include "platform/devices/opl_synth.h"
#include "platform/devices/tests/opl_reference.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kChipRate = 49716;  // 14.318 MHz / 288
constexpr int64_t kPitHz = 1193182;

struct Write {
  int64_t frame;
  uint16_t reg;
  uint8_t value;
};

struct Song {
  std::string name;
  std::vector<Write> writes;
  int64_t frames = 0;
  bool second_set = false;  // writes to the OPL3's second register set
};

// The FM writes of a trace: "TICKS out PORT VALUE" lines at the AdLib ports
// and the Sound Blaster's FM ports (220h base). The song runs from its first
// write to the trace's last line.
bool load_song(const std::string& path, Song& s) {
  std::ifstream in(path);
  if (!in) return false;
  s.name = path.substr(path.find_last_of('/') + 1);
  s.name = s.name.substr(0, s.name.find('.'));
  std::string line;
  uint16_t index[2] = {0, 0x100};
  int64_t first = -1, last = 0;
  while (std::getline(in, line)) {
    long long t = 0;
    unsigned port = 0, value = 0;
    char word[8] = {};
    if (std::sscanf(line.c_str(), "%lld %7s %x %x", &t, word, &port, &value) < 2) continue;
    last = t;
    if (std::strcmp(word, "out") != 0) continue;
    int role = -1;
    if (port >= 0x388 && port <= 0x38B) role = int(port - 0x388);
    else if (port >= 0x220 && port <= 0x223) role = int(port - 0x220);
    else if (port == 0x228 || port == 0x229) role = int(port - 0x228);
    if (role < 0) continue;
    int set = role >> 1;
    if (!(role & 1)) {
      index[set] = uint16_t((set << 8) | value);
      continue;
    }
    uint16_t r = index[set];
    if ((r & 0xFF) >= 2 && (r & 0xFF) <= 4 && !(r & 0x100)) continue;  // the timers, which the chip keeps itself
    if (first < 0) first = t;
    if (r & 0x100) s.second_set = true;
    s.writes.push_back(Write{int64_t((__int128(t - first) * kRate) / kPitHz), r, uint8_t(value)});
  }
  if (first < 0) return false;
  s.frames = int64_t((__int128(last - first) * kRate) / kPitHz);
  return s.frames > kRate;
}

// A core: register writes and frames of stereo sound at kRate.
struct Core {
  std::string name;
  bool opl3;
  std::function<void()> reset;
  std::function<void(uint16_t, uint8_t)> write;
  std::function<void(int16_t*, int)> render;
};

// A Copl of libadplug, rendered in chunks as the PC's chip renders it, at
// the level the PC's mixer takes it (1/256; MAME's core renders twice as loud).
Core copl_core(const std::string& name, bool opl3, std::function<Copl*()> make, int gain256 = 256) {
  auto holder = std::make_shared<std::unique_ptr<Copl>>();
  return Core{name, opl3,
              [holder, make] {
                holder->reset(make());
                (*holder)->init();
              },
              [holder](uint16_t r, uint8_t v) {
                (*holder)->setchip(r >> 8);
                (*holder)->write(r & 0xFF, v);
                (*holder)->setchip(0);
              },
              [holder, gain256](int16_t* out, int n) {
                while (n > 0) {
                  int k = std::min(n, 1024);
                  (*holder)->update(out, k);
                  if (gain256 != 256)
                    for (int i = 0; i < 2 * k; ++i) out[i] = int16_t(out[i] * gain256 / 256);
                  out += 2 * k;
                  n -= k;
                }
              }};
}

// Nuked driven directly: its own rate, one linear resampling to the mixer's.
Core nuked_native() {
  struct State {
    opl3_chip chip;
    int16_t prev[2] = {0, 0}, cur[2] = {0, 0};
    int64_t pos = 0;  // output frames made
    int64_t made = 0; // chip samples made
  };
  auto s = std::make_shared<State>();
  return Core{"nuked-49716", true,
              [s] {
                *s = State{};
                OPL3_Reset(&s->chip, kChipRate);
              },
              [s](uint16_t r, uint8_t v) { OPL3_WriteReg(&s->chip, r, v); },
              [s](int16_t* out, int n) {
                for (int i = 0; i < n; ++i, ++s->pos) {
                  // Output frame pos lies at chip time pos * kChipRate / kRate.
                  int64_t num = s->pos * kChipRate;
                  int64_t whole = num / kRate;
                  while (s->made <= whole + 1) {
                    s->prev[0] = s->cur[0];
                    s->prev[1] = s->cur[1];
                    OPL3_Generate(&s->chip, s->cur);
                    ++s->made;
                  }
                  // prev is sample made-2, cur made-1 == whole+1.
                  int frac = int((num % kRate) * 65536 / kRate);
                  for (int c = 0; c < 2; ++c)
                    out[2 * i + c] = int16_t(s->prev[c] + (((s->cur[c] - s->prev[c]) * frac) >> 16));
                }
              }};
}

// Our own core, as the PC's chip runs it.
Core ymf262_core(int rate = kRate, bool opl3 = true) {
  auto chip = std::make_shared<std::unique_ptr<pc::Ymf262>>();
  return Core{"ymf262", true, [chip, rate, opl3] { chip->reset(new pc::Ymf262(rate, opl3)); },
              [chip](uint16_t r, uint8_t v) { (*chip)->write(r, v); },
              [chip](int16_t* out, int n) { (*chip)->render(out, n); }};
}

std::vector<int16_t> render(Core& core, const Song& s) {
  std::vector<int16_t> out(size_t(s.frames) * 2);
  core.reset();
  int64_t at = 0;
  for (const Write& w : s.writes) {
    int64_t f = std::min(w.frame, s.frames);
    if (f > at) core.render(out.data() + 2 * at, int(f - at));
    at = std::max(at, f);
    core.write(w.reg, w.value);
  }
  if (s.frames > at) core.render(out.data() + 2 * at, int(s.frames - at));
  return out;
}

double cpu_now() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// --- spectra -------------------------------------------------------------------
constexpr int kWindow = 2048, kHop = 1024;

using pc::oplref::fft;

// Magnitude spectra of one channel, window by window.
std::vector<std::vector<double>> spectra(const std::vector<int16_t>& s, int channel) {
  std::vector<std::vector<double>> out;
  const size_t frames = s.size() / 2;
  std::vector<std::complex<double>> buf(kWindow);
  for (size_t start = 0; start + kWindow <= frames; start += kHop) {
    for (int i = 0; i < kWindow; ++i) {
      double hann = 0.5 - 0.5 * std::cos(2 * M_PI * i / (kWindow - 1));
      buf[size_t(i)] = hann * s[2 * (start + size_t(i)) + size_t(channel)] / 32768.0;
    }
    fft(buf);
    std::vector<double> m(kWindow / 2);
    for (int i = 0; i < kWindow / 2; ++i) m[size_t(i)] = std::abs(buf[size_t(i)]);
    out.push_back(std::move(m));
  }
  return out;
}

// Third-octave bands from 25 Hz up: a voice's partials and the beats of
// voices a few hertz apart fall in one band, so two renderings of the same
// notes whose writes land a few samples apart (the phases of their voices
// differ) come out near each other, as they sound.
std::vector<int> band_edges() {
  std::vector<int> edges;
  const double bin_hz = double(kRate) / kWindow;
  for (double f = 25; f < kRate / 2; f *= std::pow(2.0, 1.0 / 3)) {
    int b = int(f / bin_hz + 0.5);
    if (edges.empty() || b > edges.back()) edges.push_back(b);
  }
  edges.push_back(kWindow / 2);
  return edges;
}

struct Distance {
  double band_db = 0;  // mean |difference| of the bands' levels, in dB, over the bands that sound
  double error = 0;    // the bands' amplitudes' squared difference over the reference's energy
};

Distance distance(const std::vector<int16_t>& ref, const std::vector<int16_t>& got) {
  static const std::vector<int> edges = band_edges();
  // The bands' energies, window by window, of both channels of both.
  auto bands = [](const std::vector<int16_t>& s) {
    std::vector<double> out;
    for (int c = 0; c < 2; ++c)
      for (const auto& w : spectra(s, c))
        for (size_t e = 0; e + 1 < edges.size(); ++e) {
          double x = 0;
          for (int k = edges[e]; k < edges[e + 1]; ++k) x += w[size_t(k)] * w[size_t(k)];
          out.push_back(x);
        }
    return out;
  };
  const std::vector<double> a = bands(ref), b = bands(got);
  // What lies 60 dB under the song's loudest band is not heard beside it (a
  // faint residue of one core where the other is silent would count most).
  const double floor = *std::max_element(a.begin(), a.end()) * 1e-6;
  double diff2 = 0, energy = 0, db = 0;
  int64_t counted = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const double x = a[i], y = b[i];
    diff2 += (std::sqrt(x) - std::sqrt(y)) * (std::sqrt(x) - std::sqrt(y));
    energy += x;
    if (x < floor && y < floor) continue;
    db += std::fabs(10 * std::log10(std::max(x, floor) / std::max(y, floor)));
    ++counted;
  }
  Distance d;
  d.band_db = counted ? db / double(counted) : 0;
  d.error = energy > 0 ? diff2 / energy : 0;
  return d;
}

void write_wav(const std::string& path, const std::vector<int16_t>& s) {
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const uint32_t bytes = uint32_t(s.size() * 2);
  f.write("RIFF", 4);
  u32(36 + bytes);
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(2);
  u32(kRate);
  u32(kRate * 4);
  u16(4);
  u16(16);
  f.write("data", 4);
  u32(bytes);
  f.write(reinterpret_cast<const char*>(s.data()), std::streamsize(bytes));
}

// libadplug's cores at `rate`; MAME's at half its gain, as the PC's mixer
// took it.
std::vector<Core> libadplug_cores(int rate) {
  return {
      copl_core("nuked", true, [rate] { return new CNemuopl(rate); }),
      copl_core("woody", true, [rate] { return new CWemuopl(rate, true, true); }),
      copl_core("mame-opl2", false,
                [rate] {
                  auto* c = new CEmuopl(rate, true, true);
                  c->settype(Copl::TYPE_OPL2);
                  return c;
                },
                128),
      copl_core("mame-dual-opl2", false,
                [rate] {
                  auto* c = new CEmuopl(rate, true, true);
                  c->settype(Copl::TYPE_DUAL_OPL2);
                  return c;
                },
                128),
      copl_core("tatsuyuki-opl2", false, [rate] { return new CTemuopl(rate, true, true); }),
  };
}

// The differential test's cases through every core, against Nuked driven
// directly: per group, the cases within the test's bounds and the figures.
int run_cases(const std::string& only) {
  namespace ref = pc::oplref;
  std::vector<Core> cores = libadplug_cores(ref::kRate);
  cores.insert(cores.begin() + 2, ymf262_core(ref::kRate));
  const std::vector<ref::Case> all = ref::cases();
  std::printf("%-10s %-16s %9s %8s %8s %8s %9s\n", "group", "core", "in bounds", "mean dB", "worst dB", "onset dB",
              "spectral");
  std::vector<std::string> groups;
  for (const ref::Case& c : all)
    if (std::find(groups.begin(), groups.end(), c.group) == groups.end()) groups.push_back(c.group);
  std::vector<ref::Stereo> refs;
  for (const ref::Case& c : all) refs.push_back(ref::render_nuked(c));
  for (Core& core : cores) {
    if (!only.empty() && ("," + only + ",").find("," + core.name + ",") == std::string::npos) continue;
    int kept_all = 0;
    for (const std::string& g : groups) {
      int n = 0, kept = 0;
      double mean = 0, worst = 0, onset = 0, spectral = 0;
      for (size_t k = 0; k < all.size(); ++k) {
        const ref::Case& c = all[k];
        if (c.group != g) continue;
        // Ours takes the case's chip; libadplug's OPL3 cores are sent what
        // a YMF262 must be sent to sound as it, its OPL2 cores the case itself.
        ref::Stereo got;
        if (core.name == "ymf262") {
          Core own = ymf262_core(ref::kRate, c.opl3);
          own.reset();
          got = ref::render_with(c.writes, c.length, own.write, own.render);
        } else {
          core.reset();
          got = ref::render_with(core.opl3 ? ref::reference_writes(c) : c.writes, c.length, core.write, core.render);
        }
        const ref::Figures f = ref::compare(c, refs[k], got);
        ++n;
        kept += ref::within_bounds(c, f);
        mean += f.mean_db;
        worst = std::max(worst, f.worst_db);
        onset = std::max(onset, f.onset_db);
        spectral += f.spectral;
      }
      kept_all += kept;
      std::printf("%-10s %-16s %4d/%-4d %8.2f %8.2f %8.2f %9.4f\n", g.c_str(), core.name.c_str(), kept, n, mean / n,
                  worst, onset, spectral / n);
    }
    std::printf("%-10s %-16s %4d/%-4zu\n", "all", core.name.c_str(), kept_all, all.size());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string wav_dir, only;
  bool cases = false;
  int runs = 3;
  std::vector<Song> songs;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--wav" && i + 1 < argc) {
      wav_dir = argv[++i];
    } else if (a == "--core" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--cases") {
      cases = true;
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      Song s;
      if (!load_song(a, s)) {
        std::fprintf(stderr, "fm_cores: %s holds no FM song of a second or more\n", a.c_str());
        return 2;
      }
      songs.push_back(std::move(s));
    }
  }
  if (cases) return run_cases(only);
  if (songs.empty()) {
    std::fprintf(stderr, "usage: fm_cores [--wav DIR] [--runs N] [--core NAME,...] SONG.trace...\n"
                         "       fm_cores --cases [--core NAME,...]\n");
    return 2;
  }
  // The reference first: Nuked driven as the PC's chip is, at its own rate,
  // every write in its sample, one resampling.
  std::vector<Core> cores = libadplug_cores(kRate);
  cores.insert(cores.begin(), nuked_native());
  cores.insert(cores.begin() + 3, ymf262_core());
  std::printf("%-12s %-16s %8s %10s %8s %8s %9s %8s %8s\n", "song", "core", "seconds", "x realtime", "mean dB",
              "worst dB", "spectral", "band dB", "error");
  for (const Song& s : songs) {
    std::vector<int16_t> ref;
    for (Core& c : cores) {
      if (!only.empty() && !ref.empty() && ("," + only + ",").find("," + c.name + ",") == std::string::npos) continue;
      double best = 1e30;
      std::vector<int16_t> out;
      for (int r = 0; r < (only.empty() || !ref.empty() ? runs : 1); ++r) {
        double t0 = cpu_now();
        out = render(c, s);
        best = std::min(best, cpu_now() - t0);
      }
      if (ref.empty()) ref = out;
      const Distance d = distance(ref, out);
      // The differential test's measure, in windows of 5 ms.
      const pc::oplref::Figures f = pc::oplref::compare(pc::oplref::Case{}, ref, out, kRate / 200);
      double seconds = double(s.frames) / kRate;
      std::printf("%-12s %-16s %8.1f %10.0f %8.2f %8.2f %9.4f %8.2f %8.4f%s\n", s.name.c_str(), c.name.c_str(), seconds,
                  seconds / best, f.mean_db, f.worst_db, f.spectral, d.band_db, d.error,
                  !c.opl3 && s.second_set ? "  (second set dropped)" : "");
      if (!wav_dir.empty()) write_wav(wav_dir + "/" + s.name + "." + c.name + ".wav", out);
    }
  }
  return 0;
}
