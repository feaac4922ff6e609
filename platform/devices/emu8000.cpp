#include "platform/devices/emu8000.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/devices/emu8000_rom.h"
#include "platform/machine/cpu.h"
#include "platform/machine/trace.h"

namespace pc {

namespace {

// Register numbers (pointer bits 5-7) and the channels of Data1/Data2 register 1.
constexpr int CPF = 0, PTRX = 1, CVCF = 2, VTFT = 3, PSST = 6, CSL = 7;        // Data0
constexpr int CCCA = 0, ENVVOL = 4, DCYSUSV = 5, ENVVAL = 6, DCYSUS = 7;        // Data1
constexpr int ATKHLDV = 4, LFO1VAL = 5, ATKHLD = 6, LFO2VAL = 7;                // Data2
constexpr int IP = 0, IFATN = 1, PEFE = 2, FMMOD = 3, TREMFRQ = 4, FM2FRQ2 = 5;  // Data3
constexpr int ID_REGISTER = 7;
constexpr int SMALR = 20, SMARR = 21, SMALW = 22, SMARW = 23, SMLD = 26, SMRD = 26, WC = 27;
constexpr int HWCF1 = 29, HWCF2 = 30, HWCF3 = 31;

constexpr uint16_t ID_VALUE = 0x000C;
constexpr uint16_t HWCF1_FIXED = 0x58, HWCF1_FIXED_MASK = 0x7E;
constexpr uint16_t HWCF2_FIXED = 0x03, HWCF2_AUDIO_ON = 0x40;
constexpr uint16_t HWCF3_AUDIO = 0x04;
constexpr uint16_t POINTER_PHASE = 0x1000;  // follows the sample clock

constexpr uint32_t CCCA_DMA = 0x04000000, CCCA_DMA_WRITE = 0x02000000;
constexpr uint32_t ADDRESS_MASK = 0xFFFFFF;
// The top of sound memory is the window the FM chip's output is fed through;
// no FM reaches this model's voices, so it reads silence.
constexpr uint32_t FM_WINDOW = 0xFFFFE0;

constexpr uint16_t ENV_OFF = 0x0080, ENV_RELEASE = 0x8000;

// The envelopes and LFOs move once per block of 32 frames (725 us, the unit
// of the delay registers).
constexpr int kBlock = Emu8000::kBlock;
constexpr int kAttUnitsPerDb = 64;
constexpr uint32_t kFullAtt = 96 * kAttUnitsPerDb;  // 96 dB: silence
constexpr size_t kLogLimit = size_t(1) << 21;
constexpr size_t kOutLimit = size_t(kMixRate) * 20 * 2;  // frames kept for a mixer that has not asked
constexpr int64_t kEffectsTail = int64_t(kMixRate) * 4;

// d(i) of the chip's rate scale: rates 0-31 step by one, then by sixteenths of an octave.
int64_t rate_divisor(int i) {
  if (i < 32) return i + 1;
  int g = (i - 32) / 16, k = (i - 32) % 16;
  return (int64_t(2) << g) * (17 + k);
}

struct Tables {
  // 1/64 dB << 16 per block for a decay or release at each rate: 96 dB in 47513 / d(r) ms.
  uint32_t decay[128];
  // Per block for an attack from 0 to FFFFh in 47513 / (4 d(a - 1)) ms, and
  // for the modulation envelope's linear decay.
  uint32_t attack[128], fall[128];
  uint16_t amplitude[kFullAtt + 1];  // FFFFh at 0 dB
  uint32_t pitch[4096];              // 2^(i/4096) << 30
  // Low-pass filter coefficients (Q28: b0, a1, a2) by cutoff and resonance.
  std::array<int32_t, 3> filter[256][16];
};

const Tables& tables() {
  static const Tables* t = [] {
    auto* t = new Tables;
    // Per block: the whole change times the block's length over the time it takes.
    const __int128 per = __int128(kMixRate) * 47513;
    for (int r = 0; r < 128; ++r) {
      __int128 block = __int128(kBlock) * 1000 * rate_divisor(r);
      t->decay[r] = uint32_t(__int128(kFullAtt) * 65536 * block / per);
      t->fall[r] = uint32_t(__int128(0x10000) * block / per);
      t->attack[r] = uint32_t(__int128(0x10000) * kBlock * 1000 * 4 * rate_divisor(std::max(r, 1) - 1) / per);
    }
    for (uint32_t i = 0; i <= kFullAtt; ++i)
      t->amplitude[i] = i == kFullAtt ? 0 : uint16_t(std::lround(65535.0 * std::pow(10.0, -double(i) / (20.0 * kAttUnitsPerDb))));
    for (int i = 0; i < 4096; ++i) t->pitch[i] = uint32_t(std::lround(std::ldexp(std::exp2(i / 4096.0), 30)));
    for (int c = 0; c < 256; ++c) {
      double fc = 100.0 * std::exp2(c / 40.0);
      double w = 2 * 3.14159265358979323846 * fc / kMixRate;
      for (int q = 0; q < 16; ++q) {
        double resonance = 0.7071 * std::pow(10.0, q * 1.5 / 20.0);
        double alpha = std::sin(w) / (2 * resonance), a0 = 1 + alpha;
        const double one = double(1 << 28);
        t->filter[c][q] = {int32_t(std::llround((1 - std::cos(w)) / 2 / a0 * one)),
                           int32_t(std::llround(-2 * std::cos(w) / a0 * one)),
                           int32_t(std::llround((1 - alpha) / a0 * one))};
      }
    }
    return t;
  }();
  return *t;
}

uint32_t amplitude_of(uint32_t att) { return tables().amplitude[std::min(att, kFullAtt)]; }

// The attenuation of an amplitude, for a release that begins mid-attack.
uint32_t att_of(uint32_t amplitude) {
  const uint16_t* a = tables().amplitude;
  uint32_t lo = 0, hi = kFullAtt;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (a[mid] > amplitude) lo = mid + 1;
    else hi = mid;
  }
  return lo << 16;
}

// 16.16 words a frame at a pitch register value: E000h is one word a frame.
uint32_t step_of(int32_t pitch) {
  int32_t e = pitch - 0xE000;
  int32_t octave = e >> 12;  // floor
  return tables().pitch[e & 0xFFF] >> (14 - octave);
}

// Blocks of 725 us a delay register asks for: 8000h - value, none from 8000h on.
int32_t delay_blocks(uint16_t value) { return value < 0x8000 ? 0x8000 - value : 0; }
// Blocks of a hold: 127 - h steps of 92 ms.
int32_t hold_blocks(uint16_t h) { return int32_t((127 - (h & 0x7F)) * int64_t(92) * kMixRate / (kBlock * 1000)); }

int32_t triangle(uint32_t phase) {
  int32_t p = int32_t(phase >> 16);
  return p < 32768 ? 2 * p - 32768 : 98303 - 2 * p;
}

// LFO phase steps: 0.042 Hz for each unit of the frequency register.
uint32_t lfo_step(uint8_t frequency) {
  return uint32_t(int64_t(frequency) * 42 * (int64_t(1) << 32) * kBlock / (int64_t(1000) * kMixRate));
}

int16_t clip16(int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); }

}  // namespace

