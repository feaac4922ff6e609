/*
 * Synthesises the game's sound effects as unsigned 8-bit samples and composes its music as
 * standard MIDI files, then packs both into the bank files the program loads. Effects are built
 * from noise, tones and bells, then filtered, shaped by envelopes and mixed with `add`; `pcm`
 * scales each one to its own peak. Songs are chord and melody tables that `compose` turns into one
 * track per instrument plus drums. `main_sound_files` ties it together: two effect qualities, two
 * front-end qualities, three music variants, and two FM instrument banks. Each bank becomes a
 * `.dat` payload and a `.tab` index of 32-byte rows.
 */
#include "tools/main/main_sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "tools/formats/midi_writer.h"
#include "tools/formats/rnc_pack.h"
#include "tools/setup/setup_music_data.h"

namespace tools {

namespace {

// --- a small synthesiser at 11,025 Hz ----------------------------------------------------
constexpr double kRate = kEffectRate;
constexpr double kPi = 3.14159265358979323846;
using Wave = std::vector<double>;

// Rounds to the nearest sample, so at 11,025 Hz, 0.45 s gives 4961 frames (4961.25 rounded).
size_t frames(double seconds) { return size_t(seconds * kRate + 0.5); }
double time_of(size_t i) { return double(i) / kRate; }

// Deterministic white noise in -1..1.
struct Noise {
  // The generator's whole state, so two `Noise` objects built with the same seed give the same
  // sequence.
  uint32_t state;
  // The seed is multiplied before use, so small consecutive seeds start from widely separated
  // states; the +1 keeps seed 0 from starting at 0.
  explicit Noise(uint32_t seed) : state(seed * 2654435761u + 1u) {}
  double next() {
    // A 32-bit linear congruential step; the unsigned arithmetic wraps modulo 2^32 by design of
    // the language.
    state = state * 1664525u + 1013904223u;
    // Takes bits 8..23 (0..65535), giving -1.0 up to just under 1.0; the low bits of this
    // generator are the least random, so they are skipped.
    return double((state >> 8) & 0xFFFF) / 32768.0 - 1.0;
  }
};

// Each sample is a fresh draw, so the same seed and length always give the same noise.
Wave noise(double seconds, uint32_t seed) {
  Noise n(seed);
  Wave w(frames(seconds));
  for (double& x : w) x = n.next();
  return w;
}

enum class Band { Low, Pass, High };
// A state-variable filter with a cutoff that moves with time (Hz) and a
// resonance q (0.5 soft .. 10 ringing).
void filter(Wave& w, const std::function<double(double)>& cutoff, double q, Band band) {
  // Integrator states carried across samples; they start at zero, so every call filters from rest.
  double low = 0, mid = 0;
  for (size_t i = 0; i < w.size(); ++i) {
    // The per-sample coefficient of a state-variable filter. The cutoff is clamped to 20 Hz ..
    // kRate/6 (1837.5 Hz at 11,025 Hz) to keep the recursion stable. Any higher request, such as
    // 2500 or 5000, behaves as 1837.5.
    double f = 2.0 * std::sin(kPi * std::clamp(cutoff(time_of(i)), 20.0, kRate / 6.0) / kRate);
    // The high-pass output is the input minus the low band and the damped band-pass. A larger q
    // subtracts less of `mid`, so the filter rings more.
    double high = w[i] - low - mid / q;
    mid += f * high;
    low += f * mid;
    w[i] = band == Band::Low ? low : band == Band::Pass ? mid : high;
  }
}
// Fixed-cutoff overload; it wraps the constant in a lambda so both forms share one loop.
void filter(Wave& w, double cutoff, double q, Band band) {
  filter(w, [cutoff](double) { return cutoff; }, q, band);
}

enum class Shape { Sine, Square, Saw, Triangle };
// Maps a phase in cycles to one sample of the waveform. Only the fractional part matters, so phase
// 2.25 sounds the same as 0.25.
double shape_at(Shape s, double phase) {
  double p = phase - std::floor(phase);
  switch (s) {
    case Shape::Sine: return std::sin(2 * kPi * p);
    // The square wave is held at ±0.8 rather than ±1.
    case Shape::Square: return p < 0.5 ? 0.8 : -0.8;
    case Shape::Saw: return 2 * p - 1;
    case Shape::Triangle: return p < 0.5 ? 4 * p - 1 : 3 - 4 * p;
  }
  return 0;
}

// A tone whose frequency follows the time.
Wave tone(double seconds, const std::function<double(double)>& freq, Shape s = Shape::Sine) {
  Wave w(frames(seconds));
  double phase = 0;
  for (size_t i = 0; i < w.size(); ++i) {
    w[i] = shape_at(s, phase);
    // Accumulating phase instead of computing freq(t)*t lets the frequency glide without jumps in
    // the waveform.
    phase += freq(time_of(i)) / kRate;
  }
  return w;
}
// Constant-frequency overload.
Wave tone(double seconds, double freq, Shape s = Shape::Sine) {
  return tone(seconds, [freq](double) { return freq; }, s);
}

// A bell: a carrier modulated at a ratio that gives inharmonic partials,
// the index falling with the sound.
Wave bell(double seconds, double freq, double ratio, double index, double decay) {
  Wave w(frames(seconds));
  for (size_t i = 0; i < w.size(); ++i) {
    double t = time_of(i);
    // The modulation index decays 1.5 times as fast as the amplitude, so the partials thin out
    // faster than the sound fades. With ratio 3.5, the sidebands fall off the harmonic series,
    // which gives the bell its metallic colour.
    double m = index * std::exp(-t * decay * 1.5) * std::sin(2 * kPi * freq * ratio * t);
    w[i] = std::sin(2 * kPi * freq * t + m) * std::exp(-t * decay);
  }
  return w;
}

// Multiplies the wave in place by an envelope evaluated at each sample's time in seconds.
void shape(Wave& w, const std::function<double(double)>& envelope) {
  for (size_t i = 0; i < w.size(); ++i) w[i] *= envelope(time_of(i));
}
// Attack then exponential decay.
std::function<double(double)> strike(double attack, double decay) {
  // Rises linearly from 0 to 1 over `attack` seconds, then falls as exp(-decay·t'). For example,
  // strike(0.01, 7) is back to about 0.5 at 0.11 s.
  return [attack, decay](double t) { return t < attack ? t / attack : std::exp(-(t - attack) * decay); };
}
// Rise, hold, fall over a length.
std::function<double(double)> swell(double rise, double length, double fall) {
  // For swell(0.02, 0.5, 0.1): a ramp up to 1 by 0.02 s, a hold until 0.4 s, then a linear fall to
  // 0 at 0.5 s. The fall is clamped at 0 for any time past `length`.
  return [=](double t) {
    if (t < rise) return t / rise;
    if (t > length - fall) return std::max(0.0, (length - t) / fall);
    return 1.0;
  };
}

// Takes `a` by value and returns it, so callers can fold a running mix through `w = add(w, ...)`
// starting from an empty wave. The result grows to fit `b` placed `at` seconds in. For example,
// adding a 0.6 s wave at 0.12 s to an empty one gives 0.72 s.
Wave add(Wave a, const Wave& b, double gain_b = 1.0, double at = 0) {
  size_t offset = frames(at);
  if (a.size() < b.size() + offset) a.resize(b.size() + offset, 0.0);
  for (size_t i = 0; i < b.size(); ++i) a[i + offset] += b[i] * gain_b;
  return a;
}

// Crackles: short decaying clicks at random moments.
Wave crackle(double seconds, double per_second, uint32_t seed, double brightness = 3000) {
  Noise n(seed);
  Wave w(frames(seconds), 0.0);
  for (size_t i = 0; i < w.size(); ++i) {
    // The left side is uniform in 0..1, so a click starts with probability per_second/kRate per
    // sample. For example, 22 per second gives about 0.002, or roughly 57 clicks in 2.6 s.
    if ((n.next() + 1) / 2 < per_second / kRate) {
      double amp = 0.4 + 0.6 * (n.next() + 1) / 2;
      // Each click is at most 90 samples of noise, decaying with a time constant of 12 samples,
      // and is cut off at the end of the wave. Clicks may overlap and add.
      for (size_t k = 0; k < 90 && i + k < w.size(); ++k) w[i + k] += amp * n.next() * std::exp(-double(k) / 12.0);
    }
  }
  filter(w, brightness, 0.7, Band::High);
  return w;
}

// Ends that meet: the last `overlap` seconds folded over the start, so the
// sound loops without a seam.
Wave seamless(Wave w, double overlap) {
  // `l` is the crossfade length in samples.
  size_t l = frames(overlap);
  // Waves not longer than twice the overlap are returned untouched, because the fold would reach
  // into the part it overlaps.
  if (w.size() <= 2 * l) return w;
  size_t n = w.size() - l;
  Wave r(w.begin(), w.begin() + long(n));
  for (size_t i = 0; i < l; ++i) {
    double a = double(i) / double(l);
    // The first `l` samples blend from the cut-off tail into the original start. At i = 0 the
    // sample is w[n], the one that followed r's last sample, so playing r in a loop runs on
    // without a jump.
    r[i] = w[i] * a + w[n + i] * (1 - a);
  }
  return r;
}

// Standard MIDI note to frequency: note 69 is 440 Hz, and each semitone multiplies by 2^(1/12).
// Note 76 gives about 659 Hz.
double midi_hz(double note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// Unsigned 8-bit, the loudest point at `peak` of full scale.
std::vector<uint8_t> pcm(Wave w, double peak = 0.9) {
  // Normalisation: the largest magnitude in the wave is found first.
  double top = 0;
  for (double x : w) top = std::max(top, std::fabs(x));
  // An all-zero (or empty) wave gets gain 0 and so becomes flat 128 rather than a division by
  // zero.
  double gain = top > 0 ? peak / top : 0;
  std::vector<uint8_t> out(w.size());
  for (size_t i = 0; i < w.size(); ++i)
    out[i] = uint8_t(std::clamp(128 + int(std::lround(w[i] * gain * 127)), 1, 255));
  return out;
}

// --- the effects --------------------------------------------------------------------------

Wave wind_loop() {
  // Band-passed noise whose centre sweeps between about 30 and 970 Hz. The highest values are
  // limited by the filter's clamp.
  Wave w = noise(2.6, 1);
  filter(w, [](double t) { return 500 + 350 * std::sin(2 * kPi * t / 2.4) + 120 * std::sin(2 * kPi * t * 1.3); }, 1.4,
         Band::Pass);
  shape(w, [](double t) { return 0.7 + 0.3 * std::sin(2 * kPi * t / 2.4 + 1); });
  // Folding 0.4 s over the start leaves a 2.2 s loop.
  return seamless(w, 0.4);
}

Wave waves_loop() {
  Wave w = noise(2.6, 2);
  // A squared sine of period 1.1 s drives both the cutoff and the level, so each swell of surf
  // brightens as it gets louder.
  filter(w, [](double t) { return 900 + 700 * std::pow(std::sin(kPi * t / 1.1), 2); }, 0.9, Band::Pass);
  shape(w, [](double t) { return 0.25 + 0.75 * std::pow(std::sin(kPi * t / 1.1), 2); });
  return seamless(w, 0.4);
}

Wave explosion(double length, uint32_t seed, double low = 60) {
  Wave w = noise(length, seed);
  // The low-pass starts high (clamped inside `filter`) and closes towards 120 Hz as the blast
  // fades. A longer `length` slows both the closing and the decay.
  filter(w, [length](double t) { return 2500 * std::exp(-t * 5 / length) + 120; }, 0.8, Band::Low);
  shape(w, strike(0.005, 3.5 / length));
  Wave thump = tone(length, [low](double t) { return low * (1.4 - 0.5 * t); });
  shape(thump, strike(0.002, 6 / length));
  // A sine thump starting at 1.4 × `low` and gliding down is mixed in at 1.2, under the filtered
  // noise.
  return add(w, thump, 1.2);
}

Wave chime(std::vector<double> notes, double spacing, double length, double decay = 5) {
  Wave w;
  // Each MIDI note becomes a bell, entering `spacing` seconds after the previous one, so the notes
  // ring over each other as an arpeggio.
  for (size_t k = 0; k < notes.size(); ++k) w = add(w, bell(length, midi_hz(notes[k]), 3.5, 2.0, decay), 0.8, double(k) * spacing);
  return w;
}

Wave fire_loop() {
  Wave roar = noise(2.6, 5);
  filter(roar, 350, 0.7, Band::Low);
  shape(roar, [](double t) { return 0.6 + 0.2 * std::sin(2 * kPi * t * 3.1); });
  // The crackle is mixed at 1.6 over a low roar; the whole is normalised later by `pcm`.
  Wave w = add(roar, crackle(2.6, 22, 6), 1.6);
  return seamless(w, 0.3);
}

Wave screech() {
  // A saw tone falls from 1900 Hz by 1500 Hz per second, with a 34 Hz wobble of ±180 Hz.
  Wave w = tone(0.45, [](double t) { return 1900 - 1500 * t + 180 * std::sin(2 * kPi * 34 * t); }, Shape::Saw);
  filter(w, 2400, 2.5, Band::Pass);
  shape(w, strike(0.01, 7));
  return w;
}

Wave roar(double length, double pitch, uint32_t seed) {
  // A saw at `pitch`, warbled ±25% at 23 Hz, mixed with breathy band-passed noise. The result is
  // then low-passed and given a swell that fades over the second half.
  Wave growl = tone(length, [pitch](double t) { return pitch * (1 + 0.25 * std::sin(2 * kPi * 23 * t)); }, Shape::Saw);
  Wave breath = noise(length, seed);
  filter(breath, [](double t) { return 1800 - 900 * t; }, 1.0, Band::Pass);
  Wave w = add(growl, breath, 1.3);
  filter(w, 1600, 0.8, Band::Low);
  shape(w, swell(0.08, length, length * 0.5));
  return w;
}

Wave whoosh(double length, double from, double to, uint32_t seed) {
  Wave w = noise(length, seed);
  // sin(πt/length·0.5) runs from 0 at the start to 1 at the end, so the band-pass centre moves
  // from `from` towards `to` across the sound.
  filter(w, [=](double t) { return from + (to - from) * std::sin(kPi * t / length * 0.5); }, 2.5, Band::Pass);
  shape(w, [length](double t) { return std::pow(std::sin(kPi * t / length), 1.5); });
  return w;
}

Wave rumble(double length, uint32_t seed) {
  Wave w = noise(length, seed);
  filter(w, 160, 0.8, Band::Low);
  // A 38 Hz sine wobbling ±6 Hz at 5 Hz adds a sub-bass under the low-passed noise.
  Wave low = tone(length, [](double t) { return 38 + 6 * std::sin(2 * kPi * 5 * t); });
  w = add(w, low, 0.6);
  // A half-sine over the length, with a 9 Hz tremor.
  shape(w, [length](double t) { return std::sin(kPi * t / length) * (0.7 + 0.3 * std::sin(2 * kPi * 9 * t)); });
  return w;
}

Wave shimmer(double length, double base, double glide) {
  Wave w;
  for (int k = 0; k < 4; ++k) {
    // Partials at 1, 1.5, 2 and 2.5 times `base`, each detuned a further 0.3%. They are mixed at
    // 1, 1/2, 1/3 and 1/4, so the higher ones are quieter.
    double f = base * (1 + 0.5 * k) * (1 + 0.003 * k);
    // `glide` is the relative pitch change by the end. For example, 0.3 raises every partial by
    // 30%, and -0.6 drops it to 40%, with a 6 Hz vibrato of ±1%.
    Wave p = tone(length, [=](double t) { return f * (1 + glide * t / length) * (1 + 0.01 * std::sin(2 * kPi * 6 * t)); });
    w = add(w, p, 1.0 / (k + 1));
  }
  shape(w, swell(0.05, length, length * 0.4));
  return w;
}

Wave buzz() {
  Wave w = tone(0.5, [](double t) { return 230 + 25 * std::sin(2 * kPi * 17 * t); }, Shape::Saw);
  filter(w, 1500, 1.5, Band::Low);
  // The swell is built anew per sample inside the envelope; the 11 Hz term adds an amplitude
  // flutter.
  shape(w, [](double t) { return swell(0.02, 0.5, 0.1)(t) * (0.6 + 0.4 * std::sin(2 * kPi * 11 * t)); });
  return w;
}

Wave click(double pitch) {
  // The pitch starts at three times `pitch` and settles to `pitch` within a few hundredths of a
  // second, which gives the click its snap.
  Wave w = tone(0.09, [pitch](double t) { return pitch * (1 + 2 * std::exp(-t * 80)); }, Shape::Square);
  shape(w, strike(0.001, 45));
  return w;
}

Wave thud(double length, double pitch, uint32_t seed) {
  // The sine body starts at 2.3 × `pitch` and sinks to 0.7 × `pitch`.
  Wave body = tone(length, [pitch](double t) { return pitch * (1.6 * std::exp(-t * 25) + 0.7); });
  // The decay rate scales inversely with length, so a 0.3 s thud decays at about 9.2 per second.
  shape(body, strike(0.002, 11 / length / 4));
  Wave hit = noise(0.08, seed);
  filter(hit, 900, 0.7, Band::Low);
  shape(hit, strike(0.001, 50));
  return add(body, hit, 0.8);
}

Wave launch() {
  Wave w = thud(0.3, 70, 15);
  // The whoosh enters 0.05 s after the thud's hit.
  return add(w, whoosh(0.45, 600, 2800, 16), 0.8, 0.05);
}

Wave death() {
  // The pitch falls two octaves (to a quarter) over 1.1 s, from 660 Hz to 165 Hz.
  Wave fall = tone(1.1, [](double t) { return 660 * std::pow(0.25, t / 1.1); }, Shape::Triangle);
  // A second voice 4 Hz higher beats against the first for a wavering tone.
  fall = add(fall, tone(1.1, [](double t) { return 664 * std::pow(0.25, t / 1.1); }, Shape::Triangle), 0.8);
  shape(fall, swell(0.02, 1.1, 0.5));
  Wave air = noise(1.1, 17);
  filter(air, [](double t) { return 3000 * std::exp(-t * 2); }, 1.2, Band::Pass);
  shape(air, strike(0.01, 3));
  return add(fall, air, 0.5);
}

Wave zap(double length, double from, double to) {
  // An exponential glide: the frequency goes from `from` to `to` over `length`, by equal ratios
  // per unit time. The ring tone follows at three times the pitch.
  Wave w = tone(length, [=](double t) { return from * std::pow(to / from, t / length); }, Shape::Square);
  Wave ring = tone(length, [=](double t) { return 3 * from * std::pow(to / from, t / length); });
  w = add(w, ring, 0.4);
  shape(w, strike(0.003, 5 / length));
  return w;
}

Wave lightning() {
  // A dense crackle, about 260 clicks a second, high-passed at 1200 Hz, with a falling zap mixed
  // in.
  Wave w = crackle(0.6, 260, 23, 1200);
  w = add(w, zap(0.35, 2600, 300), 0.5);
  shape(w, strike(0.002, 5));
  return w;
}

Wave pop() {
  Wave w = noise(0.25, 24);
  // Low-passed noise whose cutoff drops from above 4 kHz (clamped) to 200 Hz, plus a short sine
  // falling from 165 Hz.
  filter(w, [](double t) { return 4000 * std::exp(-t * 18) + 200; }, 0.8, Band::Low);
  shape(w, strike(0.001, 22));
  return add(w, tone(0.2, [](double t) { return 110 * (1.5 - t); }), 0.6);
}

Wave splash() {
  Wave w = noise(0.7, 27);
  filter(w, [](double t) { return 1500 + 1200 * std::sin(2 * kPi * 13 * t) * std::exp(-t * 3); }, 2.0, Band::Pass);
  shape(w, strike(0.01, 5));
  // The pitch climbs 500 → 900 Hz and resets nine times a second, one rise per bubble. The bubbles
  // enter 0.05 s in.
  Wave bubbles = tone(0.6, [](double t) { return 500 + 400 * std::fmod(t * 9, 1.0); });
  shape(bubbles, strike(0.05, 6));
  return add(w, bubbles, 0.35, 0.05);
}

Wave boing() {
  // Pitch wobbles ±50% at 14 Hz around 160 Hz, the wobble dying out as exp(-4t).
  Wave w = tone(0.55, [](double t) { return 160 * (1 + 0.5 * std::exp(-t * 4) * std::sin(2 * kPi * 14 * t)); });
  shape(w, strike(0.003, 5));
  return w;
}

Wave buzzer() {
  Wave a = tone(0.15, 155, Shape::Square), b = tone(0.17, 123, Shape::Square);
  shape(a, swell(0.005, 0.15, 0.02));
  shape(b, swell(0.005, 0.17, 0.03));
  // The second tone starts at 0.18 s, after the first (0.15 s long) has ended, leaving a short
  // gap: two low square blips, high then low.
  Wave w = add(a, b, 1.0, 0.18);
  filter(w, 1400, 0.7, Band::Low);
  return w;
}

Wave castle_crash() {
  // The crash noise enters 0.05 s into a 1.1 s rumble.
  Wave w = rumble(1.1, 30);
  Wave crash = noise(0.8, 31);
  filter(crash, [](double t) { return 5000 * std::exp(-t * 4) + 300; }, 0.9, Band::Low);
  shape(crash, strike(0.004, 4));
  return add(w, crash, 0.9, 0.05);
}

Wave village_loop() {
  Wave murmur = noise(2.7, 32);
  // Band-passed noise with a high q and a wandering centre suggests voices; the envelope pulses
  // 4.4 times a second.
  filter(murmur, [](double t) { return 600 + 250 * std::sin(2 * kPi * t * 1.7) + 150 * std::sin(2 * kPi * t * 4.3); }, 3.0,
         Band::Pass);
  shape(murmur, [](double t) { return 0.5 + 0.5 * std::fabs(std::sin(2 * kPi * t * 2.2)); });
  Wave w = murmur;
  // A smith's hammer on an anvil, twice in each loop, a bell in the distance.
  for (double at : {0.3, 0.65, 1.4, 1.75}) w = add(w, bell(0.5, 1240, 2.76, 1.5, 14), 0.9, at);
  // A single softer bell at 1.0 s, under the four anvil strikes added just above.
  w = add(w, bell(1.0, 523, 1.41, 2.5, 3), 0.3, 1.0);
  return seamless(w, 0.3);
}

Wave snaps() {
  Wave w;
  for (int k = 0; k < 3; ++k) {
    // Three filtered noise snaps 0.11 s apart, each band-passed a little higher (2200, 2500 and
    // 2800 Hz).
    Wave s = noise(0.06, uint32_t(40 + k));
    filter(s, 2200 + 300 * k, 3.0, Band::Pass);
    shape(s, strike(0.001, 60));
    w = add(w, s, 1.0, 0.11 * k);
  }
  return w;
}

Wave arrow(double pitch, uint32_t seed) {
  // A triangle twang that starts 4% sharp and settles, with a short falling whoosh from 0.03 s.
  Wave twang = tone(0.3, [pitch](double t) { return pitch * (1 + 0.04 * std::exp(-t * 20)); }, Shape::Triangle);
  shape(twang, strike(0.001, 16));
  Wave swish = whoosh(0.3, 3000, 1500, seed);
  return add(twang, swish, 0.7, 0.03);
}

Wave gurgle() {
  // A low 55 Hz roar with a repeating 200 → 350 Hz bubble glide, twelve times a second.
  Wave w = roar(0.9, 55, 37);
  Wave bubbles = tone(0.9, [](double t) { return 200 + 150 * std::fmod(t * 12, 1.0); });
  shape(bubbles, swell(0.1, 0.9, 0.4));
  return add(w, bubbles, 0.5);
}

Wave eerie() {
  // Two tones a fifth apart (880 and 1320 Hz) both fall an octave over 0.8 s, with different
  // vibrato rates.
  Wave w = tone(0.8, [](double t) { return 880 * std::pow(0.5, t / 0.8) * (1 + 0.04 * std::sin(2 * kPi * 7 * t)); });
  w = add(w, tone(0.8, [](double t) { return 1320 * std::pow(0.5, t / 0.8) * (1 + 0.04 * std::sin(2 * kPi * 5 * t)); }), 0.5);
  shape(w, swell(0.05, 0.8, 0.35));
  return w;
}

Wave gong() {
  // Two low bells of different ratios and decays layered.
  Wave w = bell(1.4, 110, 1.4, 4.0, 1.8);
  w = add(w, bell(1.4, 166, 2.3, 2.0, 2.5), 0.5);
  return w;
}

Wave charge() {
  // A saw rising 400 Hz per second from 90 Hz, low-passed.
  Wave w = tone(0.4, [](double t) { return 90 + 400 * t; }, Shape::Saw);
  filter(w, 1200, 2.0, Band::Low);
  shape(w, swell(0.05, 0.4, 0.05));
  return w;
}

Wave thunder() {
  Wave w = noise(1.6, 45);
  // The level is the strike envelope times a 5.5 Hz flutter; a short crackle starts the clap.
  filter(w, [](double t) { return 250 + 200 * std::sin(2 * kPi * 3 * t); }, 0.8, Band::Low);
  shape(w, [](double t) { return strike(0.02, 2.2)(t) * (0.6 + 0.4 * std::sin(2 * kPi * 5.5 * t)); });
  return add(w, crackle(0.3, 200, 46, 1500), 0.6);
}

// One effect's recipe: a name, a generator called at build time, whether it loops, and the level
// `pcm` normalises its loudest sample to.
struct Design {
  const char* name;
  std::function<Wave()> make;
  // Looped sounds are folded with `seamless` and are never cut short at quality 3.
  bool looped;
  double peak = 0.85;  // of full scale: the background loops stay below the music and the effects
};

const std::vector<Design>& designs() {
  // The position in this list is the effect's number, counting from 1. `effect_sounds` relies on
  // entries 1, 2 and 31 being the wind, waves and village loops. Adding or reordering entries
  // shifts every later number.
  static const std::vector<Design> d = {
      {"wind", wind_loop, true, 0.3},                                          // 1 flying over land
      {"waves", waves_loop, true, 0.35},                                        // 2 flying over water
      {"explosion", [] { return explosion(1.2, 3); }, false},             // 3
      {"mana chime", [] { return chime({76, 83}, 0.12, 0.6); }, false},   // 4 mana taken, capture
      {"fire", fire_loop, true, 0.5},                                          // 5 near a fire
      {"tick", [] { return click(800); }, false},                         // 6 (never played)
      {"screech", screech, false},                                        // 7 vulture
      {"roar", [] { return roar(0.8, 70, 8); }, false},                   // 8 fire breath
      {"whoosh", [] { return whoosh(0.6, 500, 2600, 9); }, false},        // 9 fireball cast
      {"rumble", [] { return rumble(1.0, 10); }, false},                  // 10 quake, ground raised
      {"genie", [] { return shimmer(0.8, 520, 0.3); }, false},            // 11
      {"thud", [] { return thud(0.3, 60, 12); }, false},                  // 12
      {"buzz", buzz, false},                                              // 13 bee
      {"click", [] { return click(1400); }, false},                       // 14 spell chosen
      {"launch", launch, false},                                          // 15 shot from the castle
      {"death", death, false},                                            // 16 wizard dies
      {"hit", [] { return thud(0.3, 90, 17); }, false},                   // 17 wizard hit
      {"pickup", [] { return chime({72, 76, 79}, 0.07, 0.4, 8); }, false}, // 18 spell taken
      {"speed", [] { return whoosh(0.6, 400, 3500, 19); }, false},        // 19
      {"teleport gone", [] { return shimmer(0.5, 900, -0.6); }, false},   // 20
      {"teleport open", [] { return shimmer(0.5, 400, 1.2); }, false},    // 21
      {"teleport", [] { return zap(0.5, 300, 2400); }, false},            // 22
      {"lightning", lightning, false},                                    // 23
      {"pop", pop, false},                                                // 24 small blast
      {"heal", [] { return chime({67, 71, 74, 79}, 0.09, 0.8, 4); }, false},  // 25
      {"bell", [] { return bell(0.8, 660, 1.4, 3, 4); }, false},          // 26
      {"splash", splash, false},                                          // 27
      {"boing", boing, false},                                            // 28 missile rebounds
      {"buzzer", buzzer, false},                                          // 29 refused
      {"crash", castle_crash, false},                                     // 30 castle, fire storm
      {"village", village_loop, true, 0.45},                                    // 31 near a village
      {"snaps", snaps, false},                                            // 32 crab volley
      {"arrow 1", [] { return arrow(330, 33); }, false},                  // 33..36 arrows
      {"arrow 2", [] { return arrow(370, 34); }, false},
      {"arrow 3", [] { return arrow(294, 35); }, false},
      {"arrow 4", [] { return arrow(415, 36); }, false},
      {"kraken", gurgle, false},                                          // 37
      {"zap", [] { return zap(0.4, 1800, 200); }, false},                 // 38 shooter
      {"dragon roar", [] { return roar(1.3, 48, 39); }, false},           // 39
      {"possession", eerie, false},                                       // 40
      {"gong", gong, false},                                              // 41 level trigger
      {"swirl", [] { return whoosh(0.6, 300, 900, 42); }, false},         // 42 kraken's pull
      {"charge", charge, false, 0.5},                                          // 43 death blast charging
      {"death blast", [] { return explosion(1.8, 44, 45); }, false},      // 44
      {"thunder", thunder, false},                                        // 45
  };
  // Built once on first call and shared after that.
  return d;
}

// Quality 3's shorter sounds: at most 0.45 s, faded at the cut.
Wave shortened(Wave w) {
  // Sounds up to 0.45 s (4961 samples) are kept whole. Longer ones are cut there, and the last
  // 0.04 s (441 samples) ramps linearly down to 0 at the final sample.
  size_t most = frames(0.45), fade = frames(0.04);
  if (w.size() <= most) return w;
  w.resize(most);
  for (size_t i = 0; i < fade; ++i) w[most - 1 - i] *= double(i) / double(fade);
  return w;
}

EffectSound make_sound(const std::string& name, Wave w, bool looped, int quality, bool unused, double peak = 0.85) {
  // An unused slot still needs an entry: 64 bytes at the unsigned midpoint 0x80, which is silence.
  if (unused) return {name, std::vector<uint8_t>(64, 0x80), looped};
  if (quality == 3 && !looped) w = shortened(std::move(w));
  return {name, pcm(std::move(w), peak), looped};
}

// Little-endian: the low byte goes first. Only the low 16 bits of `x` are written.
void put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = uint8_t(x);
  v[at + 1] = uint8_t(x >> 8);
}
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(x >> (8 * i));
}

// --- the music ----------------------------------------------------------------------------

constexpr uint16_t kDivision = 96;
// 96 ticks per quarter note and four quarters to a bar, so a bar is 384 ticks and an eighth is 48.
constexpr uint32_t kBeat = kDivision, kBar = 4 * kBeat;
// Each part has its own MIDI channel. Channel 9 is the General MIDI percussion channel.
enum Part { BASS = 0, PAD = 1, LEAD = 2, BRASS = 3, ARP = 4, TIMPANI = 5, DRUMS = 9 };
// General MIDI percussion key numbers.
enum DrumNote { KICK = 36, SNARE = 38, HAT = 42, OPEN_HAT = 46, CRASH = 49, TOM_LOW = 45, TOM_HIGH = 50 };

// A chord by its root (MIDI note in the bass octave) and its two upper tones
// as intervals.
struct Chord {
  // `third` and `fifth` are semitone intervals above `root`, not pitches.
  int root;
  int third, fifth;
};
// A melody note: the pitch (0 rest) and its length in eighths.
struct Note {
  int pitch;
  // An eighth is 48 ticks, so {74, 3} lasts 144 ticks.
  int eighths;
};

struct Song {
  const char* name;
  uint32_t tempo;  // microseconds a quarter
  // Indexed by position (0 bass .. 5 timpani), not by channel number.
  int programs[6];  // bass, pad, lead, brass, arpeggio, timpani
  std::vector<Chord> chords;  // one a bar
  std::vector<Note> melody;   // over all bars
  bool action_parts;          // channels 3..5 carry the parts that fade in flight
  int drum_style;             // 0 straight, 1 driving, 2 half-time
};

// The note-off is written as a note-on with velocity 0, which MIDI treats as note-off.
void add_note(MidiTrack& t, uint32_t at, uint32_t length, int channel, int note, int velocity) {
  t.push_back(smf_note_on(at, channel, note, velocity));
  // No `at + length` overflow guard is needed at these song lengths: 16 bars end at tick 6144.
  t.push_back({at + length, {uint8_t(0x90 | channel), uint8_t(note), 0}});
}

std::vector<uint8_t> compose(const Song& s, int variant) {
  // The song's length in ticks. For example, 16 chords give 6144.
  uint32_t end = uint32_t(s.chords.size()) * kBar;
  // Meta 0x03 is the track name; 0x58 is the time signature 4/4 (2 is the power of two of the
  // denominator), with 24 clocks per click and 8 thirty-seconds per quarter.
  MidiTrack conductor = {smf_meta(0, 0x03, std::vector<uint8_t>(s.name, s.name + std::strlen(s.name))),
                         smf_meta(0, 0x58, {4, 2, 24, 8}), smf_tempo(0, s.tempo),
                         // The song's length: a tempo event (the merge keeps those) at its last tick.
                         smf_tempo(end, s.tempo)};
  std::vector<MidiTrack> tracks = {conductor};
  // Per-part volume (controller 7) and pan (controller 10), indexed like `programs`.
  const int volumes[6] = {120, 90, 120, 110, 96, 120};
  const int pans[6] = {64, 40, 80, 30, 100, 64};
  int channels[6] = {BASS, PAD, LEAD, BRASS, ARP, TIMPANI};
  for (int p = 0; p < 6; ++p) {
    // Brass, arpeggio and timpani (parts 3..5) appear only when `action_parts` is set. The lead is
    // skipped here and written after the loop with its melody.
    if ((p >= 3 && !s.action_parts) || channels[p] == LEAD) continue;
    MidiTrack t;
    int ch = channels[p];
    // Controller 121 resets all controllers on the channel before the program, volume and pan are
    // set.
    t.push_back(smf_controller(0, ch, 121, 0));
    t.push_back(smf_program(0, ch, s.programs[p]));
    // The action parts begin silent; the game fades them in.
    t.push_back(smf_controller(0, ch, 7, p >= 3 ? 0 : volumes[p]));
    // Pan 64 is centre: bass and timpani sit in the middle, and the others are spread left and
    // right.
    t.push_back(smf_controller(0, ch, 10, pans[p]));
    if (variant == 2) t.push_back(smf_controller(0, ch, 91, 40));  // a little reverb on a module
    for (size_t b = 0; b < s.chords.size(); ++b) {
      const Chord& c = s.chords[b];
      uint32_t at = uint32_t(b) * kBar;
      switch (ch) {
        case BASS:
          for (int q = 0; q < 8; ++q) {
            // Over eight eighths, q = 3 and q = 7 jump up an octave, q = 5 plays the fifth, and
            // the rest play the root.
            int note = c.root + (q % 4 == 3 ? 12 : q == 5 ? c.fifth : 0);
            // Half-time songs keep only the on-beat eighths (q = 0, 2, 4, 6).
            if (s.drum_style == 2 && q % 2) continue;
            // Each bass note is 40 ticks, leaving an 8-tick gap. On-beats are accented at 104,
            // off-beats 84.
            add_note(t, at + uint32_t(q) * kBeat / 2, kBeat / 2 - 8, ch, note, q % 2 ? 84 : 104);
          }
          break;
        case PAD:
          // Two sustained pad tones an octave above the root: the third and the fifth. Each lasts
          // the bar less 12 ticks.
          for (int n : {c.root + 12 + c.third, c.root + 12 + c.fifth}) add_note(t, at, kBar - 12, ch, n, 64);
          break;
        case BRASS:
          // Stabs on one and on the and of two.
          for (uint32_t when : {0u, kBeat + kBeat / 2, 3 * kBeat})
            for (int n : {c.root + 24, c.root + 24 + c.fifth}) add_note(t, at + when, kBeat / 2, ch, n, 100);
          // The brass stabs fall at ticks 0, 144 and 288 of the bar, each playing the root two
          // octaves up together with its fifth.
          break;
        case ARP: {
          // The arpeggio runs three octaves above the root: root, third, fifth, then the next
          // octave's root.
          int tones[4] = {c.root + 36, c.root + 36 + c.third, c.root + 36 + c.fifth, c.root + 48};
          // Eight eighths cycle the four tones twice per bar.
          for (int k = 0; k < 8; ++k) add_note(t, at + uint32_t(k) * kBeat / 2, kBeat / 2 - 6, ch, tones[k % 4], 82);
          break;
        }
        case TIMPANI:
          // The timpani hit the root an octave up on beat one.
          add_note(t, at, kBeat, ch, c.root + 12, 110);
          // Root + 7 (a fifth) on beat three.
          add_note(t, at + 2 * kBeat, kBeat, ch, c.root + 7, 96);
          break;
        default: break;
      }
    }
    tracks.push_back(t);
  }
  // The melody.
  MidiTrack lead;
  // The lead gets the same channel set-up as the other parts, but its notes follow `melody` rather
  // than the chords.
  lead.push_back(smf_controller(0, LEAD, 121, 0));
  lead.push_back(smf_program(0, LEAD, s.programs[2]));
  lead.push_back(smf_controller(0, LEAD, 7, volumes[2]));
  lead.push_back(smf_controller(0, LEAD, 10, pans[2]));
  uint32_t at = 0;
  for (const Note& n : s.melody) {
    // Eighths to ticks: 48 per eighth.
    uint32_t length = uint32_t(n.eighths) * kBeat / 2;
    // Rests (pitch 0) only advance time. Notes starting at or past `end` are dropped, so a melody
    // longer than the chords cannot run past the song. Each note is shortened by 10 ticks for
    // articulation.
    if (n.pitch && at < end) add_note(lead, at, length - 10, LEAD, n.pitch, 100);
    at += length;
  }
  tracks.push_back(lead);
  // The drums.
  MidiTrack drums = {smf_controller(0, DRUMS, 7, 100)};
  for (size_t b = 0; b < s.chords.size(); ++b) {
    uint32_t bar = uint32_t(b) * kBar;
    // Every eighth bar (b = 7, 15, ...) is a fill.
    bool last = b + 1 == s.chords.size(), fill = b % 8 == 7;
    // A crash marks the start of each eight-bar section.
    if (b % 8 == 0) add_note(drums, bar, kBeat, DRUMS, CRASH, 100);
    for (int e = 0; e < 8; ++e) {
      uint32_t t = bar + uint32_t(e) * kBeat / 2;
      // In a fill, the second half of the bar becomes toms instead of the groove: high on even
      // eighths, low on odd.
      if (fill && e >= 4) {
        add_note(drums, t, kBeat / 4, DRUMS, e % 2 ? TOM_LOW : TOM_HIGH, 100);
        continue;
      }
      // Kicks fall by eighth index. Driving (1) hits every beat (0, 2, 4, 6); half-time (2) hits 0
      // and 5; straight (0) hits 0, 4 and 5.
      bool kick = s.drum_style == 1 ? e % 2 == 0 : s.drum_style == 2 ? e == 0 || e == 5 : e == 0 || e == 4 || e == 5;
      // The snare is on beat three (eighth 4) in half-time, and on beats two and four otherwise.
      bool snare = s.drum_style == 2 ? e == 4 : e == 2 || e == 6;
      if (kick) add_note(drums, t, kBeat / 4, DRUMS, KICK, 110);
      if (snare) add_note(drums, t, kBeat / 4, DRUMS, SNARE, 96);
      // A hi-hat on every eighth, louder on the beats; the song's last eighth uses the open hat.
      add_note(drums, t, kBeat / 4, DRUMS, last && e == 7 ? OPEN_HAT : HAT, e % 2 ? 56 : 76);
    }
  }
  tracks.push_back(drums);
  // `end_of_track` is set for every song.
  SmfFileOptions options;
  options.end_of_track = true;
  return smf_file(kDivision, tracks, options);
}

// Chords in the bass octave: root, third and fifth as intervals (the third
// above the octave for the pad's voicing).
Chord minor(int root) { return {root, 3, 7}; }
Chord major(int root) { return {root, 4, 7}; }
// Root pitches in the bass octave (MIDI 36..47). C is 36, below D.
constexpr int D = 38, E = 40, F = 41, G = 43, A = 45, Bb = 46, B = 47, C = 36;

// Turns a braced list into a `Note` vector so `join` can take phrases as separate arguments.
std::vector<Note> phrase(std::initializer_list<Note> notes) { return notes; }
// Concatenates phrases in order, so repeated phrases (`a, b, a, c`) become repeated copies.
std::vector<Note> join(std::initializer_list<std::vector<Note>> parts) {
  std::vector<Note> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The order here is the order of the songs inside each music bank.
std::vector<Song> songs() {
  std::vector<Song> out;
  // 1: over the valleys, D minor, a soaring tune.
  {
    // A tempo of 536000 µs per quarter is about 112 beats per minute; the six program numbers
    // follow the order in `Song::programs`.
    Song s{"Over the Valleys", 536000, {33, 48, 73, 61, 81, 47}, {}, {}, true, 0};
    for (int k = 0; k < 4; ++k) {
      // The last of the four passes ends on D minor instead of A minor, closing on the home chord.
      bool close = k == 3;
      s.chords.insert(s.chords.end(), {minor(D), major(Bb), major(C), close ? minor(D) : minor(A)});
    }
    auto a = phrase({{74, 3}, {76, 1}, {77, 2}, {76, 2}, {74, 4}, {70, 4}, {72, 3}, {74, 1}, {76, 4}, {69, 6}, {0, 2}});
    auto b = phrase({{77, 2}, {79, 2}, {81, 4}, {79, 2}, {77, 2}, {74, 4}, {76, 2}, {77, 2}, {79, 3}, {77, 1}, {76, 6}, {0, 2}});
    auto c = phrase({{81, 4}, {79, 2}, {77, 2}, {77, 2}, {74, 2}, {70, 4}, {72, 2}, {76, 2}, {79, 2}, {76, 2}, {74, 8}});
    // 16 bars of chords and 128 eighths of melody, four 32-eighth phrases, so the tune fills the
    // song exactly.
    s.melody = join({a, b, a, c});
    out.push_back(s);
  }
  // 2: storm front, E minor, driving.
  {
    // Drum style 1 is the driving pattern with a kick on every beat.
    Song s{"Storm Front", 476000, {38, 50, 80, 62, 84, 47}, {}, {}, true, 1};
    for (int k = 0; k < 2; ++k) s.chords.insert(s.chords.end(), {minor(E), major(C), major(G), major(D)});
    for (int k = 0; k < 2; ++k) s.chords.insert(s.chords.end(), {minor(A), minor(E), major(B), minor(E)});
    auto a = phrase({{76, 2}, {79, 2}, {83, 3}, {81, 1}, {79, 2}, {76, 2}, {72, 4}, {74, 2}, {76, 2}, {79, 4}, {78, 4}, {74, 4}});
    auto b = phrase({{81, 3}, {79, 1}, {76, 4}, {79, 2}, {76, 2}, {71, 4}, {75, 2}, {78, 2}, {81, 4}, {79, 2}, {78, 2}, {76, 4}});
    s.melody = join({a, a, b, b});
    out.push_back(s);
  }
  // 3: castle keep, A minor, stately, half-time drums.
  {
    // Drum style 2 halves the bass and moves the snare to beat three.
    Song s{"Castle Keep", 625000, {32, 49, 71, 60, 11, 47}, {}, {}, true, 2};
    for (int k = 0; k < 4; ++k) s.chords.insert(s.chords.end(), {minor(A), major(F), major(G), major(E)});
    auto a = phrase({{69, 4}, {72, 2}, {71, 2}, {69, 4}, {65, 4}, {67, 3}, {69, 1}, {71, 4}, {68, 8}});
    auto b = phrase({{76, 4}, {74, 2}, {72, 2}, {72, 4}, {69, 4}, {71, 2}, {72, 2}, {74, 4}, {71, 4}, {64, 4}});
    s.melody = join({a, b, a, b});
    out.push_back(s);
  }
  // 4: the menu's theme, C major.
  {
    // `action_parts` is false, so this theme has only bass, pad, lead and drums.
    Song s{"Vorlan Theme", 577000, {33, 48, 56, 61, 81, 47}, {}, {}, false, 0};
    for (int k = 0; k < 2; ++k) s.chords.insert(s.chords.end(), {major(C), minor(A), major(F), major(G)});
    auto a = phrase({{72, 2}, {76, 2}, {79, 4}, {81, 2}, {79, 2}, {76, 4}, {77, 3}, {76, 1}, {74, 4}, {71, 4}, {74, 4}});
    auto b = phrase({{76, 2}, {79, 2}, {84, 4}, {83, 2}, {81, 2}, {76, 4}, {77, 2}, {81, 2}, {79, 4}, {74, 4}, {72, 4}});
    s.melody = join({a, b});
    out.push_back(s);
  }
  return out;
}

}  // namespace

// --- public -------------------------------------------------------------------------------

std::vector<EffectSound> effect_sounds(int quality) {
  // The effects in `designs()` order.
  std::vector<EffectSound> out;
  int id = 1;
  for (const Design& d : designs()) {
    // At quality 3, effects 1, 2 and 31 (the wind, waves and village loops) are replaced by short
    // silent placeholders. Fire (5) keeps its full loop.
    bool unused = quality == 3 && (id == 1 || id == 2 || id == 31);
    out.push_back(make_sound(d.name, d.make(), d.looped, quality, unused, d.peak));
    ++id;
  }
  return out;
}

std::vector<EffectSound> front_end_sounds(int quality) {
  std::vector<EffectSound> out;
  // The front-end sounds use the default peak of 0.85.
  out.push_back(make_sound("menu click", click(1000), false, quality, false));
  out.push_back(make_sound("menu chime", chime({79, 84}, 0.08, 0.5, 7), false, quality, false));
  // A high click layered with a short bright bell.
  Wave tick = add(click(2200), bell(0.25, 1760, 2.0, 1.0, 18), 0.6);
  out.push_back(make_sound("line tick", tick, false, quality, false));
  out.push_back(make_sound("fanfare", chime({72, 76, 79, 84}, 0.12, 0.9, 3), false, quality, false));
  return out;
}

void bank_files(const std::string& title, const std::vector<BankItem>& items, std::vector<uint8_t>* dat,
                std::vector<uint8_t>* tab) {
  // `dat` is rebuilt from empty, so the offsets written below start at 0.
  dat->clear();
  // One 32-byte row for the header and one per item, all zero-filled. Names shorter than 15 bytes
  // stay zero-padded, and byte 15 of each name field is always 0.
  tab->assign(32 * (items.size() + 1), 0);
  // At most 15 bytes of the title are copied.
  std::memcpy(tab->data(), title.data(), std::min<size_t>(title.size(), 15));
  // The header row holds the item count at byte 26.
  put32(*tab, 26, uint32_t(items.size()));
  for (size_t i = 0; i < items.size(); ++i) {
    size_t row = 32 * (i + 1);
    std::memcpy(tab->data() + row, items[i].name.data(), std::min<size_t>(items[i].name.size(), 15));
    put16(*tab, row + 16, items[i].kind);
    // Each item row holds the kind at 16, the offset into the unpacked `dat` at 18, the rate at 22
    // and the length at 26. For example, items of 100 and 50 bytes get offsets 0 and 100.
    put32(*tab, row + 18, uint32_t(dat->size()));
    put32(*tab, row + 22, items[i].rate);
    put32(*tab, row + 26, uint32_t(items[i].bytes.size()));
    dat->insert(dat->end(), items[i].bytes.begin(), items[i].bytes.end());
  }
}

std::vector<BankItem> sample_bank_items(const std::vector<EffectSound>& sounds) {
  std::vector<BankItem> items;
  for (const EffectSound& s : sounds) {
    // Effect samples all share the synthesis rate.
    BankItem item{s.name, kBankKindSample, kEffectRate, s.pcm};
    // The tail the program does not play: silence.
    item.bytes.insert(item.bytes.end(), kItemTail, 0x80);
    items.push_back(item);
  }
  return items;
}

std::vector<MusicTrack> music_tracks(int variant) {
  std::vector<MusicTrack> out;
  // `variant` changes only the controllers `compose` writes; variant 2 adds reverb.
  for (const Song& s : songs()) out.push_back({s.name, compose(s, variant)});
  return out;
}

std::vector<uint8_t> main_inst_bank() {
  std::vector<std::vector<uint8_t>> melodic, drums;
  uint8_t first = 0;
  // `first` and the melodic and drum record sets are filled by `setup_fm_records`.
  setup_fm_records(&melodic, &first, &drums);
  // The instrument bank carries only the melodic records.
  return fm_bank_file(melodic, 0, {});
}

std::vector<uint8_t> main_drum_bank() {
  std::vector<std::vector<uint8_t>> melodic, drums;
  uint8_t first = 0;
  setup_fm_records(&melodic, &first, &drums);
  // The drum bank carries only the drum records, starting at `first`.
  return fm_bank_file({}, first, drums);
}

std::vector<SampleFile> main_sound_files(bool packed) {
  std::vector<SampleFile> out;
  // Writes one `.dat` and `.tab` pair per bank under `data/`. The `.tab` is always left unpacked.
  auto add_bank = [&](const std::string& base, const std::string& title, const std::vector<BankItem>& items) {
    std::vector<uint8_t> dat, tab;
    bank_files(title, items, &dat, &tab);
    if (packed) {
      std::vector<uint8_t> p = rnc_pack(dat);
      // If packing yields nothing, the unpacked data is kept.
      if (!p.empty()) dat = p;
    }
    out.push_back({"data/" + base + ".dat", dat});
    out.push_back({"data/" + base + ".tab", tab});
  };
  // Qualities 0 and 3 give four sample banks: effects and front end for each.
  for (int quality : {0, 3}) {
    add_bank("snds0-" + std::to_string(quality), "EFFECTS", sample_bank_items(effect_sounds(quality)));
    add_bank("snds13-" + std::to_string(quality), "FRONT END", sample_bank_items(front_end_sounds(quality)));
  }
  // Three music banks, one per variant, each holding all four songs as MIDI files with kind
  // `kBankKindSong` and rate 0.
  for (int variant : {0, 1, 2}) {
    std::vector<BankItem> items;
    for (const MusicTrack& t : music_tracks(variant)) items.push_back({t.name, kBankKindSong, 0, t.smf});
    add_bank("music0-" + std::to_string(variant), "MUSIC", items);
  }
  // The two FM banks come last, for 16 files in all.
  out.push_back({"data/inst.bnk", main_inst_bank()});
  out.push_back({"data/drum.bnk", main_drum_bank()});
  return out;
}

}  // namespace tools
