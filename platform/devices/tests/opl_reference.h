// Register sequences of our own, rendered at the chip's rate through the
// reference model of the YMF262 (libadplug's Nuked OPL3) and through ours,
// and the measure that compares two renderings in windows of 240 samples
// (4.8 ms): each window's level and magnitude spectrum, on both sides.
// The differential test holds Ymf262 to it; bench/measure/fm_cores runs the
// same cases through every core it knows.
#pragma once
extern "C" {
#include <adplug/nukedopl.h>
}

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices/opl_synth.h"

namespace pc::oplref {

constexpr int kRate = Ymf262::kChipRate;
constexpr int kWindow = 240;  // 4.83 ms
constexpr int kFft = 256;     // a window's spectrum, zero-padded

struct Write {
  int at;  // sample
  uint16_t reg;
  uint8_t value;
};

struct Case {
  std::string group, name;
  bool opl3 = true;
  // Chaotic in both models (high feedback, the noise of the drums): held to
  // its level and its long-term spectrum, not window by window.
  bool chaotic = false;
  int length = 0;  // samples
  std::vector<Write> writes;
  std::vector<int> onsets;  // samples where a note starts
};

inline int samples_of(double ms) { return int(ms * kRate / 1000.0 + 0.5); }

// A channel's operators: 0 its first, 1 its second (set * 32 + offset).
inline uint16_t slot_reg(int ch, int which) {
  const int l = ch % 9;
  return uint16_t((ch / 9) * 0x100 + (l / 3) * 8 + l % 3 + which * 3);
}

// A case written as a timed register sequence.
class Seq {
 public:
  Seq(std::string group, std::string name, bool opl3 = true) {
    c_.group = std::move(group);
    c_.name = std::move(name);
    c_.opl3 = opl3;
    if (opl3) w(0x105, 1);
  }
  Seq& at(double ms) {
    t_ = samples_of(ms);
    return *this;
  }
  Seq& w(uint16_t reg, uint8_t v) {
    c_.writes.push_back(Write{t_, reg, v});
    return *this;
  }
  Seq& op(int ch, int which, uint8_t r20, uint8_t r40, uint8_t r60, uint8_t r80, uint8_t ws = 0) {
    const uint16_t s = slot_reg(ch, which);
    w(uint16_t(s + 0x20), r20).w(uint16_t(s + 0x40), r40).w(uint16_t(s + 0x60), r60).w(uint16_t(s + 0x80), r80);
    return w(uint16_t(s + 0xE0), ws);
  }
  // An operator that never sounds: attack rate 0.
  Seq& quiet(int ch, int which) { return op(ch, which, 0x01, 0x3F, 0x00, 0x0F); }
  Seq& c0(int ch, uint8_t v) { return w(uint16_t((ch / 9) * 0x100 + 0xC0 + ch % 9), v); }
  Seq& note(int ch, int fnum, int block, bool on) {
    const uint16_t set = uint16_t((ch / 9) * 0x100), l = uint16_t(ch % 9);
    w(uint16_t(set + 0xA0 + l), uint8_t(fnum));
    if (on) c_.onsets.push_back(t_);
    return w(uint16_t(set + 0xB0 + l), uint8_t((on ? 0x20 : 0) | (block << 2) | ((fnum >> 8) & 3)));
  }
  Seq& onset() {
    c_.onsets.push_back(t_);
    return *this;
  }
  Seq& chaotic() {
    c_.chaotic = true;
    return *this;
  }
  Case done(double ms) {
    c_.length = samples_of(ms);
    return std::move(c_);
  }

