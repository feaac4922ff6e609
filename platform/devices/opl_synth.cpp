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
    // Half a sine period (512 steps) from its quarter.
    auto half = [&](int q) { return logsin[(q & 0x100) ? (~q & 0xFF) : (q & 0xFF)]; };
    for (int p = 0; p < 1024; ++p) {
      const bool second = p & 0x200;
      const uint16_t neg = 0x2000;
      wave[0][p] = uint16_t(half(p) | (second ? neg : 0));                          // sine
      wave[1][p] = second ? kSilentAtt : half(p);                                   // half sine
      wave[2][p] = half(p);                                                         // |sine|
      wave[3][p] = (p & 0x100) ? kSilentAtt : logsin[p & 0xFF];                     // quarter pulses
      wave[4][p] = second ? kSilentAtt : uint16_t(half(p << 1) | ((p & 0x100) ? neg : 0));  // sine, twice as fast, every other half
      wave[5][p] = second ? kSilentAtt : half(p << 1);                              // |sine| likewise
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

// An envelope rate (0-63) as attenuation steps per chip tick, 1/65536: each
// four rates double it; rates 60-63 step by 4 every tick.
uint32_t steps_per_tick(int rate) {
  if (rate < 4) return 0;
  const int hi = rate >> 2, lo = rate & 3;
  if (hi >= 15) return 4u << 16;
  return uint32_t(4 + lo) << (hi + 1);
}

inline int32_t sample(const uint16_t* wave, int p, int att, const int16_t* expo) {
  return expo[wave[p & 1023] + att];
}

// The frames of an operator without feedback, into `out` or, `kAdd`, onto it.
template <bool kMod, bool kRamp, bool kAdd>
void frames(uint32_t& phase, uint32_t inc, const uint16_t* wave, int att, int step, const int32_t* mod, int32_t* out,
            int n) {
  const int16_t* expo = tables().expo;
  uint32_t ph = phase;
  int a = att << 16;
  for (int i = 0; i < n; ++i) {
    int p = int(ph >> 22);
    if constexpr (kMod) p += mod[i];
    if constexpr (kRamp) a += step;
    const int32_t v = sample(wave, p, kRamp ? (a >> 16) : att, expo);
    if constexpr (kAdd) out[i] += v;
    else out[i] = v;
    ph += inc;
  }
  phase = ph;
}

template <bool kAdd>
void frames_of(uint32_t& phase, uint32_t inc, const uint16_t* wave, int att, int step, const int32_t* mod, int32_t* out,
               int n) {
  if (step == 0) {
    if (mod) frames<true, false, kAdd>(phase, inc, wave, att, 0, mod, out, n);
    else frames<false, false, kAdd>(phase, inc, wave, att, 0, nullptr, out, n);
  } else {
    if (mod) frames<true, true, kAdd>(phase, inc, wave, att, step, mod, out, n);
    else frames<false, true, kAdd>(phase, inc, wave, att, step, nullptr, out, n);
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
  noise_ = 1;
  new_ = wse_ = nts_ = rhythm_ = dam_ = dvb_ = false;
  four_ = 0;
}

void Ymf262::key(Slot& s, int source, bool on) {
  const uint8_t old = s.key;
  s.key = on ? uint8_t(s.key | source) : uint8_t(s.key & ~source);
  if (!old && s.key) {
    s.state = kAttack;
    s.phase = 0;
  } else if (old && !s.key && s.state != kOff) {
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
      for (int op : {0, 3}) key(slot_[set * 32 + op1_offset(l + k) + op], 1, on);
    return;
  }
  key(slot_[set * 32 + op1_offset(l)], 1, on);
  key(slot_[set * 32 + op1_offset(l) + 3], 1, on);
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
    for (int i = 0; i < 5; ++i) {
      const bool on = keys & kBit[i];
      key(slot_[kSlot[i]], 2, on);
      if (i == 0) key(slot_[0x13], 2, on);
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

bool Ymf262::prepare(Slot& s, const Channel& c, int ticks, int n, int& att_from, int& att_step) {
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
  // The phase runs on while the slot is off (it shows in the silent
  // output's sign, and in the rhythm's noise); a key-on restarts it.
  if (s.state == kOff) {
    s.att8 = 4095;
    s.phase += s.inc * uint32_t(n);
    return false;
  }
  // The envelope over the block's chip ticks.
  const int ksv = (c.block << 1) | ((fnum >> (nts_ ? 8 : 9)) & 1);
  auto rate = [&](int r4) { return r4 ? std::min(63, r4 * 4 + ((s.r20 & 0x10) ? ksv : ksv >> 2)) : 0; };
  int r = 0;
  switch (s.state) {
    case kAttack: r = rate(s.r60 >> 4); break;
    case kDecay: r = rate(s.r60 & 15); break;
    case kSustain: r = (s.r20 & 0x20) ? 0 : rate(s.r80 & 15); break;
    default: r = rate(s.r80 & 15); break;
  }
  if (s.state == kAttack && r >= 60) {
    s.env = 0;
    s.state = kDecay;
  } else {
    s.eg_acc += steps_per_tick(r) * uint32_t(ticks);
    int steps = int(s.eg_acc >> 16);
    s.eg_acc &= 0xFFFF;
    if (s.state == kAttack) {
      for (; steps > 0 && s.env > 0; --steps) s.env -= (s.env + 8) >> 3;
      if (s.env <= 0) {
        s.env = 0;
        s.state = kDecay;
      }
    } else if (steps) {
      s.env += steps;
      const int sl = (s.r80 >> 4) == 15 ? 0x1F0 : (s.r80 >> 4) << 4;
      if (s.state == kDecay && s.env >= sl) s.state = kSustain;
      if (s.env >= 511) {
        s.env = 511;
        if (s.state == kRelease) s.state = kOff;
      }
    }
  }
  int ksl = 0;
  if (s.r40 & 0xC0) {
    ksl = (kKslRom[c.fnum >> 6] << 2) - ((8 - c.block) << 5);
    ksl = ksl < 0 ? 0 : ksl >> kKslShift[s.r40 >> 6];
  }
  int level = s.env + ((s.r40 & 0x3F) << 2) + ksl + ((s.r20 & 0x80) ? trem_ : 0);
  const int to = std::min(level, 511) << 3;
  att_from = s.att8;
  s.att8 = to;
  if (att_from >= kAudible && to >= kAudible) {
    s.phase += s.inc * uint32_t(n);
    return false;
  }
  att_step = ((to - att_from) * 65536) / n;
  return true;
}

bool Ymf262::run(Slot& s, const Channel& c, int ticks, int n, const int32_t* mod, int32_t* out, bool onto) {
  int att = 0, step = 0;
  if (!prepare(s, c, ticks, n, att, step)) {
    s.fb1 = s.fb2 = 0;
    return false;
  }
  const uint16_t* wave = tables().wave[wave_of(s)];
  if (onto) frames_of<true>(s.phase, s.inc, wave, att, step, mod, out, n);
  else frames_of<false>(s.phase, s.inc, wave, att, step, mod, out, n);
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
  uint32_t ph = s.phase - s.inc * uint32_t(n);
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

void Ymf262::carrier(Slot& s, const Channel& c, int ticks, int n, const int32_t* mod, int scale) {
  const uint8_t pan = pan_of(c);
  if (pan && scale == 1) {  // straight onto its sum
    if (run(s, c, ticks, n, mod, mix_[pan], true) || signs(s, n, mod, mix_[pan], 1)) dirty_ |= uint8_t(1 << pan);
    return;
  }
  int32_t b[kBlock];
  if (run(s, c, ticks, n, mod, b)) add(b, n, pan, scale);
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

void Ymf262::run_rhythm(int ticks, int n) {
  // The rhythm's operators come out at twice a melody operator's level.
  // Bass drum: channel 6 as two operators in series, or its second alone.
  const Channel& c6 = ch_[6];
  carrier(slot_[0x13], c6, ticks, n, (c6.cnt || !op1_on_[6]) ? nullptr : op1_[6], kRhythmGain);
  // Tom-tom: channel 8's first operator alone.
  carrier(slot_[0x12], ch_[8], ticks, n, nullptr, kRhythmGain);
  // Hi-hat, snare and cymbal take their phases from bits of the hi-hat's and
  // the cymbal's own phases and from the noise generator.
  Slot& hh = slot_[0x11];
  Slot& sd = slot_[0x14];
  Slot& tc = slot_[0x15];
  const uint32_t ph_hh = hh.phase, ph_tc = tc.phase;
  int att[3] = {}, step[3] = {};
  bool on = false;
  if (prepare(hh, ch_[7], ticks, n, att[0], step[0])) on = true;
  else att[0] = kSilentAtt;
  if (prepare(sd, ch_[7], ticks, n, att[1], step[1])) on = true;
  else att[1] = kSilentAtt;
  if (prepare(tc, ch_[8], ticks, n, att[2], step[2])) on = true;
  else att[2] = kSilentAtt;
  hh.phase = ph_hh;
  tc.phase = ph_tc;
  const int16_t* expo = tables().expo;
  const uint16_t* w[3] = {tables().wave[wave_of(hh)], tables().wave[wave_of(sd)], tables().wave[wave_of(tc)]};
  int lvl[3] = {att[0] << 16, att[1] << 16, att[2] << 16};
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
      const int p13 = int(ph13 >> 22), p17 = int(ph17 >> 22);
      ph13 += inc13;
      ph17 += inc17;
      noise = (noise >> 1) | (((noise ^ (noise >> 14)) & 1) << 22);
      const int bit = int(noise & 1);
      const int gate = ((((p13 >> 2) ^ (p13 >> 7)) | (p13 >> 3)) | ((p17 >> 3) ^ (p17 >> 5))) & 1;
      take(i, (p13 >> 8) & 1, bit, gate);
    }
    hh.phase = ph13;
    tc.phase = ph17;
    noise_ = noise;
  };
  // Where the hi-hat's and the snare's waveforms are read.
  auto p_hh = [](int bit, int gate) { return gate ? (bit ? 0x2D0 : 0x234) : (bit ? 0x34 : 0xD0); };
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
    for (int k = 0; k < 3; ++k) lvl[k] += step[k];
    const int out7 = sample(w[0], p_hh(bit, gate), lvl[0] >> 16, expo) + sample(w[1], p_sd(hh8, bit), lvl[1] >> 16, expo);
    const int out8 = sample(w[2], gate ? 0x300 : 0x100, lvl[2] >> 16, expo);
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
    const int k = std::min(n, kBlock);
    generate_block(out, k);
    out += 2 * k;
    n -= k;
  }
}

namespace {

struct Chain {
  uint32_t phase, inc;
  int a, step, o1, o2, shift;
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
  int a[G], o1[G], o2[G];
  for (int g = 0; g < G; ++g) {
    ph[g] = x[g].phase;
    inc[g] = x[g].inc;
    a[g] = x[g].a;
    o1[g] = x[g].o1;
    o2[g] = x[g].o2;
  }
  int step[G], shift[G];
  const uint16_t* wave[G];
  int32_t* out[G];
  for (int g = 0; g < G; ++g) {
    step[g] = x[g].step;
    shift[g] = x[g].shift;
    wave[g] = x[g].wave;
    out[g] = x[g].out;
  }
  for (int i = 0; i < n; ++i) {
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) {
      a[g] += step[g];
      const int o = sample(wave[g], int(ph[g] >> 22) + ((o1[g] + o2[g]) >> shift[g]), a[g] >> 16, expo);
      o2[g] = o1[g];
      o1[g] = o;
      out[g][i] = o;
      ph[g] += inc[g];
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
  int k = 0;
  for (int ch = 0; ch < channels; ++ch) {
    const int set = ch / 9, l = ch % 9;
    if ((rhythm_ && set == 0 && l >= 7) || (four_op(ch) && l >= 3)) continue;
    const Channel& c = ch_[ch];
    Slot& s = slot_[set * 32 + op1_offset(l)];
    if (!c.fb) {
      op1_on_[ch] = run(s, c, n, n, nullptr, op1_[ch]);
      continue;
    }
    int att = 0, step = 0;
    op1_on_[ch] = prepare(s, c, n, n, att, step);
    if (!op1_on_[ch]) {
      s.fb1 = s.fb2 = 0;
      continue;
    }
    chain[k++] = Chain{s.phase, s.inc, att << 16, step, s.fb1, s.fb2, 9 - c.fb, tables().wave[wave_of(s)], op1_[ch], &s};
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
  const int ticks = n;
  {
    // Tremolo: a triangle of 210 steps, one every 64 ticks (3.7 Hz), 4.8 or 1 dB deep.
    const int am = int((counter_ >> 6) % 210);
    const int tri = am < 105 ? am : 209 - am;
    trem_ = dam_ ? tri >> 2 : tri >> 4;
    vib_pos_ = int(counter_ >> 10) & 7;  // eight steps, 6.1 Hz
    counter_ += uint32_t(ticks);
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
            const bool o2 = run(s2, c, ticks, n, a, b);
            const bool o3 = run(s3, c, ticks, n, o2 ? b : nullptr, c3);
            carrier(s4, c, ticks, n, o3 ? c3 : nullptr);
            break;
          }
          case 1: {  // 1 + (2 > 3 > 4)
            first_out(ch, n);
            const bool o2 = run(s2, c, ticks, n, nullptr, b);
            const bool o3 = run(s3, c, ticks, n, o2 ? b : nullptr, c3);
            carrier(s4, c, ticks, n, o3 ? c3 : nullptr);
            break;
          }
          case 2: {  // (1 > 2) + (3 > 4)
            carrier(s2, c, ticks, n, a);
            const bool o3 = run(s3, c, ticks, n, nullptr, c3);
            carrier(s4, c, ticks, n, o3 ? c3 : nullptr);
            break;
          }
          default: {  // 1 + (2 > 3) + 4
            first_out(ch, n);
            const bool o2 = run(s2, c, ticks, n, nullptr, b);
            carrier(s3, c, ticks, n, o2 ? b : nullptr);
            carrier(s4, c, ticks, n, nullptr);
            break;
          }
        }
        continue;
      }
      if (c.cnt) {  // the two operators side by side
        first_out(ch, n);
        carrier(s2, c, ticks, n, nullptr);
      } else {
        carrier(s2, c, ticks, n, op1_on_[ch] ? op1_[ch] : nullptr);
      }
    }
    if (rhythm_) run_rhythm(ticks, n);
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
