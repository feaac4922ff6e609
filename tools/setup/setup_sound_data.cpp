#include "tools/setup/setup_sound_data.h"

#include <algorithm>
#include <cmath>

#include "tools/formats/sf1_writer.h"
#include "tools/formats/wav_writer.h"
#include "tools/setup/setup_music_data.h"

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

uint8_t mulaw_encode(int16_t sample) {
  int s = sample;
  int sign = s < 0 ? 0x80 : 0;
  if (s < 0) s = -s;
  s = std::min(s, 32635) + 0x84;
  int exponent = 7;
  for (int mask = 0x4000; !(s & mask) && exponent > 0; mask >>= 1) --exponent;
  int mantissa = (s >> (exponent + 3)) & 0x0F;
  return uint8_t(~(sign | exponent << 4 | mantissa));
}

// A bass drum: a sine falling from 195 to 45 Hz. 11025 Hz, 8-bit unsigned.
std::vector<uint8_t> kick() {
  const int rate = 11025, n = rate * 3 / 10;
  std::vector<uint8_t> v;
  double phase = 0;
  for (int i = 0; i < n; ++i) {
    double t = double(i) / rate;
    phase += 2 * kPi * (45 + 150 * std::exp(-t / 0.08)) / rate;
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
  w.tag = 0x11;
  w.rate = rate;
  w.bits = 4;
  w.block_align = align;
  uint16_t per_block = uint16_t(ima_frames_per_block(1, align));
  w.fmt_extra = {2, 0, uint8_t(per_block), uint8_t(per_block >> 8)};
  return wav_bytes(w, ima_encode(s, 1, align, &decoded));
}

// Two toms, the high one on the left and the low one answering on the right
// a tenth of a second later: a stereo sample whose sides a listener tells
// apart. 22050 Hz, 16-bit stereo.
std::vector<uint8_t> toms() {
  const int rate = 22050, n = rate * 4 / 10;
  std::vector<int16_t> s;
  double high = 0, low = 0;
  for (int i = 0; i < n; ++i) {
    double t = double(i) / rate, u = t - 0.1;
    high += 2 * kPi * (180 + 60 * std::exp(-t / 0.05)) / rate;
    s.push_back(clip16(11000 * std::exp(-t / 0.03) * std::sin(high)));
    if (u >= 0) low += 2 * kPi * (100 + 40 * std::exp(-u / 0.06)) / rate;
    s.push_back(u < 0 ? int16_t(0) : clip16(11000 * std::exp(-u / 0.05) * std::sin(low)));
  }
  WavSpec w;
  w.channels = 2;
  return wav_bytes(w, pcm16_bytes(s));
}

std::vector<uint8_t> text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A one-shot of the kit at 22050 Hz: `f` of the time in seconds.
template <class F>
Sf1Sample kit_sample(const char* name, double seconds, F f) {
  Sf1Sample s;
  s.name = name;
  const int rate = 22050, n = int(seconds * rate);
  for (int i = 0; i < n; ++i) s.data.push_back(clip16(f(double(i) / rate)));
  return s;
}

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
      double u = t - 0.45 * k;
      if (u < 0) continue;
      double env = std::min(u / 0.005, 1.0) * std::exp(-u / 0.35);
      v += 6000 * env * (std::sin(2 * kPi * notes[k] * u) + 0.3 * std::sin(4 * kPi * notes[k] * u));
    }
    s.push_back(clip16(v + 3 * noise.next()));
  }
  return s;
}

std::vector<uint8_t> setup_test_wav() { return wav_bytes(WavSpec{}, pcm16_bytes(setup_test_wav_samples())); }