 private:
  Case c_;
  int t_ = 0;
};

using Stereo = std::vector<int16_t>;  // interleaved left, right

// A core: `write(reg, value)`, `render(frames, count)`.
template <class W, class R>
Stereo render_with(const std::vector<Write>& writes, int length, W&& write, R&& render) {
  Stereo out(size_t(length) * 2);
  int at = 0;
  for (const Write& w : writes) {
    const int to = std::min(w.at, length);
    if (to > at) render(out.data() + 2 * at, to - at);
    at = std::max(at, to);
    write(w.reg, w.value);
  }
  if (length > at) render(out.data() + 2 * at, length - at);
  return out;
}

inline Stereo render_ours(const Case& c) {
  Ymf262 y(kRate, c.opl3);
  return render_with(
      c.writes, c.length, [&](uint16_t r, uint8_t v) { y.write(r, v); },
      [&](int16_t* out, int n) { y.render(out, n); });
}

// What a YMF262 must be sent to sound as the case's chip: a YM3812 has one
// register set and, behind the enable bit of 01h, the first four waveforms
// (without it, the sine): the reference is the YMF262 out of its own mode.
inline std::vector<Write> reference_writes(const Case& c) {
  if (c.opl3) return c.writes;
  std::vector<Write> out;
  bool enable = false;
  uint8_t ws[0x16] = {};
  for (const Write& w : c.writes) {
    if (w.reg & 0x100) continue;
    const int r = w.reg & 0xFF;
    if (r == 0x01) {
      enable = w.value & 0x20;
      for (int s = 0; s < 0x16; ++s) out.push_back(Write{w.at, uint16_t(0xE0 + s), enable ? ws[s] : uint8_t(0)});
      continue;
    }
    if (r >= 0xE0 && r < 0xF6) {
      ws[r - 0xE0] = w.value;
      out.push_back(Write{w.at, w.reg, enable ? w.value : uint8_t(0)});
      continue;
    }
    out.push_back(w);
  }
  return out;
}

inline Stereo render_nuked(const Case& c) {
  auto chip = std::make_unique<opl3_chip>();
  OPL3_Reset(chip.get(), kRate);
  return render_with(
      reference_writes(c), c.length, [&](uint16_t r, uint8_t v) { OPL3_WriteReg(chip.get(), r, v); },
      [&](int16_t* out, int n) {
        for (int i = 0; i < n; ++i) OPL3_Generate(chip.get(), out + 2 * i);
      });
}

// --- the measure ---------------------------------------------------------

inline void fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double ang = -2 * M_PI / double(len);
    const std::complex<double> wl(std::cos(ang), std::sin(ang));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (size_t k = 0; k < len / 2; ++k) {
        const auto u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= wl;
      }
    }
  }
}

struct Figures {
  // |level difference| in dB over the windows where the reference is within
  // 50 dB of the case's loudest window: their mean, the worst, and the worst
  // of the windows where a note starts (and the one after).
  double mean_db = 0, worst_db = 0, onset_db = 0;
  // The windows' spectral error: the magnitude spectra's squared difference
  // over the reference's energy (0 the same sound, 1 as far as silence),
  // the mean over the same windows.
  double spectral = 0;
  // The long-term spectrum: the mean |difference| of third-octave bands
  // within 40 dB of the strongest, in dB.
  double band_db = 0;
  int windows = 0;
};

// One side's windows: level in dB, magnitude spectrum.
struct Windows {
  std::vector<double> level;
  std::vector<std::vector<double>> mag;
};

inline Windows windows_of(const Stereo& s, int side, int window) {
  Windows w;
  const size_t frames = s.size() / 2, n = size_t(window);
  std::vector<double> hann(n);
  for (size_t i = 0; i < n; ++i) hann[i] = 0.5 - 0.5 * std::cos(2 * M_PI * (double(i) + 0.5) / double(n));
  std::vector<std::complex<double>> buf(kFft);
  for (size_t at = 0; at + n <= frames; at += n) {
    double e = 0;
    std::fill(buf.begin(), buf.end(), std::complex<double>(0));
    for (size_t i = 0; i < n; ++i) {
      const double x = s[2 * (at + i) + size_t(side)];
      e += x * x;
      buf[i] = x * hann[i];
    }
    w.level.push_back(10 * std::log10(e / double(n) + 1e-3));
    fft(buf);
    std::vector<double> m(kFft / 2 + 1);
    for (size_t k = 0; k < m.size(); ++k) m[k] = std::abs(buf[k]);
    w.mag.push_back(std::move(m));
  }
  return w;
}

