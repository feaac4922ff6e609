#include "platform/devices/opl_synth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numeric>

namespace pc {

namespace {

// Attenuation is counted in 1/256 of an octave (the envelope's 0.1875 dB
// unit is 8 of them). An operator's sample: the waveform gives the log of
// |sine| for the phase and its sign, the level is added, the exponent table
// turns the sum back into a linear 13-bit value.
constexpr int kSilentAtt = 0xFFF;  // a waveform's silent part
constexpr int kAudible = 384 << 3; // from here on every sample is 0 or -1
constexpr int kRhythmGain = 2;              // the rhythm's gain
// The noise: a 23-bit shift register, its taps folded in as a bit leaves.
constexpr uint32_t kNoiseTaps = 0x400181;

struct Tables {
  uint16_t wave[8][1024];  // log attenuation | 0x2000 for a negative sample
  int16_t expo[16384];     // attenuation to sample; from 0x2000 on, negative
  Tables() {
    uint16_t logsin[256];
    for (int i = 0; i < 256; ++i)
      logsin[i] = uint16_t(std::lround(-std::log2(std::sin((i + 0.5) * M_PI / 512)) * 256));
    int exprom[256];
    for (int i = 0; i < 256; ++i) exprom[i] = int(std::lround((std::exp2(i / 256.0) - 1) * 1024));
    for (int a = 0; a < 8192; ++a) {
      int shift = a >> 8;
      expo[a] = int16_t(shift >= 16 ? 0 : ((exprom[255 - (a & 255)] + 1024) << 1) >> shift);
      expo[a + 0x2000] = int16_t(~expo[a]);  // negative samples are the one's complement
    }
    // Half a sine period (512 steps) from its quarter; the doubled sine of
    // waveforms 4 and 5 takes every other step of it, falling the same way.
    auto half = [&](int q) { return logsin[(q & 0x100) ? (~q & 0xFF) : (q & 0xFF)]; };
    auto twice = [&](int q) { return logsin[(q & 0x80) ? ((~q << 1) & 0xFE) : ((q << 1) & 0xFE)]; };
    for (int p = 0; p < 1024; ++p) {
      const bool second = p & 0x200;
      const uint16_t neg = 0x2000;
      wave[0][p] = uint16_t(half(p) | (second ? neg : 0));                          // sine
      wave[1][p] = second ? kSilentAtt : half(p);                                   // half sine
      wave[2][p] = half(p);                                                         // |sine|
      wave[3][p] = (p & 0x100) ? kSilentAtt : logsin[p & 0xFF];                     // quarter pulses
      wave[4][p] = second ? kSilentAtt : uint16_t(twice(p) | ((p & 0x100) ? neg : 0));  // sine, twice as fast, every other half
      wave[5][p] = second ? kSilentAtt : twice(p);                                  // |sine| likewise
      wave[6][p] = second ? neg : 0;                                                // square
      wave[7][p] = second ? uint16_t(((~p & 0x1FF) << 3) | neg) : uint16_t((p & 0x1FF) << 3);  // log sawtooth
    }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

// The multiplier, doubled (the lowest is a half).
constexpr uint8_t kMult2[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};
// Key scale level by the top four bits of the F-number, in 0.75 dB, at block 8.
constexpr uint8_t kKslRom[16] = {0, 32, 40, 45, 48, 51, 53, 55, 56, 58, 59, 60, 61, 62, 63, 64};
constexpr uint8_t kKslShift[4] = {16, 1, 2, 0};

// The envelope's steps. A rate (0-60) of high bits h and low bits l steps
// on the chip's tick count t: up to rate 51, at every 2^(12 - h)-th tick,
// of each eight such chances the ones l marks, by one; from 52 on every tick
// by one or two (the chances l marks, two) times 2^(h - 13). The stage
// moves by the step: a decay or release adds it, an attack takes the
// level's (~level * step) / 8.
constexpr uint8_t kChances[4] = {0xAA, 0xBA, 0xEE, 0xFE};  // bit k: chance k steps
constexpr uint8_t kDoubled[4] = {0x00, 0x03, 0x33, 0x3F};  // bit k: chance k steps twice

// The first tick from `t` on at which `rate` may step: t itself from rate
// 48 on; none (t + 2^31) for rates 0-3.
inline uint32_t next_chance(int rate, uint32_t t) {
  const int h = rate >> 2;
  if (h == 0) return t + 0x80000000u;
  if (h >= 12) return t;
  const uint32_t mask = (1u << (12 - h)) - 1;
  return (t + mask) & ~mask;
}

// The step `rate` takes at tick `t`, one of its chances.
inline int step_at(int rate, uint32_t t) {
  const int h = rate >> 2, l = rate & 3;
  if (h <= 12) return (kChances[l] >> ((t >> (12 - h)) & 7)) & 1;
  return (1 + ((kDoubled[l] >> (t & 7)) & 1)) << (h - 13);
}

inline int32_t sample(const uint16_t* wave, int p, int att, const int16_t* expo) {
  return expo[wave[p & 1023] + att];
}

// The frames of an operator without feedback, into `out` or, `kAdd`, onto
// it; at level `att` throughout, or `arr` sample by sample. The phase steps
// before each sample, as the chip's does.
template <bool kMod, bool kArr, bool kAdd>
void frames(uint32_t& phase, uint32_t inc, const uint16_t* wave, int att, const int32_t* arr, const int32_t* mod,
            int32_t* out, int n) {
  const int16_t* expo = tables().expo;
  uint32_t ph = phase;
  for (int i = 0; i < n; ++i) {
    ph += inc;
    int p = int(ph >> 22);
    if constexpr (kMod) p += mod[i];
    const int32_t v = sample(wave, p, kArr ? arr[i] : att, expo);
    if constexpr (kAdd) out[i] += v;
    else out[i] = v;
  }
  phase = ph;
}

template <bool kAdd>
void frames_of(uint32_t& phase, uint32_t inc, const uint16_t* wave, int att, const int32_t* arr, const int32_t* mod,
               int32_t* out, int n) {
  if (!arr) {
    if (mod) frames<true, false, kAdd>(phase, inc, wave, att, nullptr, mod, out, n);
    else frames<false, false, kAdd>(phase, inc, wave, att, nullptr, nullptr, out, n);
  } else {
    if (mod) frames<true, true, kAdd>(phase, inc, wave, 0, arr, mod, out, n);
    else frames<false, true, kAdd>(phase, inc, wave, 0, arr, nullptr, out, n);
  }
}

}  // namespace

Ymf262::Ymf262(int rate, bool opl3)
    : rate_(rate), opl3_(opl3), batch_(std::clamp(2 * kBatch * rate / kChipRate, 1, kBatch)) {
  tables();
  // The frames' places among the chip's samples repeat every rate_ / g
  // frames (kChipRate / g samples): 1225 frames at 44100 Hz.
  const int g = std::gcd(rate, kChipRate);
  chip_period_ = kChipRate / g;
  place_.resize(size_t(rate / g));
  for (size_t j = 0; j < place_.size(); ++j) {
    const int64_t at = int64_t(j) * chip_period_;
    place_[j] = uint32_t(at / place_.size()) << 16 | uint32_t((at % int64_t(place_.size())) * 65536 / int64_t(place_.size()));
  }
  reset();
}

void Ymf262::reset() {
  for (Slot& s : slot_) s = Slot{};
  for (Channel& c : ch_) c = Channel{};
  counter_ = 0;
  made_ = pos_ = 0;
  std::fill(std::begin(chip_buf_), std::end(chip_buf_), int16_t(0));
  noise_ = kNoiseSeed;
  new_ = wse_ = nts_ = rhythm_ = dam_ = dvb_ = false;
  four_ = 0;
}

void Ymf262::key(Slot& s, const Channel& c, int source, bool on) {
  const uint8_t old = s.key;
  s.key = on ? uint8_t(s.key | source) : uint8_t(s.key & ~source);
  if (!old && s.key) {
    // The attack starts from the level where it is; at its fastest rate
    // the level is full at once and the decay begins.
    s.state = kAttack;
    if (rate_of(s, c) >= 60) {
      s.state = kDecay;
      s.env = 0;
    }
    s.phase = 0;
  } else if (old && !s.key) {
    s.state = kRelease;
  }
}

bool Ymf262::four_op(int ch) const {
  const int set = ch / 9, l = ch % 9;
  return new_ && l < 6 && ((four_ >> (set * 3 + l % 3)) & 1);
}

namespace {
inline int op1_offset(int local) { return (local / 3) * 8 + local % 3; }
}  // namespace

void Ymf262::channel_key(int ch, bool on) {
  const int set = ch / 9, l = ch % 9;
  if (four_op(ch)) {
    if (l >= 3) return;  // the pair keys from its first channel
    for (int k : {0, 3})
      for (int op : {0, 3}) key(slot_[set * 32 + op1_offset(l + k) + op], ch_[ch], 1, on);
    return;
  }
  key(slot_[set * 32 + op1_offset(l)], ch_[ch], 1, on);
  key(slot_[set * 32 + op1_offset(l) + 3], ch_[ch], 1, on);
}

void Ymf262::write(uint16_t reg, uint8_t v) {
  const int set = (reg >> 8) & 1;
  if (set && !opl3_) return;
  const int r = reg & 0xFF;
  switch (reg & 0x1FF) {
    case 0x105: new_ = v & 1; return;
    case 0x104: four_ = v & 0x3F; return;
    case 0x001: wse_ = v & 0x20; return;
    case 0x008: nts_ = v & 0x40; return;
    default: break;
  }
  if (set == 0 && r == 0xBD) {
    dam_ = v & 0x80;
    dvb_ = v & 0x40;
    const bool rhythm = v & 0x20;
    const uint8_t keys = rhythm ? uint8_t(v & 0x1F) : 0;
    // BD (both operators of channel 6), SD, TOM, cymbal, hi-hat.
    static constexpr int kBit[5] = {0x10, 0x08, 0x04, 0x02, 0x01};
    static constexpr int kSlot[5] = {0x10, 0x14, 0x12, 0x15, 0x11};
    static constexpr int kChannel[5] = {6, 7, 8, 8, 7};
    for (int i = 0; i < 5; ++i) {
      const bool on = keys & kBit[i];
      key(slot_[kSlot[i]], ch_[kChannel[i]], 2, on);
      if (i == 0) key(slot_[0x13], ch_[6], 2, on);
    }
    rhythm_ = rhythm;
    return;
  }
  const int hi = r & 0xE0;
  if (hi >= 0x20 && hi != 0xA0 && hi != 0xC0) {  // operator registers: 20-95h, E0-F5h
    const int off = r & 0x1F;
    if (off > 0x15 || (off & 7) >= 6) return;
    Slot& s = slot_[set * 32 + off];
    switch (hi) {
      case 0x20: s.r20 = v; break;
      case 0x40: s.r40 = v; break;
      case 0x60: s.r60 = v; break;
      case 0x80: s.r80 = v; break;
      case 0xE0: s.ws = v; break;
      default: break;
    }
    return;
  }
  const int l = r & 0x0F;
  if (l > 8) return;
  Channel& c = ch_[set * 9 + l];
  switch (r & 0xF0) {
    case 0xA0: c.fnum = uint16_t((c.fnum & 0x300) | v); break;
    case 0xB0: {
      c.fnum = uint16_t((c.fnum & 0xFF) | ((v & 3) << 8));
      c.block = (v >> 2) & 7;
      const uint8_t kon = (v >> 5) & 1;
      if (kon != c.kon) channel_key(set * 9 + l, kon);
      c.kon = kon;
      break;
    }
    case 0xC0:
      c.cnt = v & 1;
      c.fb = (v >> 1) & 7;
      c.pan = opl3_ ? uint8_t((v >> 4) & 3) : 3;
      break;
    default: break;
  }
}

int Ymf262::rate_of(const Slot& s, const Channel& c) const {
  int r4 = 0;
  switch (s.state) {
    case kAttack: r4 = s.r60 >> 4; break;
    case kDecay: r4 = s.r60 & 15; break;
    default: r4 = s.r80 & 15; break;
  }
  if (!r4) return 0;
  // Key scaling: the block and one bit of the F-number, a quarter of it
  // without the 20h bit.
  const int ksv = (c.block << 1) | ((c.fnum >> (nts_ ? 8 : 9)) & 1);
  return std::min(60, r4 * 4 + ((s.r20 & 0x10) ? ksv : ksv >> 2));
}

bool Ymf262::envelope(Slot& s, const Channel& c, int n, int base, int32_t* att, int& lowest) {
  const bool hold = s.r20 & 0x20;  // the sustain holds until key-off
  if (s.state == kOff || (s.state == kSustain && hold)) return false;
  const int sl = (s.r80 >> 4) == 15 ? 0x1F0 : (s.r80 >> 4) << 4;
  // Whether the stage ends at this level: each sample looks before it steps.
  auto ends = [&](int e) {
    switch (s.state) {
      case kAttack: return e == 0;
      case kDecay: return e >= sl;
      default: return e >= 511;
    }
  };
  int e = s.env;
  int rate = rate_of(s, c);
  if (!ends(e) && next_chance(rate, counter_) - counter_ >= uint32_t(n)) return false;
  lowest = 1 << 30;
  auto level = [&](int from, int to) {
    const int a = std::min(e + base, 511) << 3;
    for (int i = from; i < to; ++i) att[i] = a;
    if (to > from) lowest = std::min(lowest, a);
  };
  int i = 0;
  while (i < n) {
    if (ends(e)) {
      level(i, i + 1);
      ++i;
      if (s.state == kAttack) {
        s.state = kDecay;
      } else if (s.state == kDecay) {
        s.state = kSustain;
        if (hold) break;
      } else {
        s.state = kOff;
        e = 511;
        break;
      }
      rate = rate_of(s, c);
      continue;
    }
    const uint32_t at = next_chance(rate, counter_ + uint32_t(i)) - counter_;
    if (at >= uint32_t(n)) break;
    level(i, int(at));
    i = int(at);
    const int step = step_at(rate, counter_ + uint32_t(i));
    level(i, i + 1);
    ++i;
    if (s.state == kAttack) e = std::max(0, e + ((~e * step) >> 3));
    else e += step;
  }
  level(i, n);
  s.env = e;
  return true;
}

bool Ymf262::prepare(Slot& s, const Channel& c, int n, int& att, int32_t* buf, const int32_t*& arr) {
  int fnum = c.fnum;
  if (s.r20 & 0x40) {  // vibrato: 7 or 14 cents, in eight steps
    int range = (fnum >> 7) & 7;
    if (vib_pos_ & 1) range >>= 1;
    if (!(vib_pos_ & 3)) range = 0;
    if (!dvb_) range >>= 1;
    fnum += (vib_pos_ & 4) ? -range : range;
  }
  const uint32_t inc19 = ((((uint32_t(fnum) << c.block) >> 1) * kMult2[s.r20 & 15]) >> 1);
  s.inc = inc19 << 13;
  arr = nullptr;
  // The phase runs on while the slot is off (it shows in the silent
  // output's sign, and in the rhythm's noise); a key-on restarts it.
  if (s.state == kOff) {
    s.phase += s.inc * uint32_t(n);
    return false;
  }
  int ksl = 0;
  if (s.r40 & 0xC0) {
    ksl = (kKslRom[c.fnum >> 6] << 2) - ((8 - c.block) << 5);
    ksl = ksl < 0 ? 0 : ksl >> kKslShift[s.r40 >> 6];
  }
  const int base = ((s.r40 & 0x3F) << 2) + ksl + ((s.r20 & 0x80) ? trem_ : 0);
  int lowest = 0;
  if (envelope(s, c, n, base, buf, lowest)) {
    arr = buf;
  } else {
    att = std::min(s.env + base, 511) << 3;
    lowest = att;
  }
  if (lowest >= kAudible) {
    s.phase += s.inc * uint32_t(n);
    return false;
  }
  return true;
}

bool Ymf262::run(Slot& s, const Channel& c, int n, const int32_t* mod, int32_t* out, bool onto) {
  int att = 0;
  int32_t buf[kBlock];
  const int32_t* arr = nullptr;
  if (!prepare(s, c, n, att, buf, arr)) {
    s.fb1 = s.fb2 = 0;
    return false;
  }
  const uint16_t* wave = tables().wave[wave_of(s)];
  if (onto) frames_of<true>(s.phase, s.inc, wave, att, arr, mod, out, n);
  else frames_of<false>(s.phase, s.inc, wave, att, arr, mod, out, n);
  return true;
}

void Ymf262::add(const int32_t* v, int n, uint8_t pan, int scale) {
  if (!pan) return;
  int32_t* m = mix_for(pan);
  if (scale == 1)
    for (int i = 0; i < n; ++i) m[i] += v[i];
  else
    for (int i = 0; i < n; ++i) m[i] += v[i] * scale;
}

bool Ymf262::signs(const Slot& s, int n, const int32_t* mod, int32_t* acc, int scale) const {
  const int ws = wave_of(s);
  if (ws == 1 || ws == 2 || ws == 3 || ws == 5) return false;  // never negative
  uint32_t ph = s.phase - s.inc * uint32_t(n - 1);  // its first sample's
  if (!mod && !s.inc && ws != 4 && !(ph >> 31)) return false;  // a channel never played stands at phase 0
  if (!mod && ws != 4) {  // negative in the second half of the period: the phase's top bit
    // Four at a time, a register's width everywhere (the buffers hold a
    // whole block).
    using V = int32_t __attribute__((vector_size(16)));
    using U = uint32_t __attribute__((vector_size(16)));
    U p, step;
    for (int k = 0; k < 4; ++k) {
      p[k] = ph + uint32_t(k) * s.inc;
      step[k] = 4 * s.inc;
    }
    const int shift = scale == 1 ? 0 : 1;  // 1 or 2
    for (int i = 0; i < n; i += 4) {
      V a;
      std::memcpy(&a, acc + i, sizeof a);
      a += (V(p) >> 31) << shift;
      std::memcpy(acc + i, &a, sizeof a);
      p += step;
    }
    return true;
  }
  const uint16_t* w = tables().wave[ws];
  for (int i = 0; i < n; ++i) {
    const int p = int(ph >> 22) + (mod ? mod[i] : 0);
    acc[i] -= int32_t(w[p & 1023] >> 13) * scale;
    ph += s.inc;
  }
  return true;
}

void Ymf262::carrier(Slot& s, const Channel& c, int n, const int32_t* mod, int scale) {
  const uint8_t pan = pan_of(c);
  if (pan && scale == 1) {  // straight onto its sum
    if (run(s, c, n, mod, mix_[pan], true) || signs(s, n, mod, mix_[pan], 1)) dirty_ |= uint8_t(1 << pan);
    return;
  }
  int32_t b[kBlock];
  if (run(s, c, n, mod, b)) add(b, n, pan, scale);
  else if (pan && signs(s, n, mod, mix_[pan], scale)) dirty_ |= uint8_t(1 << pan);
}

void Ymf262::first_out(int ch, int n) {
  const uint8_t pan = pan_of(ch_[ch]);
  if (op1_on_[ch]) {
    add(op1_[ch], n, pan);
    return;
  }
  const int set = ch / 9, l = ch % 9;
  if (pan && signs(slot_[set * 32 + op1_offset(l)], n, nullptr, mix_[pan], 1)) dirty_ |= uint8_t(1 << pan);
}

void Ymf262::run_rhythm(int n) {
  // The rhythm's operators come out at twice a melody operator's level.
  // Bass drum: channel 6 as two operators in series, or its second alone.
  const Channel& c6 = ch_[6];
  carrier(slot_[0x13], c6, n, (c6.cnt || !op1_on_[6]) ? nullptr : op1_[6], kRhythmGain);
  // Tom-tom: channel 8's first operator alone.
  carrier(slot_[0x12], ch_[8], n, nullptr, kRhythmGain);
  // Hi-hat, snare and cymbal take their phases from bits of the hi-hat's and
  // the cymbal's own phases and from the noise generator.
  Slot& hh = slot_[0x11];
  Slot& sd = slot_[0x14];
  Slot& tc = slot_[0x15];
  Slot* const drum[3] = {&hh, &sd, &tc};
  const Channel* const chan[3] = {&ch_[7], &ch_[7], &ch_[8]};
  int32_t buf[3][kBlock];
  const int32_t* lvl[3];
  bool on = false;
  for (int k = 0; k < 3; ++k) {
    Slot& s = *drum[k];
    const uint32_t ph = s.phase;
    int att = 0;
    if (prepare(s, *chan[k], n, att, buf[k], lvl[k])) {
      on = true;
      if (!lvl[k]) {
        std::fill(buf[k], buf[k] + n, att);
        lvl[k] = buf[k];
      }
    } else {
      std::fill(buf[k], buf[k] + n, kSilentAtt);
      lvl[k] = buf[k];
    }
    s.phase = ph;  // the hi-hat's and the cymbal's are stepped below
  }
  sd.phase += sd.inc * uint32_t(n);  // runs on unheard
  const int16_t* expo = tables().expo;
  const uint16_t* w[3] = {tables().wave[wave_of(hh)], tables().wave[wave_of(sd)], tables().wave[wave_of(tc)]};
  const uint8_t pan7 = pan_of(ch_[7]), pan8 = pan_of(ch_[8]);
  int32_t* m7 = mix_for(pan7);  // mix_[0] is heard nowhere
  int32_t* m8 = mix_for(pan8);
  // Silent, they give the signs of their waveforms as the others do. Each
  // sample: the hi-hat's and the cymbal's phases and the noise step, giving
  // the noise bit and the gate of the phases' bits.
  uint32_t ph13 = hh.phase, ph17 = tc.phase, noise = noise_;
  const uint32_t inc13 = hh.inc, inc17 = tc.inc;
  auto each_sample = [&](auto&& take) {
    for (int i = 0; i < n; ++i) {
      ph13 += inc13;
      ph17 += inc17;
      const int p13 = int(ph13 >> 22), p17 = int(ph17 >> 22);
      const int bit = int(noise & 1);
      noise = (noise >> 1) ^ ((noise & 1) ? kNoiseTaps : 0u);
      const int gate = ((((p13 >> 2) ^ (p13 >> 7)) | (p13 >> 3)) | ((p17 >> 3) ^ (p17 >> 5))) & 1;
      take(i, (p13 >> 8) & 1, bit, gate);
    }
    hh.phase = ph13;
    tc.phase = ph17;
    noise_ = noise;
  };
  // Where the hi-hat's and the snare's waveforms are read.
  auto p_hh = [](int bit, int gate) { return gate ? (bit ? 0x234 : 0x2D0) : (bit ? 0xD0 : 0x34); };
  auto p_sd = [](int hh8, int bit) { return (hh8 ? 0x200 : 0x100) ^ (bit << 8); };
  if (!on) {
    // All three silent: a sample is its waveforms' signs at one of a few
    // places, chosen by the gate, the noise bit and a bit of the hi-hat's phase.
    int32_t out7[8], out8[2];
    for (int k = 0; k < 8; ++k) {
      const int gate = k >> 2, bit = (k >> 1) & 1;
      out7[k] = kRhythmGain * (sample(w[0], p_hh(bit, gate), kSilentAtt, expo) +
                               sample(w[1], p_sd(k & 1, bit), kSilentAtt, expo));
    }
    for (int gate = 0; gate < 2; ++gate) out8[gate] = kRhythmGain * sample(w[2], gate ? 0x300 : 0x100, kSilentAtt, expo);
    each_sample([&](int i, int hh8, int bit, int gate) {
      m7[i] += out7[gate << 2 | bit << 1 | hh8];
      m8[i] += out8[gate];
    });
    return;
  }
  each_sample([&](int i, int hh8, int bit, int gate) {
    const int out7 = sample(w[0], p_hh(bit, gate), lvl[0][i], expo) + sample(w[1], p_sd(hh8, bit), lvl[1][i], expo);
    const int out8 = sample(w[2], gate ? 0x300 : 0x100, lvl[2][i], expo);
    m7[i] += kRhythmGain * out7;
    m8[i] += kRhythmGain * out8;
  });
}

void Ymf262::render(int16_t* out, int frames) {
  if (rate_ == kChipRate) {
    generate(out, frames);
    return;
  }
  const int period = int(place_.size());
  while (frames > 0) {
    const int m = std::min(frames, batch_);
    // chip_buf_ frame 0 is sample made_ - 1; frame f of ours lies between
    // samples f * kChipRate / rate_ and the one after.
    const int64_t base = made_ - 1;
    const int64_t last = (pos_ + m - 1) * kChipRate / rate_ + 1;
    const int count = int(last - base);
    stereo_ = chip_buf_[0] != chip_buf_[1];
    generate(chip_buf_ + 2, count);
    made_ += count;
    // Frame pos_ is frame j of its period, whose first frame lies at sample
    // from (less base).
    int j = int(pos_ % period);
    int64_t from = (pos_ / period) * chip_period_ - base;
    for (int f = 0; f < m; ++f) {
      const uint32_t e = place_[size_t(j)];
      const int at = int(from + (e >> 16)), frac = int(e & 0xFFFF);
      if (stereo_) {
        for (int c = 0; c < 2; ++c) {
          const int x = chip_buf_[2 * at + c], y = chip_buf_[2 * at + 2 + c];
          out[2 * f + c] = int16_t(x + (((y - x) * frac) >> 16));
        }
      } else {  // both sides alike
        const int x = chip_buf_[2 * at], y = chip_buf_[2 * at + 2];
        out[2 * f] = out[2 * f + 1] = int16_t(x + (((y - x) * frac) >> 16));
      }
      if (++j == period) {
        j = 0;
        from += chip_period_;
      }
    }
    chip_buf_[0] = chip_buf_[2 * count];
    chip_buf_[1] = chip_buf_[2 * count + 1];
    pos_ += m;
    out += 2 * m;
    frames -= m;
  }
}

void Ymf262::generate(int16_t* out, int n) {
  while (n > 0) {
    const int k = std::min(n, kBlock - int(counter_ & (kBlock - 1)));
    generate_block(out, k);
    out += 2 * k;
    n -= k;
  }
}

namespace {

struct Chain {
  uint32_t phase, inc;
  int o1, o2, shift;
  const int32_t* att;  // each sample's level
  const uint16_t* wave;
  int32_t* out;
  void* slot;
};

// G chains side by side, their state in registers: each waits on its own
// last sample, the others fill the wait.
template <int G>
void chains(Chain* x, int n) {
  const int16_t* expo = tables().expo;
  uint32_t ph[G], inc[G];
  int o1[G], o2[G];
  for (int g = 0; g < G; ++g) {
    ph[g] = x[g].phase;
    inc[g] = x[g].inc;
    o1[g] = x[g].o1;
    o2[g] = x[g].o2;
  }
  int shift[G];
  const int32_t* att[G];
  const uint16_t* wave[G];
  int32_t* out[G];
  for (int g = 0; g < G; ++g) {
    shift[g] = x[g].shift;
    att[g] = x[g].att;
    wave[g] = x[g].wave;
    out[g] = x[g].out;
  }
  for (int i = 0; i < n; ++i) {
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) {
      ph[g] += inc[g];
      const int o = sample(wave[g], int(ph[g] >> 22) + ((o1[g] + o2[g]) >> shift[g]), att[g][i], expo);
      o2[g] = o1[g];
      o1[g] = o;
      out[g][i] = o;
    }
  }
  for (int g = 0; g < G; ++g) {
    x[g].phase = ph[g];
    x[g].o1 = o1[g];
    x[g].o2 = o2[g];
  }
}

}  // namespace

void Ymf262::run_first(int n, int channels) {
  Chain chain[18];
  int32_t levels[18][kBlock];
  int k = 0;
  for (int ch = 0; ch < channels; ++ch) {
    const int set = ch / 9, l = ch % 9;
    if ((rhythm_ && set == 0 && l >= 7) || (four_op(ch) && l >= 3)) continue;
    const Channel& c = ch_[ch];
    Slot& s = slot_[set * 32 + op1_offset(l)];
    if (!c.fb) {
      op1_on_[ch] = run(s, c, n, nullptr, op1_[ch]);
      continue;
    }
    int att = 0;
    const int32_t* arr = nullptr;
    op1_on_[ch] = prepare(s, c, n, att, levels[k], arr);
    if (!op1_on_[ch]) {
      s.fb1 = s.fb2 = 0;
      continue;
    }
    if (!arr) std::fill(levels[k], levels[k] + n, att);
    chain[k] = Chain{s.phase, s.inc, s.fb1, s.fb2, 9 - c.fb, levels[k], tables().wave[wave_of(s)], op1_[ch], &s};
    ++k;
  }
  // Groups of three to five: fewer leave the core waiting on each chain's
  // last sample (a chain alone costs nearly what three do), more run out
  // of registers.
  const int groups = (k + 4) / 5;
  int j = 0;
  for (int g = 0; g < groups; ++g) {
    const int m = (k - j) / (groups - g);
    switch (m) {
      case 5: chains<5>(chain + j, n); break;
      case 4: chains<4>(chain + j, n); break;
      case 3: chains<3>(chain + j, n); break;
      case 2: chains<2>(chain + j, n); break;
      default: chains<1>(chain + j, n); break;
    }
    j += m;
  }
  for (j = 0; j < k; ++j) {
    Slot& s = *static_cast<Slot*>(chain[j].slot);
    s.phase = chain[j].phase;
    s.fb1 = chain[j].o1;
    s.fb2 = chain[j].o2;
  }
}

void Ymf262::generate_block(int16_t* out, int n) {
  int32_t b[kBlock], c3[kBlock];
  const int channels = opl3_ ? 18 : 9;
  {
    // Tremolo: a triangle of 210 steps, one every 64 ticks (3.7 Hz), 4.8 or 1 dB deep.
    const int am = int((counter_ >> 6) % 210);
    const int tri = am < 105 ? am : 210 - am;
    trem_ = dam_ ? tri >> 2 : tri >> 4;
    vib_pos_ = int(counter_ >> 10) & 7;  // eight steps, 6.1 Hz
    for (int p = 0; p < 4; ++p)
      if (dirty_ & (1 << p)) std::memset(mix_[p], 0, sizeof mix_[p]);
    dirty_ = 0;
    run_first(n, channels);
    for (int ch = 0; ch < channels; ++ch) {
      const int set = ch / 9, l = ch % 9;
      if (rhythm_ && set == 0 && l >= 6) continue;
      const Channel& c = ch_[ch];
      Slot& s2 = slot_[set * 32 + op1_offset(l) + 3];
      if (four_op(ch)) {
        if (l >= 3) continue;
        Slot& s3 = slot_[set * 32 + op1_offset(l + 3)];
        Slot& s4 = slot_[set * 32 + op1_offset(l + 3) + 3];
        const int32_t* a = op1_on_[ch] ? op1_[ch] : nullptr;
        switch (c.cnt | (ch_[ch + 3].cnt << 1)) {
          case 0: {  // 1 > 2 > 3 > 4
            const bool o2 = run(s2, c, n, a, b);
            const bool o3 = run(s3, c, n, o2 ? b : nullptr, c3);
            carrier(s4, c, n, o3 ? c3 : nullptr);
            break;
          }
          case 1: {  // 1 + (2 > 3 > 4)
            first_out(ch, n);
            const bool o2 = run(s2, c, n, nullptr, b);
            const bool o3 = run(s3, c, n, o2 ? b : nullptr, c3);
            carrier(s4, c, n, o3 ? c3 : nullptr);
            break;
          }
          case 2: {  // (1 > 2) + (3 > 4)
            carrier(s2, c, n, a);
            const bool o3 = run(s3, c, n, nullptr, c3);
            carrier(s4, c, n, o3 ? c3 : nullptr);
            break;
          }
          default: {  // 1 + (2 > 3) + 4
            first_out(ch, n);
            const bool o2 = run(s2, c, n, nullptr, b);
            carrier(s3, c, n, o2 ? b : nullptr);
            carrier(s4, c, n, nullptr);
            break;
          }
        }
        continue;
      }
      if (c.cnt) {  // the two operators side by side
        first_out(ch, n);
        carrier(s2, c, n, nullptr);
      } else {
        carrier(s2, c, n, op1_on_[ch] ? op1_[ch] : nullptr);
      }
    }
    if (rhythm_) run_rhythm(n);
    counter_ += uint32_t(n);
    if (!(dirty_ & 0xE)) {
      std::memset(out, 0, sizeof(int16_t) * 2 * size_t(n));
      return;
    }
    if (!(dirty_ & 6)) {  // all of it on both sides
      for (int i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = int16_t(std::clamp(mix_[3][i], -32768, 32767));
      return;
    }
    stereo_ = true;
    for (int i = 0; i < n; ++i) {
      out[2 * i] = int16_t(std::clamp(mix_[1][i] + mix_[3][i], -32768, 32767));
      out[2 * i + 1] = int16_t(std::clamp(mix_[2][i] + mix_[3][i], -32768, 32767));
    }
  }
}

}  // namespace pc