Emu8000::Emu8000(const Emu8000Settings& s)
    : set_(s),
      data0_(uint16_t(s.base + (s.compact ? 4 : 0))),
      data1_(uint16_t(data0_ + (s.compact ? 4 : 0x400))),
      data3_(uint16_t(data0_ + (s.compact ? 8 : 0x800))),
      ram_(SampleMemory<uint16_t>::fresh<Emu8000>(s.ram_words)),
      channel_("emu8000", [this](int16_t* out, int count, int64_t first) { render(out, count, first); }) {
  d1_[1][HWCF1] = HWCF1_FIXED;
  done_ = out_first_ = mix_frames_at(now_subticks());
  std::fill(std::begin(voice_at_), std::end(voice_at_), done_);
  acc_.assign(kBlock * 4, 0);
  fetched_.assign(size_t(kVoices) * kBlock, 0);
  static constexpr int kComb[4] = {1116, 1188, 1277, 1356}, kAllpass[4] = {556, 441, 579, 464};
  for (int i = 0; i < 4; ++i) {
    comb_[i].buf.assign(size_t(kComb[i]), 0);
    allpass_[i].buf.assign(size_t(kAllpass[i]), 0);
  }
  chorus_.buf.assign(2048, 0);
  tables();
}

Emu8000::~Emu8000() {
  ram_.keep<Emu8000>();
  if (set_.compact) {
    release_ports(uint16_t(set_.base + 4), 12, this);
  } else {
    release_ports(set_.base, 4, this);
    release_ports(data1(), 4, this);
    release_ports(data3(), 4, this);
  }
}

void Emu8000::claim() {
  if (set_.compact) {
    claim_ports(data0(), 12, this);
  } else {
    claim_ports(data0(), 4, this);
    claim_ports(data1(), 4, this);
    claim_ports(data3(), 4, this);
  }
}

// --- register access --------------------------------------------------------------------

bool Emu8000::place_of(uint16_t port, Place* p) const {
  int reg = (pointer_ >> 5) & 7, ch = pointer_ & 31;
  if (port == data0_) *p = {kData0, false};
  else if (port == data0_ + 2) *p = {kData0, true};
  else if (port == data1_) *p = {kData1, false};
  else if (port == data1_ + 2) *p = wide_data1(reg, ch) ? Place{kData1, true} : Place{kData2, false};
  else if (port == data3_) *p = {kData3, false};
  else return false;
  return true;
}

// Register 1 of Data1 and Data2 is the chip's own (sound memory, the counter,
// the hardware configuration), no voice's: its access leaves the voices be.
bool Emu8000::voice_register(Place p) const {
  return !((p.port == kData1 || p.port == kData2) && ((pointer_ >> 5) & 7) == 1);
}

uint32_t& Emu8000::wide(Port port, int reg, int channel) { return port == kData0 ? d0_[reg][channel] : d1_[reg][channel]; }
uint16_t& Emu8000::narrow(Port port, int reg, int channel) { return port == kData2 ? d2_[reg][channel] : d3_[reg][channel]; }

uint16_t Emu8000::counter() const { return frozen_ ? frozen_at_ : uint16_t(mix_frames_at(now_subticks())); }

void Emu8000::freeze_counter(bool on) {
  frozen_at_ = counter();
  frozen_ = on;
}

bool Emu8000::pointer_phase() const {
  constexpr __int128 kPeriod = __int128(kPitHz) * kSubTicks;
  __int128 into = (__int128(now_subticks()) * kMixRate) % kPeriod;
  return into < kPeriod / 2;
}

bool Emu8000::dma_voice(bool writing) const {
  for (int v = 0; v < kVoices; ++v) {
    uint32_t c = d1_[CCCA][v];
    if ((c & CCCA_DMA) && bool(c & CCCA_DMA_WRITE) == writing) return true;
  }
  return false;
}