std::vector<uint8_t> setup_sound_bank() {
  Sf1Bank bank;
  bank.name = "Vantle drums";
  // The closed hat is the card's own, from its sample ROM, which the bank
  // names; the rest of the kit is the bank's, in the card's RAM.
  bank.rom_name = "GMR1";
  Sf1Sample rom_hat;
  rom_hat.name = "rom hat";
  rom_hat.rom = true;
  rom_hat.rom_start = rom_hat.rom_loop_start = 0x004D10;
  rom_hat.rom_end = 0x0053F4;
  rom_hat.rom_loop_end = 0x0053F3;
  bank.samples.push_back(rom_hat);
  enum { ROM_HAT, KICK, SNARE, HAT, TOM, CRASH };
  double phase = 0;
  bank.samples.push_back(kit_sample("kick", 0.3, [&](double t) {
    phase += 2 * kPi * (50 + 120 * std::exp(-t / 0.05)) / 22050;
    return 26000 * std::exp(-t / 0.1) * std::sin(phase);
  }));
  Noise snare_noise(0x2468), hat_noise(0x1357), crash_noise(0x9BDF);
  bank.samples.push_back(kit_sample("snare", 0.22, [&](double t) {
    return 16000 * std::exp(-t / 0.05) * snare_noise.next() + 9000 * std::exp(-t / 0.04) * std::sin(2 * kPi * 220 * t);
  }));
  double last = 0;
  bank.samples.push_back(kit_sample("hat", 0.1, [&](double t) {
    double n = hat_noise.next(), v = n - last;
    last = n;
    return 12000 * std::exp(-t / 0.025) * v;
  }));
  double tom_phase = 0;
  bank.samples.push_back(kit_sample("tom", 0.35, [&](double t) {
    tom_phase += 2 * kPi * (110 + 40 * std::exp(-t / 0.08)) / 22050;
    return 24000 * std::exp(-t / 0.12) * std::sin(tom_phase);
  }));
  // The crash rings on while its note is held: it loops over its body, a
  // steady wash, and its release plays the fading tail after the loop.
  bank.samples.push_back(kit_sample("crash", 0.9, [&](double t) {
    double level = t < 0.5 ? 0.35 + 0.65 * std::exp(-t / 0.08) : 0.35 * std::exp(-(t - 0.5) / 0.12);
    return 14000 * level * crash_noise.next();
  }));
  bank.samples.back().loop_start = uint32_t(0.3 * 22050);
  bank.samples.back().loop_end = uint32_t(0.5 * 22050) - 1;

  // Drum notes 27 to 87, each range to one sample played at its pitch on its
  // root key; the kick with a second layer, the tom an octave down beneath it.
  struct Range {
    int low, high, sample, root;
    bool looped;
  };
  const Range kit[] = {{27, 36, KICK, 36, false}, {35, 36, TOM, 57, false}, {37, 40, SNARE, 38, false},
                       {41, 41, TOM, 45, false},  {42, 42, ROM_HAT, 42, false}, {43, 43, TOM, 45, false},
                       {44, 44, HAT, 42, false},  {45, 45, TOM, 45, false},  {46, 46, HAT, 40, false},
                       {47, 48, TOM, 45, false},  {49, 57, CRASH, 49, true}, {58, 87, HAT, 60, false}};
  // The instrument's global zone: the release and level every zone shares.
  Sf1Instrument drums{"drums", {}};
  drums.zones.push_back(Sf1Zone{{38, 1500}, {48, 124}});
  for (const Range& r : kit)
    drums.zones.push_back({{43, int16_t(r.high << 8 | r.low)}, {58, int16_t(r.root)}, {55, 7200},  // 22050 Hz
                           {54, int16_t(r.looped)}, {53, int16_t(r.sample)}});
  drums.zones[2].insert(drums.zones[2].begin(), Sf1Generator{48, 100});  // the kick's low layer, softer
  bank.instruments.push_back(drums);
  // Bank 127 in the file: the library adds the slot number, 1. The preset's
  // global zone gives the whole kit more reverb and sets it a little right.
  Sf1Preset preset{"Vantle kit", 0, 127, {}};
  preset.zones.push_back(Sf1Zone{{16, 60}, {17, 54}});
  preset.zones.push_back(Sf1Zone{{41, 0}});
  bank.presets.push_back(preset);
  return sf1_file(bank);
}

std::vector<SoundDataFile> setup_sound_files() {
  const std::string list =
      "; The AWE32's drum kit: a SoundFont bank (b), the first in its memory.\r\n"
      "b1 drums.sbk\r\n"
      "; Vantle! sound effects: MIDI drum notes (d) played as samples,\r\n"
      "; with their volume (v, 0-127) and pan (p, 0 left - 127 right).\r\n"
      "d36 v120 kick.wav\r\n"
      "; x: also for a card with sounds of its own (the AWE32 plays it from its memory).\r\n"
      "d38 x snare.wav\r\n"
      "d39 clap.wav\r\n"
      "d42 v90 p44 hihat.wav\r\n"
      "d45 tom.wav\r\n"
      "; A program (i) played as a sample, pitched from its base note (o): the\r\n"
      "; melodic toms, in stereo, on every card (the AWE32 takes no stereo sample\r\n"
      "; into its memory: the Sound Blaster plays them).\r\n"
      "i117 o45 x toms.wav\r\n"
      "; The music's FM instruments: a bank for bank slot 0 (f).\r\n"
      "f0 fmbank.bnk\r\n";
  return {
      {"test.wav", setup_test_wav()},
      {"test.mid", setup_test_mid()},
      {"SOUND/fmbank.bnk", setup_fm_bank()},
      {"SOUND/drums.sbk", setup_sound_bank()},
      {"SOUND/wav.cfg", text(list)},
      {"SOUND/kick.wav", kick()},
      {"SOUND/snare.wav", snare()},
      {"SOUND/hihat.wav", hihat()},
      {"SOUND/clap.wav", clap()},
      {"SOUND/tom.wav", tom()},
      {"SOUND/toms.wav", toms()},
  };
}

}  // namespace tools