// `window`: samples a window, at most kFft (4.8 ms at the chip's rate; 220
// is 5 ms at the mixer's).
inline Figures compare(const Case& c, const Stereo& ref, const Stereo& got, int window = kWindow) {
  const Windows r[2] = {windows_of(ref, 0, window), windows_of(ref, 1, window)};
  const Windows g[2] = {windows_of(got, 0, window), windows_of(got, 1, window)};
  double peak = -1e9;
  for (const Windows& w : r)
    for (double l : w.level) peak = std::max(peak, l);
  const double counted_from = peak - 50, floor = peak - 70;
  std::vector<bool> onset(r[0].level.size() + 1, false);
  for (int t : c.onsets)
    for (size_t k = size_t(t / window); k < size_t(t / window) + 2 && k < onset.size(); ++k) onset[k] = true;
  Figures f;
  double sum = 0, spectral = 0;
  std::vector<double> long_r(kFft / 2 + 1), long_g(kFft / 2 + 1);
  for (int side = 0; side < 2; ++side)
    for (size_t k = 0; k < r[side].level.size(); ++k) {
      const double lr = r[side].level[k];
      if (lr < counted_from) continue;
      const double d = std::fabs(lr - std::max(g[side].level[k], floor));
      sum += d;
      f.worst_db = std::max(f.worst_db, d);
      if (onset[k]) f.onset_db = std::max(f.onset_db, d);
      double diff = 0, energy = 0;
      for (size_t b = 0; b <= kFft / 2; ++b) {
        const double x = r[side].mag[k][b], y = g[side].mag[k][b];
        diff += (x - y) * (x - y);
        energy += x * x;
        long_r[b] += x * x;
        long_g[b] += y * y;
      }
      spectral += energy > 0 ? diff / energy : 0;
      ++f.windows;
    }
  if (f.windows) {
    f.mean_db = sum / f.windows;
    f.spectral = spectral / f.windows;
  }
  // Third-octave bands from 200 Hz (a bin is 194 Hz wide).
  std::vector<double> br, bg;
  const double bin_hz = double(kRate) / kFft;
  for (double lo = 200; lo < kRate / 2.0; lo *= std::pow(2.0, 1.0 / 3)) {
    const size_t a = size_t(lo / bin_hz + 0.5), b = std::min(size_t(lo * std::pow(2.0, 1.0 / 3) / bin_hz + 0.5), size_t(kFft / 2 + 1));
    if (b <= a) continue;
    double x = 0, y = 0;
    for (size_t k = a; k < b; ++k) {
      x += long_r[k];
      y += long_g[k];
    }
    br.push_back(x);
    bg.push_back(y);
  }
  const double top = br.empty() ? 0 : *std::max_element(br.begin(), br.end());
  int bands = 0;
  for (size_t k = 0; k < br.size(); ++k) {
    if (top <= 0 || br[k] < top * 1e-4) continue;
    f.band_db += std::fabs(10 * std::log10(std::max(bg[k], top * 1e-6) / br[k]));
    ++bands;
  }
  if (bands) f.band_db /= bands;
  return f;
}

// The bounds a case is held to. The model follows the chip tick by tick, so
// they are tight: a window a few samples off at an edge, a noise bit that
// falls a sample later. Each is well under what a misplaced step, a lost
// half-wave or a tremolo of the wrong depth makes.
constexpr double kMeanDb = 0.4, kWorstDb = 1.5, kOnsetDb = 1.0, kSpectral = 0.05;
// Chaotic in both (feedback 6-7, the noise of the drums): the level and the
// long-term spectrum.
constexpr double kChaoticMeanDb = 0.5, kChaoticBandDb = 1.0;

inline bool within_bounds(const Case& c, const Figures& f) {
  if (!f.windows) return false;
  if (c.chaotic) return f.mean_db <= kChaoticMeanDb && f.band_db <= kChaoticBandDb;
  return f.mean_db <= kMeanDb && f.worst_db <= kWorstDb && f.onset_db <= kOnsetDb && f.spectral <= kSpectral;
}