uint16_t Emu8000::memory_word(uint32_t address) const {
  address &= ADDRESS_MASK;
  if (address < kRamBase) {
    const std::vector<int16_t>& rom = emu8000_rom_image();
    return address < rom.size() ? uint16_t(rom[address]) : 0;
  }
  if (address >= FM_WINDOW || ram_.empty()) return 0;
  return ram_[(address - kRamBase) % ram_.size()];
}

void Emu8000::memory_write(uint32_t& address, uint16_t value) {
  // Nothing moves to memory unless a voice carries the writes.
  if (!dma_voice(true)) return;
  uint32_t a = address & ADDRESS_MASK;
  if (a >= kRamBase && a < FM_WINDOW && !ram_.empty()) ram_.put((a - kRamBase) % ram_.size(), value);
  address = (address & ~ADDRESS_MASK) | ((a + 1) & ADDRESS_MASK);
}

uint16_t Emu8000::memory_read(uint32_t& address, uint16_t& latch) {
  uint16_t v = latch;
  if (dma_voice(false)) {
    uint32_t a = address & ADDRESS_MASK;
    latch = memory_word(a);
    address = (address & ~ADDRESS_MASK) | ((a + 1) & ADDRESS_MASK);
  }
  return v;
}

uint16_t Emu8000::read_register(Place p) {
  int reg = (pointer_ >> 5) & 7, ch = pointer_ & 31;
  uint16_t v;
  if (p.port == kData0 || (p.port == kData1 && wide_data1(reg, ch))) {
    uint32_t w = wide(p.port, reg, ch);
    v = uint16_t(p.high ? w >> 16 : w);
  } else if (p.port == kData1) {
    uint16_t stored = uint16_t(d1_[reg][ch]);
    v = stored;
    if (reg == 1 && ch == SMLD) v = memory_read(d1_[1][SMALR], latch_left_);
    else if (reg == 1 && ch == HWCF1) v = uint16_t((stored & ~HWCF1_FIXED_MASK) | HWCF1_FIXED);
    else if (reg == 1 && ch == HWCF2)
      v = uint16_t((stored & ~(HWCF2_FIXED | HWCF2_AUDIO_ON)) | HWCF2_FIXED |
                   ((d1_[1][HWCF3] & HWCF3_AUDIO) ? HWCF2_AUDIO_ON : 0));
  } else if (p.port == kData2) {
    v = d2_[reg][ch];
    if (reg == 1 && ch == SMRD) v = memory_read(d1_[1][SMARR], latch_right_);
    else if (reg == 1 && ch == WC) v = counter();
  } else {
    v = d3_[reg][ch];
    if (reg == ID_REGISTER && ch == 0) v = ID_VALUE;
  }
  log(false, p, v);
  return v;
}

void Emu8000::write_register(Place p, uint16_t value) {
  int reg = (pointer_ >> 5) & 7, ch = pointer_ & 31;
  log(true, p, value);
  if (p.port == kData0 || (p.port == kData1 && wide_data1(reg, ch))) {
    uint32_t& w = wide(p.port, reg, ch);
    w = p.high ? (w & 0xFFFF) | uint32_t(value) << 16 : (w & 0xFFFF0000) | value;
    if (p.port == kData0 && reg == CVCF) {
      voice_[ch].gain = (w >> 16) << 8;
      voice_[ch].gain_written = true;
    }
    return;
  }
  if (p.port == kData1) {
    d1_[reg][ch] = value;
    if (reg == 1 && ch == SMLD) memory_write(d1_[1][SMALW], value);
    else if (reg == DCYSUSV) envelope_control(ch, value);
    else if (reg == DCYSUS) mod_envelope_control(ch, value);
    return;
  }
  if (p.port == kData2) {
    if (reg == 1 && ch == WC) return;  // the counter only counts
    d2_[reg][ch] = value;
    if (reg == 1 && ch == SMRD) memory_write(d1_[1][SMARW], value);
    return;
  }
  d3_[reg][ch] = value;
}

void Emu8000::log(bool write, Place p, uint16_t value) {
  if (!log_on_ || reg_log_.size() >= kLogLimit) return;
  reg_log_.push_back(
      RegisterAccess{now(), write, p.port, uint8_t((pointer_ >> 5) & 7), uint8_t(pointer_ & 31), p.high, value});
}

uint32_t Emu8000::peek(Port port, int reg, int channel) {
  catch_up();
  reg &= 7;
  channel &= 31;
  sync_voice(channel);
  if (port == kData0 || (port == kData1 && wide_data1(reg, channel))) return wide(port, reg, channel);
  if (port == kData1) return uint16_t(d1_[reg][channel]);
  return narrow(port, reg, channel);
}

uint16_t Emu8000::read16(uint16_t port) {
  catch_up();
  if (port == pointer_port()) return uint16_t((pointer_ & ~POINTER_PHASE) | (pointer_phase() ? POINTER_PHASE : 0));
  Place p;
  if (!place_of(port, &p)) return 0xFFFF;
  if (voice_register(p)) sync_voice(pointer_ & 31);
  return read_register(p);
}

void Emu8000::write16(uint16_t port, uint16_t value) {
  catch_up();
  if (port == pointer_port()) {
    pointer_ = value;
    return;
  }
  Place p;
  if (!place_of(port, &p)) return;
  if (voice_register(p)) sync_voice(pointer_ & 31);
  write_register(p, value);
}

