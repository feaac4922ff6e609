/*
 * Generates setup's sound test data: a two-second chime whose samples are also returned raw, five
 * drum WAVs in 8-bit, 16-bit, stereo, mu-law and IMA ADPCM encodings built from sine sweeps and
 * shift-register noise, and the wav.cfg text naming them. setup_sound_files bundles these with the
 * MIDI file and FM bank from setup_music_data under relative paths. Noise generators use fixed
 * seeds.
 */
#include "tools/setup_sound_data.h"

#include <algorithm>
#include <cmath>

#include "tools/setup_music_data.h"
#include "tools/wav_writer.h"

namespace tools {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A 16-bit LFSR's output as a value in -1..1.
struct Noise {
  uint16_t state;
  explicit Noise(uint16_t seed) : state(seed) {}
  double next() {
    state = uint16_t((state >> 1) ^ (-(state & 1) & 0xB400u));
    return (int(state) - 32768) / 32768.0;
  }
};

int16_t clip16(double v) { return int16_t(std::clamp(std::lround(v), -32768L, 32767L)); }

// G.711 mu-law: the magnitude is clipped to 32635 and biased by 0x84, the exponent is its highest
// set bit from 14 down, and four mantissa bits follow, all inverted; sample 0 becomes 132,
// exponent 0, mantissa 0, byte 0xFF.
uint8_t mulaw_encode(int16_t sample) {
  int s = sample;
  int sign = s < 0 ? 0x80 : 0;
  if (s < 0) s = -s;
  s = std::min(s, 32635) + 0x84;
  int exponent = 7;
  // The exponent > 0 guard stops at 0 for biased values below 0x100.
  for (int mask = 0x4000; !(s & mask) && exponent > 0; mask >>= 1) --exponent;
  int mantissa = (s >> (exponent + 3)) & 0x0F;
  return uint8_t(~(sign | exponent << 4 | mantissa));
}

// A bass drum: a sine falling from 195 to 45 Hz. 11025 Hz, 8-bit unsigned.
std::vector<uint8_t> kick() {
  // 0.3 s: 3307 samples.
  const int rate = 11025, n = rate * 3 / 10;
  std::vector<uint8_t> v;
  double phase = 0;
  for (int i = 0; i < n; ++i) {
    double t = double(i) / rate;
    phase += 2 * kPi * (45 + 150 * std::exp(-t / 0.08)) / rate;
    // Unsigned 8-bit centred on 128; a peak of 110 keeps every byte within 18..238.
    v.push_back(uint8_t(128 + std::lround(110 * std::exp(-t / 0.15) * std::sin(phase))));
  }
  WavSpec w;
  w.rate = rate;
  w.bits = 8;
  return wav_bytes(w, v);
}

// A snare: noise over a short 190 Hz tone. 22050 Hz, 16-bit.
std::vector<uint8_t> snare() {
  const int rate = 22050, n = rate / 4;
  Noise noise(0xACE1);
  std::vector<int16_t> s;
  for (int i = 0; i < n; ++i) {
    double t = double(i) / rate;
    // Noise decays with 60 ms and the 190 Hz tone with 50 ms; their peaks add to at most 14000,
    // below clipping.
    s.push_back(clip16(9000 * std::exp(-t / 0.06) * noise.next() + 5000 * std::exp(-t / 0.05) * std::sin(2 * kPi * 190 * t)));
  }
  return wav_bytes(WavSpec{}, pcm16_bytes(s));
}

// A closed hi-hat: high noise, a little different in each channel. 44100 Hz, 16-bit stereo.
std::vector<uint8_t> hihat() {
  const int rate = 44100, n = rate * 12 / 100;
  Noise left(0x1D2B), right(0x7A31);
  double last_l = 0, last_r = 0;
  std::vector<int16_t> s;
  for (int i = 0; i < n; ++i) {
    double env = 6000 * std::exp(-double(i) / rate / 0.03);
    double l = left.next(), r = right.next();
    // Samples interleave left then right; each is the difference of successive noise values, which
    // stresses high frequencies.
    s.push_back(clip16(env * (l - last_l)));
    s.push_back(clip16(env * (r - last_r)));
    last_l = l;
    last_r = r;
  }
  WavSpec w;
  w.channels = 2;
  w.rate = rate;
  return wav_bytes(w, pcm16_bytes(s));
}

// A hand clap: three bursts of noise. 8000 Hz, mu-law.
std::vector<uint8_t> clap() {
  const int rate = 8000, n = rate / 5;
  Noise noise(0x3C5A);
  std::vector<uint8_t> v;
  for (int i = 0; i < n; ++i) {
    double t = double(i) / rate, env = 0;
    for (double at : {0.0, 0.012, 0.024})
      if (t >= at) env = std::max(env, std::exp(-(t - at) / (at < 0.02 ? 0.008 : 0.05)));
    v.push_back(mulaw_encode(clip16(14000 * env * noise.next())));
  }
  WavSpec w;
  // Format tag 7 marks mu-law data.
  w.tag = 7;
  w.rate = rate;
  w.bits = 8;
  return wav_bytes(w, v);
}

// A low tom: a sine falling from 140 to 90 Hz. 22050 Hz, IMA ADPCM.
std::vector<uint8_t> tom() {
  const int rate = 22050, n = rate * 35 / 100, align = 512;
  std::vector<int16_t> s;
  double phase = 0;
  for (int i = 0; i < n; ++i) {
    double t = double(i) / rate;
    phase += 2 * kPi * (90 + 50 * std::exp(-t / 0.1)) / rate;
    s.push_back(clip16(12000 * std::exp(-t / 0.12) * std::sin(phase)));
  }
  std::vector<int16_t> decoded;
  WavSpec w;
  // Format tag 0x11 marks IMA ADPCM.
  w.tag = 0x11;
  w.rate = rate;
  w.bits = 4;
  w.block_align = align;
  uint16_t per_block = uint16_t(ima_frames_per_block(1, align));
  // A cbSize of 2 followed by the frames per 512-byte block, little-endian.
  w.fmt_extra = {2, 0, uint8_t(per_block), uint8_t(per_block >> 8)};
  return wav_bytes(w, ima_encode(s, 1, align, &decoded));
}

std::vector<uint8_t> text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace

std::vector<int16_t> setup_test_wav_samples() {
  // Four notes of a chime, each ringing on under the next, and a little noise
  // so that no two stretches of the file are alike.
  const int rate = 22050, n = 2 * rate;
  const double notes[4] = {523.25, 659.26, 783.99, 1046.50};
  Noise noise(0x5EED);
  std::vector<int16_t> s;
  for (int i = 0; i < n; ++i) {
    double t = double(i) / rate, v = 0;
    for (int k = 0; k < 4; ++k) {
      // Note k starts 0.45·k s in, the last at 1.35 s, while earlier notes keep ringing under it.
      double u = t - 0.45 * k;
      if (u < 0) continue;
      // A 5 ms linear attack, then decay with a 0.35 s time constant.
      double env = std::min(u / 0.005, 1.0) * std::exp(-u / 0.35);
      v += 6000 * env * (std::sin(2 * kPi * notes[k] * u) + 0.3 * std::sin(4 * kPi * notes[k] * u));
    }
    // Noise of ±3 sits far below the tones.
    s.push_back(clip16(v + 3 * noise.next()));
  }
  return s;
}

std::vector<uint8_t> setup_test_wav() { return wav_bytes(WavSpec{}, pcm16_bytes(setup_test_wav_samples())); }

std::vector<SoundDataFile> setup_sound_files() {
  // CRLF lines, ';' starting comments; only kick and hihat override volume, and only hihat sets
  // pan.
  const std::string list =
      "; Vantle! sound effects: MIDI drum notes (d) played as samples,\r\n"
      "; with their volume (v, 0-127) and pan (p, 0 left - 127 right).\r\n"
      "d35 v120 kick.wav\r\n"
      "d38 snare.wav\r\n"
      "d39 clap.wav\r\n"
      "d42 v90 p44 hihat.wav\r\n"
      "d45 tom.wav\r\n"
      "; The music's FM instruments: a bank for bank slot 0 (f).\r\n"
      "f0 fmbank.bnk\r\n";
  return {
      {"test.wav", setup_test_wav()},
      {"test.mid", setup_test_mid()},
      {"SOUND/fmbank.bnk", setup_fm_bank()},
      {"SOUND/wav.cfg", text(list)},
      {"SOUND/kick.wav", kick()},
      {"SOUND/snare.wav", snare()},
      {"SOUND/hihat.wav", hihat()},
      {"SOUND/clap.wav", clap()},
      {"SOUND/tom.wav", tom()},
  };
}

}  // namespace tools