// --- the cases -----------------------------------------------------------

namespace detail {

constexpr int kFnum = 0x244, kBlock = 4;  // 440 Hz

// Channel `ch` as a carrier alone (its modulator silent).
inline Seq& carrier(Seq& s, int ch, uint8_t r20, uint8_t r40, uint8_t r60, uint8_t r80, uint8_t ws = 0) {
  s.quiet(ch, 0).op(ch, 1, r20, r40, r60, r80, ws);
  return s.c0(ch, 0x31);
}

// A stage's time for a rate at block 4 (4 R + 2), in ms, from the data
// sheet's 4 R: attack 2826 ms at rate 1, a fall of 96 dB 39281 ms; each rate
// twice as fast.
inline double attack_ms(int r) { return 2826.0 / std::exp2(r - 1) * 4 / 6; }
inline double fall_ms(int r, double db) { return 39281.0 / std::exp2(r - 1) * 4 / 6 * db / 96; }
inline double within(double ms, double lo, double hi) { return std::clamp(ms, lo, hi); }

inline void envelope_cases(std::vector<Case>& out) {
  static constexpr int kLevels[3] = {0, 4, 15};
  for (int stage = 0; stage < 3; ++stage)
    for (int r = 1; r <= 15; ++r)
      for (int sl : kLevels)
        for (int type = 0; type < 2; ++type) {
          static const char* const kStage[3] = {"attack", "decay", "release"};
          Seq s("envelope", std::string(kStage[stage]) + " " + std::to_string(r) + " into SL " + std::to_string(sl) +
                                (type ? " held" : " falling"));
          const uint8_t r20 = uint8_t(0x01 | (type ? 0x20 : 0));
          double off = 0, end = 0;
          if (stage == 0) {  // attack r, decay 10, release 7 from the sustain when falling
            carrier(s, 0, r20, 0x00, uint8_t(r << 4 | 10), uint8_t(sl << 4 | 7));
            off = within(attack_ms(r) * 1.2 + fall_ms(10, sl * 3.0) + 20, 40, 600);
            end = off + 60;
          } else if (stage == 1) {  // decay r into the level, release 9 (7 from the sustain when falling)
            carrier(s, 0, r20, 0x00, uint8_t(0xF0 | r), uint8_t(sl << 4 | (type ? 9 : 7)));
            off = within(fall_ms(r, sl * 3.0) + 80, 60, 500);
            end = off + 60;
          } else {  // held at the level, released at r
            carrier(s, 0, r20, 0x00, uint8_t(0xF0 | 9), uint8_t(sl << 4 | r));
            off = 60;
            end = off + within(fall_ms(r, 96) * 1.1, 40, 500);
          }
          s.note(0, kFnum, kBlock, true).at(off).note(0, kFnum, kBlock, false);
          out.push_back(s.done(end));
        }
}

inline void key_cases(std::vector<Case>& out) {
  struct K {
    const char* name;
    uint8_t r60, r80, type;
    double off, on_again, end;
  };
  static constexpr K kKeys[] = {
      {"key-off in a slow attack (4)", 0x46, 0x46, 0, 150, -1, 400},
      {"key-off in attack 2", 0x26, 0x48, 0, 200, -1, 350},
      {"key-off in attack 8", 0x86, 0x48, 0, 12, -1, 150},
      {"key-off in attack 11", 0xB6, 0x3A, 0, 3, -1, 100},
      {"key-off in decay", 0xF4, 0xA7, 0x20, 100, -1, 300},
      {"key-off in a fast decay", 0xFB, 0xF6, 0x20, 8, -1, 200},
      {"key-off in sustain", 0xF8, 0x44, 0x20, 150, -1, 450},
      {"key-off in a falling sustain", 0xF6, 0x26, 0, 200, -1, 400},
      {"retrigger in release", 0xC6, 0x35, 0x20, 100, 160, 350},
      {"retrigger in release, instant attack", 0xF6, 0x34, 0x20, 80, 150, 300},
      {"retrigger in a fast release", 0xA8, 0x2B, 0x20, 50, 54, 200},
      {"retrigger in a slow attack's release", 0x56, 0x25, 0x20, 120, 200, 450},
  };
  for (const K& k : kKeys) {
    Seq s("keys", k.name);
    carrier(s, 0, uint8_t(0x01 | k.type), 0x00, k.r60, k.r80);
    s.note(0, kFnum, kBlock, true).at(k.off).note(0, kFnum, kBlock, false);
    if (k.on_again >= 0) s.at(k.on_again).note(0, kFnum, kBlock, true).at(k.on_again + 120).note(0, kFnum, kBlock, false);
    out.push_back(s.done(k.end));
  }
  // A key-on written again while keyed changes nothing; a new F-number does.
  Seq s("keys", "key-on written again, then a new pitch");
  carrier(s, 0, 0x21, 0x00, 0xF4, 0x35);
  s.note(0, kFnum, kBlock, true).at(50).note(0, kFnum, kBlock, true).at(90).note(0, 0x2B0, kBlock, true);
  out.push_back(s.at(130).note(0, 0x2B0, kBlock, false).done(250));
}

inline void waveform_cases(std::vector<Case>& out) {
  for (int ws = 0; ws < 8; ++ws) {
    Seq s("waveforms", "carrier waveform " + std::to_string(ws));
    carrier(s, 0, 0x21, 0x00, 0xF2, 0x05, uint8_t(ws));
    out.push_back(s.note(0, 0x1D0, 5, true).at(120).note(0, 0x1D0, 5, false).done(200));
  }
  for (int ws = 0; ws < 8; ++ws) {
    Seq s("waveforms", "modulator waveform " + std::to_string(ws));
    s.op(0, 0, 0x22, 0x12, 0xF4, 0x04, uint8_t(ws)).op(0, 1, 0x21, 0x00, 0xF2, 0x05, uint8_t(7 - ws)).c0(0, 0x30);
    out.push_back(s.note(0, kFnum, kBlock, true).at(120).note(0, kFnum, kBlock, false).done(200));
  }
  // Out of its own mode a YMF262 takes a waveform's low two bits.
  Seq n("waveforms", "waveforms 5 and 6 out of the YMF262's mode");
  n.w(0x105, 0).op(0, 0, 0x21, 0x10, 0xF4, 0x04, 5).op(0, 1, 0x21, 0x00, 0xF2, 0x05, 6).c0(0, 0x30);
  out.push_back(n.note(0, kFnum, kBlock, true).at(120).note(0, kFnum, kBlock, false).done(200));
  // The YM3812: its waveforms behind the enable bit, set and cleared mid-note.
  for (int enable = 0; enable < 2; ++enable)
    for (int ws = 0; ws < 4; ++ws) {
      Seq s("waveforms", std::string("YM3812, waveforms ") + (enable ? "enabled" : "not enabled") + ", " +
                             std::to_string(ws) + " and " + std::to_string(3 - ws), false);
      s.w(0x01, enable ? 0x20 : 0).op(0, 0, 0x21, 0x14, 0xF4, 0x04, uint8_t(ws | 4)).op(0, 1, 0x21, 0x00, 0xF2, 0x05, uint8_t(3 - ws));
      s.c0(0, 0x00).note(0, 0x1D0, 5, true).at(80).w(0x01, enable ? 0 : 0x20);
      out.push_back(s.at(140).note(0, 0x1D0, 5, false).done(220));
    }
}

inline void feedback_cases(std::vector<Case>& out) {
  for (int cnt = 0; cnt < 2; ++cnt)
    for (int fb = 0; fb < 8; ++fb) {
      Seq s("feedback", "feedback " + std::to_string(fb) + (cnt ? ", first operator heard" : ", modulating"));
      s.op(0, 0, 0x21, cnt ? 0x00 : 0x18, 0xF3, 0x05).op(0, 1, 0x21, cnt ? 0x3F : 0x00, 0xF3, 0x05);
      s.c0(0, uint8_t(0x30 | fb << 1 | cnt));
      if (fb >= 6) s.chaotic();
      out.push_back(s.note(0, 0x16B, 4, true).at(200).note(0, 0x16B, 4, false).done(260));
    }
}

inline void four_op_cases(std::vector<Case>& out) {
  for (int set = 0; set < 2; ++set)
    for (int cn = 0; cn < 4; ++cn) {
      const int ch = set * 9 + 1;  // channels 1 and 4 of the set
      Seq s("four-op", "connection " + std::to_string(cn) + (set ? ", second set" : ", first set"));
      s.w(0x104, uint8_t(set ? 0x10 : 0x02));
      s.op(ch, 0, 0x21, 0x16, 0xF4, 0x04, 0).op(ch, 1, 0x22, 0x10, 0xF3, 0x05, 0);
      s.op(ch + 3, 0, 0x23, 0x14, 0xF5, 0x04, 0).op(ch + 3, 1, 0x21, 0x02, 0xF2, 0x06, 0);
      s.c0(ch, uint8_t(0x30 | 2 << 1 | (cn & 1))).c0(ch + 3, uint8_t(0x30 | (cn >> 1)));
      // Keyed from its first channel; the second's key bit keys nothing.
      s.note(ch + 3, 0x300, 3, true);
      s.note(ch, 0x244, 4, true).at(150).note(ch, 0x244, 4, false);
      out.push_back(s.done(240));
    }
}

inline void rhythm_cases(std::vector<Case>& out) {
  struct R {
    const char* name;
    uint8_t bits;
    bool noise;
  };
  static constexpr R kDrums[] = {{"bass drum", 0x10, false}, {"snare", 0x08, true}, {"tom-tom", 0x04, false},
                                 {"cymbal", 0x02, false},    {"hi-hat", 0x01, true}, {"all five", 0x1F, true}};
  for (int cnt = 0; cnt < 2; ++cnt)
    for (const R& d : kDrums) {
      if (cnt && d.bits != 0x10 && d.bits != 0x1F) continue;
      Seq s("rhythm", std::string(d.name) + (cnt ? ", bass drum's operators side by side" : ""));
      s.op(6, 0, 0x01, 0x0C, 0xF7, 0x48).op(6, 1, 0x01, 0x00, 0xF6, 0x48);
      s.op(7, 0, 0x01, 0x02, 0xF8, 0x36).op(7, 1, 0x01, 0x03, 0xF7, 0x57);
      s.op(8, 0, 0x05, 0x04, 0xF9, 0x47).op(8, 1, 0x01, 0x02, 0xF6, 0x46);
      s.c0(6, uint8_t(0x30 | 3 << 1 | cnt)).c0(7, 0x30).c0(8, 0x30);
      s.w(0xA6, 0x57).w(0xB6, 0x09).w(0xA7, 0x03).w(0xB7, 0x0A).w(0xA8, 0x57).w(0xB8, 0x09);
      s.w(0xBD, 0x20).at(10).w(0xBD, uint8_t(0x20 | d.bits)).onset();
      s.at(150).w(0xBD, 0x20).at(220).w(0xBD, uint8_t(0x20 | d.bits)).onset().at(260).w(0xBD, 0x20);
      if (d.noise) s.chaotic();
      out.push_back(s.done(400));
    }
}

inline void lfo_cases(std::vector<Case>& out) {
  for (int deep = 0; deep < 2; ++deep) {
    Seq t("lfo", std::string("tremolo, ") + (deep ? "4.8 dB" : "1 dB"));
    carrier(t.w(0xBD, uint8_t(deep ? 0x80 : 0)), 0, 0xA1, 0x00, 0xF0, 0x05);
    out.push_back(t.note(0, kFnum, kBlock, true).at(600).note(0, kFnum, kBlock, false).done(640));
    Seq v("lfo", std::string("vibrato, ") + (deep ? "14 cents" : "7 cents"));
    v.w(0xBD, uint8_t(deep ? 0x40 : 0)).op(0, 0, 0x61, 0x10, 0xF0, 0x05).op(0, 1, 0x61, 0x00, 0xF0, 0x05).c0(0, 0x30);
    out.push_back(v.note(0, 0x3A0, 4, true).at(400).note(0, 0x3A0, 4, false).done(440));
  }
}

inline void scaling_cases(std::vector<Case>& out) {
  for (int ksl = 0; ksl < 4; ++ksl)
    for (int high = 0; high < 2; ++high) {
      Seq s("scaling", "key scale level " + std::to_string(ksl) + (high ? ", high note" : ", low note"));
      carrier(s, 0, 0x21, uint8_t(ksl << 6 | 0x04), 0xF0, 0x06);
      const int fnum = high ? 0x3C0 : 0x0F0, block = high ? 6 : 2;
      s.note(0, fnum, block, true).at(40).note(0, fnum, block, false).at(60).note(0, 0x280, 7 - block, true);
      out.push_back(s.at(100).note(0, 0x280, 7 - block, false).done(140));
    }
  for (int ksr = 0; ksr < 2; ++ksr)
    for (int high = 0; high < 2; ++high)
      for (int nts = 0; nts < 2; ++nts) {
        Seq s("scaling", std::string("key scale rate ") + (ksr ? "on" : "off") + (high ? ", block 7" : ", block 1") +
                             (nts ? ", note select" : ""));
        carrier(s.w(0x08, uint8_t(nts ? 0x40 : 0)), 0, uint8_t(0x01 | (ksr ? 0x10 : 0)), 0x00, 0xB7, 0x26);
        // F-numbers with bit 9 clear and bit 8 set, then the reverse.
        const int block = high ? 7 : 1;
        s.note(0, 0x140, block, true).at(150).note(0, 0x140, block, false);
        s.at(250).note(0, 0x240, block, true).at(400).note(0, 0x240, block, false);
        out.push_back(s.done(500));
      }
}

inline void output_cases(std::vector<Case>& out) {
  static constexpr uint8_t kBits[] = {0x00, 0x10, 0x20, 0x30, 0xC0, 0x50};
  for (int set = 0; set < 2; ++set)
    for (uint8_t bits : kBits) {
      char name[64];
      std::snprintf(name, sizeof name, "output bits %02Xh, %s set", bits, set ? "second" : "first");
      Seq s("output", name);
      const int ch = set * 9 + 2;
      carrier(s, ch, 0x21, 0x00, 0xF2, 0x05).c0(ch, uint8_t(bits | 1));
      out.push_back(s.note(ch, kFnum, kBlock, true).at(80).note(ch, kFnum, kBlock, false).done(120));
    }
  // Out of its own mode the YMF262 sends everything to both sides; so does the YM3812.
  for (int opl3 = 0; opl3 < 2; ++opl3) {
    Seq s("output", opl3 ? "output bits 10h out of the YMF262's mode" : "YM3812, output bits 10h", opl3);
    if (opl3) s.w(0x105, 0);
    carrier(s, 2, 0x21, 0x00, 0xF2, 0x05).c0(2, 0x11);
    out.push_back(s.note(2, kFnum, kBlock, true).at(80).note(2, kFnum, kBlock, false).done(120));
  }
  // Several channels at once on both sides, loud enough to clip.
  Seq s("output", "nine loud channels, clipped");
  for (int ch = 0; ch < 9; ++ch) {
    s.op(ch, 0, 0x21, 0x20, 0xF2, 0x05).op(ch, 1, 0x21, 0x00, 0xF2, 0x05).c0(ch, uint8_t(0x30 | (ch & 1)));
    s.note(ch, 0x200 + 16 * ch, 4, true);
  }
  out.push_back(s.at(100).done(140));
}

}  // namespace detail

// The whole table, group by group.
inline std::vector<Case> cases() {
  std::vector<Case> out;
  detail::envelope_cases(out);
  detail::key_cases(out);
  detail::waveform_cases(out);
  detail::feedback_cases(out);
  detail::four_op_cases(out);
  detail::rhythm_cases(out);
  detail::lfo_cases(out);
  detail::scaling_cases(out);
  detail::output_cases(out);
  return out;
}

}  // namespace pc::oplref