// Byte accesses reach the low byte of a register; the odd port holds nothing of its own.
uint8_t Emu8000::read8(uint16_t port) { return port & 1 ? 0xFF : uint8_t(read16(port)); }
void Emu8000::write8(uint16_t port, uint8_t value) {
  if (!(port & 1)) write16(port, value);
}

// --- envelopes and the voice log ----------------------------------------------------------

bool Emu8000::sounding(int v) const {
  Phase p = voice_[v].vol.phase;
  return p != kManual && p != kRelease && p != kDone;
}

void Emu8000::note_event(int v, VoiceEventKind kind) {
  VoiceEvent e{now(), v, kind, d1_[CCCA][v] & ADDRESS_MASK, d0_[PSST][v] & ADDRESS_MASK, d0_[CSL][v] & ADDRESS_MASK,
               d3_[IP][v], uint8_t(d0_[PSST][v] >> 24), uint8_t(d3_[IFATN][v])};
  if (voice_log_.size() < kLogLimit) voice_log_.push_back(e);
  if (tracing(kTraceDevices)) {
    static const char* const kWhat[] = {"on", "release", "cut"};
    trace_line("emu8000: voice %d %s at %06X pitch %04X loop %06X-%06X pan %02X atten %02X", v, kWhat[int(kind)],
               e.address, e.pitch, e.loop_start, e.loop_end, e.pan, e.attenuation);
  }
}

void Emu8000::envelope_control(int v, uint16_t value) {
  Voice& c = voice_[v];
  bool was = sounding(v);
  if (value & ENV_OFF) {
    if (was) note_event(v, VoiceEventKind::Cut);
    c.vol.phase = kManual;
    return;
  }
  if (!(value & ENV_RELEASE)) {
    // Key on: both envelopes and both LFOs start over.
    int32_t delay = delay_blocks(uint16_t(d1_[ENVVOL][v]));
    c.vol = Envelope{delay ? kDelay : kAttack, delay, 0, kFullAtt << 16};
    uint16_t mod = uint16_t(d1_[DCYSUS][v]);
    int32_t mod_delay = delay_blocks(uint16_t(d1_[ENVVAL][v]));
    c.mod = mod & ENV_OFF ? Envelope{} : Envelope{mod_delay ? kDelay : kAttack, mod_delay, 0, 0};
    c.lfo1 = Lfo{delay_blocks(d2_[LFO1VAL][v]), 0x40000000u, 0};
    c.lfo2 = Lfo{delay_blocks(d2_[LFO2VAL][v]), 0x40000000u, 0};
    note_event(v, VoiceEventKind::KeyOn);
    return;
  }
  switch (c.vol.phase) {
    case kAttack: c.vol.att = att_of(c.vol.level); break;
    case kManual: c.vol.att = att_of(c.gain >> 8); break;
    case kDelay: c.vol.att = kFullAtt << 16; break;
    default: break;
  }
  c.vol.phase = c.vol.att >= (kFullAtt << 16) ? kDone : kRelease;
  if (was) note_event(v, VoiceEventKind::Release);
}

void Emu8000::mod_envelope_control(int v, uint16_t value) {
  Envelope& m = voice_[v].mod;
  if (value & ENV_OFF) m = Envelope{};
  else if ((value & ENV_RELEASE) && m.phase != kManual) m.phase = kRelease;
}

// --- synthesis ----------------------------------------------------------------------------

void Emu8000::control(int v) {
  Voice& c = voice_[v];
  const Tables& t = tables();
  // The last block reached its target, unless CVCF was written meanwhile.
  if (!c.gain_written) c.gain = c.target << 8;
  c.gain_written = false;
  if (d1_[CCCA][v] & CCCA_DMA) {
    c.gain_step = 0;
    c.target = 0;
    c.gain = 0;
    return;
  }

  // LFOs: a delay, then a triangle.
  auto lfo = [](Lfo& l, uint8_t frequency) {
    if (l.delay > 0) {
      --l.delay;
      return;
    }
    l.phase += lfo_step(frequency);
    l.value = triangle(l.phase);
  };
  lfo(c.lfo1, uint8_t(d3_[TREMFRQ][v]));
  lfo(c.lfo2, uint8_t(d3_[FM2FRQ2][v]));

  // The modulation envelope, linear 0..FFFFh.
  Envelope& m = c.mod;
  uint16_t atkhld = d2_[ATKHLD][v], dcysus = uint16_t(d1_[DCYSUS][v]);
  switch (m.phase) {
    case kDelay:
      if (--m.count <= 0) m.phase = kAttack;
      break;
    case kAttack:
      m.level += t.attack[atkhld & 0x7F];
      if (m.level >= 0xFFFF) {
        m.level = 0xFFFF;
        m.phase = kHold;
        m.count = hold_blocks(atkhld >> 8);
      }
      break;
    case kHold:
      if (--m.count <= 0) m.phase = kDecay;
      break;
    case kDecay: {
      uint32_t sustain = 0xFFFF * (127 - ((dcysus >> 8) & 0x7F)) / 127;
      m.level = m.level > sustain + t.fall[dcysus & 0x7F] ? m.level - t.fall[dcysus & 0x7F] : sustain;
      if (m.level == sustain) m.phase = kSustain;
      break;
    }
    case kRelease:
      m.level = m.level > t.fall[dcysus & 0x7F] ? m.level - t.fall[dcysus & 0x7F] : 0;
      if (!m.level) m.phase = kDone;
      break;
    default: break;
  }

  // The volume envelope: a linear attack, then decay and release in decibels.
  Envelope& e = c.vol;
  uint16_t atkhldv = d2_[ATKHLDV][v], dcysusv = uint16_t(d1_[DCYSUSV][v]);
  uint32_t envelope = 0;
  switch (e.phase) {
    case kDelay:
      if (--e.count <= 0) e.phase = kAttack;
      break;
    case kAttack:
      e.level += t.attack[atkhldv & 0x7F];
      envelope = std::min<uint32_t>(e.level, 0xFFFF);
      if (e.level >= 0xFFFF) {
        e.att = 0;
        e.phase = kHold;
        e.count = hold_blocks(atkhldv >> 8);
      }
      break;
    case kHold:
      envelope = 0xFFFF;
      if (--e.count <= 0) e.phase = kDecay;
      break;
    case kDecay: {
      uint32_t sustain = uint32_t((dcysusv >> 8) & 0x7F) * 48 << 16;  // 0.75 dB steps
      e.att = std::min(e.att + t.decay[dcysusv & 0x7F], std::max(sustain, e.att));
      if (e.att >= sustain) e.phase = kSustain;
      envelope = amplitude_of(e.att >> 16);
      break;
    }
    case kSustain: envelope = amplitude_of(e.att >> 16); break;
    case kRelease:
      e.att += t.decay[dcysusv & 0x7F];
      if (e.att >= kFullAtt << 16) e.phase = kDone;
      envelope = amplitude_of(e.att >> 16);
      break;
    default: break;
  }

  // Cutoff: IFATN's high byte moved by the modulation envelope and LFO 1.
  uint16_t ifatn = d3_[IFATN][v], pefe = d3_[PEFE][v], fmmod = d3_[FMMOD][v];
  int cutoff = (ifatn >> 8) + ((int8_t(pefe) * int32_t(m.level)) >> 15) + ((int8_t(fmmod) * c.lfo1.value) >> 15);
  c.cutoff = std::clamp(cutoff, 0, 255);
  c.resonance = int(d1_[CCCA][v] >> 28);

  uint32_t target;
  if (e.phase == kManual) {
    target = d0_[VTFT][v] >> 16;
  } else {
    int32_t tremolo = ((int8_t(d3_[TREMFRQ][v] >> 8) * c.lfo1.value) >> 15) * 12;  // 0.1875 dB steps
    int32_t att = std::max(int32_t(uint8_t(ifatn)) * 24 + tremolo, 0);        // 0.375 dB steps
    target = envelope * amplitude_of(uint32_t(att)) >> 16;
    d0_[VTFT][v] = target << 16 | uint32_t(c.cutoff) << 8;
  }
  c.target = target;
  c.gain_step = (int32_t(target << 8) - int32_t(c.gain)) / kBlock;

  // Pitch: IP with the modulation envelope and both LFOs.
  int32_t pitch = d3_[IP][v] + ((int8_t(pefe >> 8) * int32_t(m.level)) >> 11) +
                  ((int8_t(fmmod >> 8) * c.lfo1.value) >> 10) + ((int8_t(d3_[FM2FRQ2][v] >> 8) * c.lfo2.value) >> 10);
  pitch = std::clamp(pitch, 0, 0xFFFF);
  c.step = step_of(pitch);
  d0_[CPF][v] = uint32_t(pitch) << 16 | (d0_[CPF][v] & 0xFFFF);

  uint32_t pan = d0_[PSST][v] >> 24;
  c.pan_left = int32_t(pan);
  c.pan_right = int32_t(255 - pan);
  c.reverb = int32_t((d0_[PTRX][v] >> 8) & 0xFF);
  c.chorus = int32_t(d0_[CSL][v] >> 24);
}

// The address after `frames` frames, each a step forward and, when that
// reaches the loop end, one loop length back: the rule fetch() follows, heard
// or not. An address past the loop end (a new loop written before the new
// address, or the low word of an address before its high word) comes back a
// little each frame, never at once. A step longer than the loop goes frame by
// frame; it is only ever asked for a block's frames at most.
void Emu8000::move_address(int v, uint64_t frames) {
  const uint64_t step = voice_[v].step;
  uint32_t ls = d0_[PSST][v] & ADDRESS_MASK, le = d0_[CSL][v] & ADDRESS_MASK;
  unsigned __int128 pos = uint64_t(d1_[CCCA][v] & ADDRESS_MASK) << 16 | (d0_[CPF][v] & 0xFFFF);
  if (le <= ls) {
    pos += (unsigned __int128)step * frames;
  } else {
    const uint64_t start = uint64_t(ls) << 16, end = uint64_t(le) << 16, length = end - start;
    if (step > length) {
      for (uint64_t i = 0; i < frames; ++i) {
        pos += step;
        if (pos >= end) pos -= length;
      }
    } else {
      if (pos >= end) {
        const uint64_t back = length - step;
        uint64_t outside = back ? uint64_t(pos - end) / back + 1 : frames;  // frames until it is back inside
        uint64_t n = std::min(frames, outside);
        pos -= (unsigned __int128)back * n;
        frames -= n;
      }
      if (frames) {
        pos += (unsigned __int128)step * frames;
        if (pos >= end) pos = start + (pos - start) % length;
      }
    }
  }
  uint64_t p = uint64_t(pos) & ((uint64_t(ADDRESS_MASK) << 16) | 0xFFFF);
  d1_[CCCA][v] = (d1_[CCCA][v] & ~ADDRESS_MASK) | uint32_t(p >> 16);
  d0_[CPF][v] = (d0_[CPF][v] & 0xFFFF0000) | uint32_t(p & 0xFFFF);
}

void Emu8000::advance_silent(int v, int frames) {
  Voice& c = voice_[v];
  c.gain = uint32_t(int32_t(c.gain) + c.gain_step * frames);
  move_address(v, uint64_t(frames));
}

// The voice's interpolated samples of this pass, into its row of fetched_.
void Emu8000::fetch(int v, int frames) {
  Voice& c = voice_[v];
  uint32_t ls = d0_[PSST][v] & ADDRESS_MASK, le = d0_[CSL][v] & ADDRESS_MASK;
  bool loops = le > ls;
  uint64_t pos = uint64_t(d1_[CCCA][v] & ADDRESS_MASK) << 16 | (d0_[CPF][v] & 0xFFFF);
  const uint64_t end16 = loops ? uint64_t(le) << 16 : ~uint64_t(0), length16 = uint64_t(le - ls) << 16;
  const uint32_t wrap_to = loops ? le : 0xFFFFFFFFu;

  // A stretch of memory that holds every word this pass can read: read it
  // directly; else word by word through the address decoding.
  uint32_t ca = uint32_t(pos >> 16);
  uint64_t lo = ca, hi = ((pos + uint64_t(c.step) * uint64_t(frames)) >> 16) + 2;
  if (loops) {
    lo = std::min(ca, ls);
    // Beyond its loop end, or a step longer than the loop that leaves the
    // address past its end: word by word.
    hi = ca <= le && c.step <= length16 ? uint64_t(le) + 1 : ~uint64_t(0);
  }
  const int16_t* base = nullptr;
  uint64_t offset = 0;
  const std::vector<int16_t>& rom = emu8000_rom_image();
  if (hi < rom.size()) {
    base = rom.data();
  } else if (lo >= kRamBase && hi < FM_WINDOW && hi - kRamBase < ram_.size()) {
    base = reinterpret_cast<const int16_t*>(ram_.data());
    offset = kRamBase;
  }

  int32_t* sample = row(v);
  const uint32_t step = c.step;
  auto fetch_words = [&](auto word) {
    for (int i = 0; i < frames; ++i) {
      uint32_t a = uint32_t(pos >> 16);
      int32_t f = int32_t((pos >> 1) & 0x7FFF);
      int32_t s0 = word(a), s1 = a + 1 == wrap_to ? word(ls) : word(a + 1);
      sample[i] = s0 + (((s1 - s0) * f) >> 15);
      pos += step;
      if (pos >= end16) pos -= length16;
    }
  };
  if (base && !reference_) {
    // Runs of frames that stop short of the loop end's last word go without
    // checks; the frames about the loop end one at a time, as above.
    const uint64_t limit = loops ? uint64_t(le - 1) << 16 : ~uint64_t(0);
    const uint32_t first = uint32_t(offset);
    int i = 0;
    while (i < frames) {
      if (pos < limit) {
        uint64_t before = step ? (limit - pos - 1) / step + 1 : uint64_t(frames);
        int n = int(std::min<uint64_t>(before, uint64_t(frames - i)));
        fetch_run(base + ((pos >> 16) - first), uint32_t(pos & 0xFFFF), step, n, sample + i, false);
        pos += uint64_t(step) * uint64_t(n);
        i += n;
      } else {
        uint32_t a = uint32_t(pos >> 16);
        int32_t f = int32_t((pos >> 1) & 0x7FFF);
        int32_t s0 = base[a - first], s1 = a + 1 == wrap_to ? base[ls - first] : base[a + 1 - first];
        sample[i++] = s0 + (((s1 - s0) * f) >> 15);
        pos += step;
      }
      if (pos >= end16) pos -= length16;
    }
  } else if (base) {
    const uint32_t first = uint32_t(offset);
    fetch_words([base, first](uint32_t a) -> int32_t { return base[a - first]; });
  } else {
    fetch_words([this](uint32_t a) -> int32_t { return int16_t(memory_word(a)); });
  }
  pos &= (uint64_t(ADDRESS_MASK) << 16) | 0xFFFF;
  d1_[CCCA][v] = (d1_[CCCA][v] & ~ADDRESS_MASK) | uint32_t(pos >> 16);
  d0_[CPF][v] = (d0_[CPF][v] & 0xFFFF0000) | uint32_t(pos & 0xFFFF);
}

void Emu8000::filter(const int* voices, int count, int frames) {
  FilterLane lanes[kVoices];
  for (int k = 0; k < count; ++k) {
    Voice& c = voice_[voices[k]];
    const std::array<int32_t, 3>& t = tables().filter[c.cutoff][c.resonance];
    lanes[k] = FilterLane{row(voices[k]), t[0], t[1], t[2], c.x1, c.x2, c.y1, c.y2};
  }
  filter_lanes(lanes, count, frames, reference_);
  for (int k = 0; k < count; ++k) {
    Voice& c = voice_[voices[k]];
    c.x1 = lanes[k].x1, c.x2 = lanes[k].x2, c.y1 = lanes[k].y1, c.y2 = lanes[k].y2;
  }
}

void Emu8000::mix(int v, int frames) {
  Voice& c = voice_[v];
  MixLane lane{row(v), int32_t(c.gain), c.gain_step, c.pan_left, c.pan_right, c.reverb, c.chorus};
  mix_lane(lane, acc_.data(), kBlock, frames, reference_);
  c.gain = uint32_t(int32_t(c.gain) + frames * c.gain_step);
}

void Emu8000::catch_up() {
  int64_t target = mix_frames_at(now_subticks());
  if (target <= done_) return;
  DeviceWork work;
  bool keep = channel_.heard();
  bool audio = d1_[1][HWCF3] & HWCF3_AUDIO;
  if (!keep) {
    out_.clear();
    out_first_ = target;
    if (!reference_) {
      // No one listens: the voices catch up when they are next touched.
      done_ = target;
      return;
    }
  }
  for (int v = 0; v < kVoices; ++v) sync_voice(v);
  while (done_ < target) {
    int in_block = int(done_ % kBlock);
    if (in_block == 0)
      for (int v = 0; v < kVoices; ++v) control(v);
    int n = int(std::min<int64_t>(kBlock - in_block, target - done_));
    if (keep) std::fill(acc_.begin(), acc_.end(), 0);
    bool sends = false;
    int heard[kVoices], filtered[kVoices], nh = 0, nf = 0;
    for (int v = 0; v < kVoices; ++v) {
      Voice& c = voice_[v];
      if (d1_[CCCA][v] & CCCA_DMA) continue;
      if (!keep || !audio || (c.gain == 0 && c.target == 0)) {
        advance_silent(v, n);
        continue;
      }
      fetch(v, n);
      heard[nh++] = v;
      if (c.cutoff < 255 || c.resonance) filtered[nf++] = v;
      sends |= c.reverb || c.chorus;
    }
    filter(filtered, nf, n);
    for (int h = 0; h < nh; ++h) mix(heard[h], n);
    if (keep) {
      if (out_.empty()) out_first_ = done_;
      size_t at = out_.size();
      out_.resize(at + size_t(n) * 2);
      effects_quiet_ = sends ? 0 : effects_quiet_ + n;
      effects(n, out_.data() + at);
      if (out_.size() > kOutLimit) {
        size_t drop = out_.size() - kOutLimit;
        out_.erase(out_.begin(), out_.begin() + long(drop));
        out_first_ += int64_t(drop / 2);
      }
    }
    done_ += n;
  }
  for (int v = 0; v < kVoices; ++v) {
    voice_at_[v] = done_;
    store_volume(v);
  }
}

void Emu8000::store_volume(int v) {
  if (!(d1_[CCCA][v] & CCCA_DMA)) d0_[CVCF][v] = (voice_[v].gain >> 8) << 16 | uint32_t(voice_[v].cutoff) << 8;
}

// A voice no one hears, brought up to the chip's clock on its own (the voices
// do not touch one another): the rest of its block, whole blocks, then the
// start of the last block.
void Emu8000::sync_voice(int v) {
  int64_t& at = voice_at_[v];
  if (at >= done_) return;
  int in_block = int(at % kBlock);
  if (in_block) {
    int n = int(std::min<int64_t>(kBlock - in_block, done_ - at));
    if (!(d1_[CCCA][v] & CCCA_DMA)) advance_silent(v, n);
    at += n;
  }
  int64_t blocks = (done_ - at) / kBlock;
  if (blocks > 0) {
    silent_blocks(v, blocks);
    at += blocks * kBlock;
  }
  if (at < done_) {
    control(v);
    if (!(d1_[CCCA][v] & CCCA_DMA)) advance_silent(v, int(done_ - at));
    at = done_;
  }
  store_volume(v);
}

void Emu8000::silent_blocks(int v, int64_t blocks) {
  while (blocks > 0) {
    control(v);
    if (!(d1_[CCCA][v] & CCCA_DMA)) advance_silent(v, kBlock);
    --blocks;
    // Blocks in which the step holds go at once; two stepped blocks after
    // them set the volume and what the LFOs move as the last blocks leave them.
    if (blocks >= 3 && step_holds(v)) {
      skip_blocks(v, blocks - 2);
      blocks = 2;
    }
  }
}

bool Emu8000::step_holds(int v) const {
  if (d1_[CCCA][v] & CCCA_DMA) return true;  // a DMA voice only holds its volume at 0
  const Voice& c = voice_[v];
  auto closed = [](Phase p) { return p == kManual || p == kSustain || p == kDone || p == kDecay || p == kRelease; };
  if (!closed(c.vol.phase) || !closed(c.mod.phase)) return false;
  // A step longer than its loop is followed frame by frame.
  uint32_t ls = d0_[PSST][v] & ADDRESS_MASK, le = d0_[CSL][v] & ADDRESS_MASK;
  if (le > ls && c.step > uint64_t(le - ls) << 16) return false;
  // The LFOs move no pitch, nor does the modulation envelope while it moves.
  bool mod_moves = c.mod.phase == kDecay || c.mod.phase == kRelease;
  return int8_t(d3_[FMMOD][v] >> 8) == 0 && int8_t(d3_[FM2FRQ2][v] >> 8) == 0 &&
         (!mod_moves || int8_t(d3_[PEFE][v] >> 8) == 0);
}

// `blocks` blocks at once of a voice whose step holds: where each block's
// control step and silent advance would leave the LFOs, the envelopes and the
// address (the volume is left to the blocks that follow).
void Emu8000::skip_blocks(int v, int64_t blocks) {
  if (d1_[CCCA][v] & CCCA_DMA) return;
  Voice& c = voice_[v];
  const Tables& t = tables();
  const uint64_t n = uint64_t(blocks);
  auto lfo = [n](Lfo& l, uint8_t frequency) {
    uint64_t wait = std::min<uint64_t>(uint64_t(l.delay), n);
    l.delay -= int32_t(wait);
    uint64_t steps = n - wait;
    if (!steps) return;
    l.phase += uint32_t(steps * lfo_step(frequency));
    l.value = triangle(l.phase);
  };
  lfo(c.lfo1, uint8_t(d3_[TREMFRQ][v]));
  lfo(c.lfo2, uint8_t(d3_[FM2FRQ2][v]));
  // Blocks of a fall of `step` a block from `from` that stay above `floor`
  // (the block after them lands on it).
  auto falling = [](uint64_t from, uint64_t floor, uint64_t step) -> uint64_t {
    if (from <= floor + step) return 0;
    return step ? (from - floor - step + step - 1) / step : UINT64_MAX;
  };
  Envelope& m = c.mod;
  uint16_t dcysus = uint16_t(d1_[DCYSUS][v]);
  uint64_t fall = t.fall[dcysus & 0x7F];
  if (m.phase == kDecay || m.phase == kRelease) {
    uint64_t floor = m.phase == kDecay ? 0xFFFF * (127 - ((dcysus >> 8) & 0x7F)) / 127 : 0;
    uint64_t down = falling(m.level, floor, fall);
    if (n <= down) {
      m.level = uint32_t(m.level - n * fall);
    } else {
      m.level = uint32_t(floor);
      m.phase = m.phase == kDecay ? kSustain : kDone;
    }
  }
  Envelope& e = c.vol;
  uint16_t dcysusv = uint16_t(d1_[DCYSUSV][v]);
  uint64_t rise = t.decay[dcysusv & 0x7F];
  if (e.phase == kDecay) {
    uint64_t sustain = uint64_t((dcysusv >> 8) & 0x7F) * 48 << 16;
    if (e.att >= sustain) {
      e.phase = kSustain;
    } else if (rise && e.att + n * rise >= sustain) {
      e.att = uint32_t(sustain);
      e.phase = kSustain;
    } else {
      e.att = uint32_t(e.att + n * rise);
    }
  } else if (e.phase == kRelease && rise) {
    const uint64_t full = uint64_t(kFullAtt) << 16;
    uint64_t to_end = (full - e.att + rise - 1) / rise;  // blocks until it reaches silence
    e.att = uint32_t(e.att + std::min(n, to_end) * rise);
    if (n >= to_end) e.phase = kDone;
  }
  c.gain_written = false;
  move_address(v, n * kBlock);
}

// The reverb (four damped combs into two all-passes a side) and the chorus (a
// delay swept by a slow triangle), fed by the voices' sends.
void Emu8000::effects(int frames, int16_t* out) {
  const int32_t* left = acc_.data();
  const int32_t* right = left + kBlock;
  const int32_t* reverb = right + kBlock;
  const int32_t* chorus = reverb + kBlock;
  bool quiet = effects_quiet_ > kEffectsTail;
  for (int i = 0; i < frames; ++i) {
    int32_t l = left[i] >> 8, r = right[i] >> 8;
    if (!quiet) {
      int32_t in = reverb[i] / 2048;
      int32_t comb[4];
      // Products scaled toward zero, so that silence decays to 0 (a floor
      // would hold -1 in the loops for ever).
      for (int k = 0; k < 4; ++k) {
        DelayLine& d = comb_[k];
        int32_t y = d.buf[d.pos];
        d.low += (y - d.low) * 19661 / 32768;
        d.buf[d.pos] = in + d.low * 27525 / 32768;
        if (++d.pos == d.buf.size()) d.pos = 0;
        comb[k] = y;
      }
      int32_t side[2] = {comb[0] + comb[2], comb[1] + comb[3]};
      for (int s = 0; s < 2; ++s) {
        for (int k = 0; k < 2; ++k) {
          DelayLine& d = allpass_[2 * s + k];
          int32_t b = d.buf[d.pos];
          d.buf[d.pos] = side[s] + b / 2;
          side[s] = b - side[s];
          if (++d.pos == d.buf.size()) d.pos = 0;
        }
      }
      DelayLine& ch = chorus_;
      ch.buf[ch.pos] = chorus[i] / 512;
      chorus_phase_ += 48695;  // 0.5 Hz
      int32_t sweep = triangle(chorus_phase_) + 32768;
      int32_t wet[2];
      for (int s = 0; s < 2; ++s) {
        int64_t d16 = (int64_t(441) << 16) + int64_t(s ? 65535 - sweep : sweep) * 441;
        // The delay is under half the line: no wrap needs a division.
        uint32_t n = uint32_t(ch.buf.size());
        uint32_t a = ch.pos + n - uint32_t(d16 >> 16);
        if (a >= n) a -= n;
        uint32_t b = a ? a - 1 : n - 1;
        int32_t frac = int32_t((d16 >> 1) & 0x7FFF);
        wet[s] = ch.buf[a] + (((ch.buf[b] - ch.buf[a]) * frac) >> 15);
      }
      if (++ch.pos == ch.buf.size()) ch.pos = 0;
      l += side[0] / 4 + wet[0];
      r += side[1] / 4 + wet[1];
    }
    out[2 * i] = clip16(l);
    out[2 * i + 1] = clip16(r);
  }
}

void Emu8000::render(int16_t* out, int count, int64_t first) {
  catch_up();
  for (int i = 0; i < count; ++i) {
    int64_t k = first + i - out_first_;
    bool have = k >= 0 && size_t(2 * k + 1) < out_.size();
    out[2 * i] = have ? out_[size_t(2 * k)] : 0;
    out[2 * i + 1] = have ? out_[size_t(2 * k + 1)] : 0;
  }
  int64_t used = std::clamp<int64_t>(first + count - out_first_, 0, int64_t(out_.size() / 2));
  out_.erase(out_.begin(), out_.begin() + long(2 * used));
  out_first_ += used;
}

}  // namespace pc
