#include "platform/devices/gf1.h"

#include <algorithm>
#include <array>
#include <limits>

#include "platform/devices/dma8237.h"
#include "platform/devices/pic.h"
#include "platform/machine/cpu.h"
#include "platform/machine/trace.h"

namespace pc {

namespace {

// Ports from the base.
constexpr uint16_t kMixControl = 0x0, kIrqStatus = 0x6, kTimerControl = 0x8, kTimerData = 0x9;
constexpr uint16_t kProbeReadBack = 0xA, kLatches = 0xB, kRegisterControl = 0xF;
constexpr uint16_t kVoiceSelect = 0x102, kRegisterSelect = 0x103, kDataLow = 0x104, kDataHigh = 0x105;
constexpr uint16_t kDramData = 0x107;

// Voice registers (read at + 80h).
constexpr uint8_t kVoiceControl = 0x00, kFrequency = 0x01, kStartHigh = 0x02, kStartLow = 0x03, kEndHigh = 0x04,
                  kEndLow = 0x05, kRampRate = 0x06, kRampStart = 0x07, kRampEnd = 0x08, kVolume = 0x09,
                  kAddressHigh = 0x0A, kAddressLow = 0x0B, kPan = 0x0C, kVolumeControl = 0x0D;
// Global registers.
constexpr uint8_t kActiveVoices = 0x0E, kIrqSource = 0x0F, kDmaControl = 0x41, kDmaAddress = 0x42,
                  kIoAddressLow = 0x43, kIoAddressHigh = 0x44, kTimerEnable = 0x45, kTimer1Count = 0x46,
                  kTimer2Count = 0x47, kSamplingControl = 0x49, kReset = 0x4C;
constexpr uint8_t kRead = 0x80;

// Voice control and volume control bits.
constexpr uint8_t kStopped = 0x01, kStop = 0x02, kData16 = 0x04, kRollOver = 0x04, kLoop = 0x08,
                  kBidirectional = 0x10, kIrqEnable = 0x20, kBackward = 0x40, kIrqPending = 0x80;
// IRQ status bits.
constexpr uint8_t kStatusTimer1 = 0x04, kStatusTimer2 = 0x08, kStatusWave = 0x20, kStatusRamp = 0x40,
                  kStatusDmaTc = 0x80;
// The IRQ source register with nothing queued.
constexpr uint8_t kNoIrqSource = 0xFF;
// Mix control: latches enabled.
constexpr uint8_t kLatchesOn = 0x08, kIrqLatchSelect = 0x40;
// A latch byte: bit 6 puts the second line (or channel) on the first.
constexpr uint8_t kLatchShared = 0x40;
// DMA control.
constexpr uint8_t kDmaGo = 0x01, kDmaWordChannel = 0x04, kDmaIrq = 0x20, kDmaData16 = 0x40, kDmaInvert = 0x80,
                  kDmaTcRead = 0x40;
// Reset register (bit 0, run: see running()).
constexpr uint8_t kDacOn = 0x02, kIrqsOn = 0x04;

constexpr int kIrqOfCode[8] = {0, 2, 5, 3, 7, 11, 12, 15};
constexpr int kDmaOfCode[8] = {-1, 1, 3, 5, 6, 7, -1, -1};

// DRAM DMA: about 650 KB a second at rate 0, the rate bits dividing it.
constexpr int64_t kDmaBytesPerSecond = 650000;
constexpr int kDmaChunk = 256;
constexpr Ticks kDmaWaitRetry = kPitHz / 1000;  // a request the controller does not answer
// Timer units: 80 us for timer 1, 320 us for timer 2.
constexpr int64_t kTimerUnit[2] = {ns_to_subticks(80000), ns_to_subticks(320000)};
constexpr uint8_t kTimerStatus[2] = {kStatusTimer1, kStatusTimer2};
constexpr uint8_t kTimerEnableBit[2] = {0x04, 0x08};

constexpr uint32_t kNever = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kNeverFrame = std::numeric_limits<uint64_t>::max();
constexpr uint32_t kRenderChunk = 512;
constexpr size_t kLogLimit = size_t(1) << 20;

// The 12-bit logarithmic volume (4 bits of exponent, 8 of mantissa) as a
// linear gain in 1/65536: each 256 steps are 6 dB.
const std::array<int32_t, 4096>& gains() {
  static const std::array<int32_t, 4096> g = [] {
    std::array<int32_t, 4096> t{};
    for (int v = 0; v < 4096; ++v) t[size_t(v)] = ((256 + (v & 0xFF)) << (v >> 8)) >> 8;
    return t;
  }();
  return g;
}
// The pan position's share of each side in 1/256 (0 left, 15 right).
constexpr int32_t kPanLeft[16] = {256, 255, 250, 243, 234, 222, 207, 190, 171, 150, 128, 104, 79, 53, 27, 0};
constexpr int32_t kPanRight[16] = {0, 27, 53, 79, 104, 128, 150, 171, 190, 207, 222, 234, 243, 250, 255, 256};

// The byte a 16-bit voice's sample address names: bank bits kept, the offset doubled.
inline uint32_t sample16_byte(uint32_t a) { return (a & 0xC0000) | ((a & 0x1FFFF) << 1); }

inline int32_t fetch(const uint8_t* m, uint32_t mask, uint32_t a, bool bits16) {
  if (!bits16) return int32_t(int8_t(m[a & mask])) * 256;
  uint32_t p = sample16_byte(a & 0xFFFFF) & mask;
  return int16_t(uint16_t(m[p] | m[(p + 1) & mask] << 8));
}

// The memory held for `kb` fitted: the power of two at or above it.
size_t held_bytes(int kb) {
  size_t n = 1;
  while (n < (size_t(kb) << 10)) n <<= 1;
  return n;
}

}  // namespace

Gf1::Gf1(const GusSettings& s)
    : set_(s), dram_(SampleMemory<uint8_t>::fresh<Gf1>(held_bytes(s.dram_kb))), fitted_(uint32_t(s.dram_kb) << 10),
      dac_("gf1") {
  event_.set_callback([this] {
    catch_up();
    sync_due();
    schedule_next();
  }, "gf1-voice");
  dma_event_.set_callback([this] { dma_step(); }, "gf1-dma");
  for (int t = 0; t < 2; ++t) timer_event_[t].set_callback([this, t] { timer_fire(t); }, "gf1-timer");
  dac_.set_feed([this] { catch_up(); });
  num_ = kPitHz * active_;
  den_ = kRateByVoices;
  clock_moved();
  for (int n = 0; n < kVoices; ++n) refresh(n);
}

Gf1::~Gf1() {
  dram_.keep<Gf1>();
  release_ports(set_.base, 0x10, this);
  release_ports(uint16_t(set_.base + kVoiceSelect), 6, this);
}

void Gf1::claim() {
  claim_ports(set_.base, 0x10, this);
  claim_ports(uint16_t(set_.base + kVoiceSelect), 6, this);
}

namespace {
// The line a latch code selects; the AT's cascade: IRQ 2 arrives as 9.
int irq_of(uint8_t code) {
  int irq = kIrqOfCode[code & 7];
  return irq == 2 ? 9 : irq;
}
// A latch's second field (bits 3-5), or its first when bit 6 shares it.
uint8_t second_code(uint8_t latch) { return latch & kLatchShared ? latch & 7 : (latch >> 3) & 7; }
}  // namespace

int Gf1::irq_line() const { return mix_ & kLatchesOn ? irq_of(irq_latch_) : 0; }

int Gf1::dma_channel() const { return mix_ & kLatchesOn ? kDmaOfCode[dma_latch_ & 7] : -1; }

int Gf1::midi_irq_line() const { return mix_ & kLatchesOn ? irq_of(second_code(irq_latch_)) : 0; }

int Gf1::record_dma_channel() const { return mix_ & kLatchesOn ? kDmaOfCode[second_code(dma_latch_)] : -1; }

void Gf1::write_dram(uint32_t address, uint8_t value) {
  uint32_t a = address & uint32_t(dram_.size() - 1);
  if (a >= fitted_) a -= fitted_;
  dram_.put(a, value);
  if (a + fitted_ < dram_.size()) dram_.put(a + fitted_, value);
}

uint16_t Gf1::voice_register(int voice, int reg) {
  catch_up();
  uint8_t keep = voice_select_;
  voice_select_ = uint8_t(voice & 31);
  uint16_t v = read_register(uint8_t(reg | kRead));
  voice_select_ = keep;
  return v;
}

// --- the sample clock and the voices --------------------------------------------------------

// 64-bit products while they fit (months of the chip's clock), else 128-bit: the same quotients.
Ticks Gf1::frame_time(uint64_t n) const {
  uint64_t k = n - k0_;
  if (k < uint64_t(INT64_MAX / num_)) return t0_ + Ticks((int64_t(k) * num_ + den_ - 1) / den_);
  __int128 d = __int128(k) * num_;
  return t0_ + Ticks((d + den_ - 1) / den_);
}

void Gf1::set_active(int voices) {
  catch_up();
  active_ = std::clamp(voices, 14, kVoices);
  t0_ = now();
  k0_ = frames_;
  num_ = kPitHz * active_;
  den_ = kRateByVoices;
  clock_moved();
  for (int n = 0; n < kVoices; ++n) refresh(n);
}

void Gf1::clock_moved() { next_frame_at_ = frame_time(frames_ + 1); }

bool Gf1::lazy() { return !reference_ && !channel().heard() && !tap_.on && !tracing(kTraceDevices); }

void Gf1::catch_up() {
  if (in_render_ || !running()) return;
  Ticks t = now();
  if (t < next_frame_at_ && !reference_) return;  // asked at every access: most fall within a frame
  int64_t since = t - t0_;
  uint64_t due = k0_ + uint64_t(since < INT64_MAX / den_ ? since * den_ / num_ : int64_t(__int128(since) * den_ / num_));
  if (due <= frames_) return;
  DeviceWork work;
  if (lazy()) {
    frames_ = due;
    clock_moved();
    if (due >= lazy_until_) sync_due();
    return;
  }
  render(uint32_t(std::min<uint64_t>(due - frames_, kNever)));
}

void Gf1::sync_voice(int n) {
  uint64_t& at = voice_at_[n];
  if (at >= frames_) return;
  if (n < active_) {
    bool was = in_render_;
    in_render_ = true;
    while (at < frames_) {
      uint32_t k = uint32_t(std::min<uint64_t>(frames_ - at, kNever));
      render_voice(n, nullptr, k, at);
      at += k;
    }
    in_render_ = was;
  }
  at = frames_;  // an inactive voice stands
  refresh(n);
  lazy_until_ = std::min(lazy_until_, sync_by_[n]);
}

// The voices whose interrupt may have fallen due, in the order the chip
// takes them: their interrupts queue as they would at every access.
void Gf1::sync_due() {
  uint64_t next = kNeverFrame;
  for (int n = 0; n < active_; ++n) {
    if (sync_by_[n] <= frames_) sync_voice(n);
    next = std::min(next, sync_by_[n]);
  }
  lazy_until_ = next;
}

void Gf1::sync_voices() {
  for (int n = 0; n < kVoices; ++n) sync_voice(n);
  lazy_until_ = kNeverFrame;
  for (int n = 0; n < active_; ++n) lazy_until_ = std::min(lazy_until_, sync_by_[n]);
}

// Only while the voice stands at the chip's clock.
void Gf1::refresh(int n) {
  uint32_t e = frames_to_event(voice_[n]), i = frames_to_irq(voice_[n]);
  event_at_[n] = e == kNever ? kNeverFrame : voice_at_[n] + e;
  sync_by_[n] = i == kNever ? kNeverFrame : voice_at_[n] + i;
}

void Gf1::render(uint32_t frames) {
  sync_voices();
  in_render_ = true;
  bool heard = channel().heard() || tap_.on;
  while (frames) {
    uint32_t n = std::min(frames, kRenderChunk);
    int32_t* out = nullptr;
    if (heard) {
      mix_buf_.assign(2 * size_t(n), 0);
      out = mix_buf_.data();
    }
    for (int v = 0; v < active_; ++v) render_voice(v, out, n, frames_);
    if (heard) {
      bool dac = reset_ & kDacOn;
      for (uint32_t i = 0; i < n; ++i) {
        int16_t l = dac ? int16_t(std::clamp(out[2 * i], -32768, 32767)) : 0;
        int16_t r = dac ? int16_t(std::clamp(out[2 * i + 1], -32768, 32767)) : 0;
        Ticks t = frame_time(frames_ + i + 1);
        tap_.push(t, l, r);
        dac_.push(t, l, r);
      }
    }
    frames_ += n;
    frames -= n;
  }
  clock_moved();
  in_render_ = false;
  for (int v = 0; v < kVoices; ++v) {
    voice_at_[v] = frames_;
    refresh(v);
  }
}

// Plays `frames` frames of one voice into `out` (nullptr when nobody listens:
// then only its address and ramp move), in spans between its moments of note:
// its address meeting the end (the start, going backward), or its ramp's next step.
void Gf1::render_voice(int n, int32_t* out, uint32_t frames, uint64_t first) {
  Voice& v = voice_[n];
  const uint8_t* mem = dram_.data();
  const uint32_t mask = uint32_t(dram_.size() - 1);
  const auto& gain = gains();
  uint32_t done = 0;
  while (done < frames) {
    bool moving = !(v.control & (kStopped | kStop));
    bool ramping = !(v.volume_control & (kStopped | kStop));
    if (!moving && !ramping && !out) return;  // nothing changes and nobody listens
    uint32_t span = frames - done;
    uint32_t interval = 1u << (3 * (v.ramp_rate >> 6));
    if (ramping) span = std::min(span, interval - std::min(v.ramp_count, interval - 1));
    uint32_t inc = uint32_t(v.frequency >> 1);
    bool back = v.control & kBackward;
    uint32_t cross = kNever;
    if (moving && inc) {
      bool roll = v.volume_control & kRollOver;
      if (!back) cross = v.position >= v.end ? (roll ? kNever : 1) : (v.end - v.position + inc - 1) / inc;
      else cross = v.position <= v.start ? (roll ? kNever : 1) : (v.position - v.start + inc - 1) / inc;
      span = std::min(span, cross);
    } else if (moving && (back ? v.position <= v.start : v.position >= v.end) && !(v.volume_control & kRollOver)) {
      cross = span = 1;  // standing on its end: it acts at once
    }
    if (out) {
      int32_t g = gain[v.volume >> 4];
      int32_t gl = (g * kPanLeft[v.pan]) >> 8, gr = (g * kPanRight[v.pan]) >> 8;
      bool b16 = v.control & kData16;
      int32_t* o = out + 2 * done;
      if (gl || gr) {
        if (!moving || !inc) {
          uint32_t a = v.position >> 9, f = v.position & 511;
          int32_t s0 = fetch(mem, mask, a, b16), s1 = fetch(mem, mask, a + 1, b16);
          int32_t s = s0 + (((s1 - s0) * int32_t(f)) >> 9);
          int32_t l = (s * gl) >> 16, r = (s * gr) >> 16;
          if (l || r)
            for (uint32_t i = 0; i < span; ++i) o[2 * i] += l, o[2 * i + 1] += r;
        } else {
          uint32_t p = v.position;
          int32_t step = back ? -int32_t(inc) : int32_t(inc);
          for (uint32_t i = 0; i < span; ++i, p += uint32_t(step)) {
            uint32_t a = p >> 9;
            int32_t s0 = fetch(mem, mask, a, b16), s1 = fetch(mem, mask, a + 1, b16);
            int32_t s = s0 + (((s1 - s0) * int32_t(p & 511)) >> 9);
            o[2 * i] += (s * gl) >> 16;
            o[2 * i + 1] += (s * gr) >> 16;
          }
        }
      }
    }
    done += span;
    event_frame_ = first + done;
    int64_t p = v.position;
    if (moving && inc) {
      p += (back ? -int64_t(inc) : int64_t(inc)) * span;
      v.position = uint32_t(std::clamp<int64_t>(p, 0, 0x1FFFFFFF));
    }
    if (span == cross) wave_end(n, v, p);
    if (ramping) {
      v.ramp_count += span;
      if (v.ramp_count >= interval) {
        v.ramp_count = 0;
        ramp_step(n, v);
      }
    }
  }
}

// The address has met its end: roll over, loop (turning round when
// bidirectional) or stop, and raise the wave IRQ when it is enabled.
void Gf1::wave_end(int n, Voice& v, int64_t p) {
  bool back = v.control & kBackward;
  if (v.volume_control & kRollOver) {
    // Only the IRQ: the voice plays on past its end.
  } else if (v.control & kLoop) {
    int64_t s = v.start, e = v.end;
    if (v.control & kBidirectional) {
      v.control ^= kBackward;
      p = back ? s + (s - p) : e - (p - e);
    } else {
      p = back ? e - (s - p) : s + (p - e);
    }
    v.position = uint32_t(std::clamp<int64_t>(p, 0, 0x1FFFFFFF));
  } else {
    v.position = back ? v.start : v.end;
    v.control |= kStopped;
    log_voice(n, false);
  }
  if (v.control & kIrqEnable) {
    v.control |= kIrqPending;
    queue_irq(n);
  }
}

// One step of the volume ramp; at its bound it turns, jumps back or stops,
// and raises the ramp IRQ when it is enabled.
void Gf1::ramp_step(int n, Voice& v) {
  int vol = v.volume >> 4, inc = v.ramp_rate & 0x3F;
  int low = v.ramp_start << 4, high = v.ramp_end << 4;
  bool down = v.volume_control & kBackward;
  int next = down ? vol - inc : vol + inc;
  bool reached = down ? next <= low : next >= high;
  if (!reached) {
    v.volume = uint16_t(next << 4);
    return;
  }
  next = down ? low : high;
  if (v.volume_control & kLoop) {
    if (v.volume_control & kBidirectional) v.volume_control ^= kBackward;
    else next = down ? high : low;
  } else {
    v.volume_control |= kStopped | kStop;
  }
  v.volume = uint16_t(next << 4);
  if (v.volume_control & kIrqEnable) {
    v.volume_control |= kIrqPending;
    queue_irq(n);
  }
}

uint32_t Gf1::frames_to_event(const Voice& v) const {
  uint32_t best = kNever;
  uint32_t inc = uint32_t(v.frequency >> 1);
  if (!(v.control & (kStopped | kStop)) && (v.control & kIrqEnable) && inc) {
    bool back = v.control & kBackward, roll = v.volume_control & kRollOver;
    if (!back) best = v.position >= v.end ? (roll ? kNever : 1) : (v.end - v.position + inc - 1) / inc;
    else best = v.position <= v.start ? (roll ? kNever : 1) : (v.position - v.start + inc - 1) / inc;
  }
  int step = v.ramp_rate & 0x3F;
  if (!(v.volume_control & (kStopped | kStop)) && (v.volume_control & kIrqEnable) && step) {
    int vol = v.volume >> 4;
    bool down = v.volume_control & kBackward;
    int target = down ? v.ramp_start << 4 : v.ramp_end << 4;
    int gap = down ? vol - target : target - vol;
    uint32_t steps = gap <= 0 ? 1 : uint32_t((gap + step - 1) / step);
    uint32_t interval = 1u << (3 * (v.ramp_rate >> 6));
    uint64_t frames = uint64_t(steps - 1) * interval + (interval - std::min(v.ramp_count, interval - 1));
    best = uint32_t(std::min<uint64_t>(best, frames));
  }
  return best;
}

// A voice's wave end and ramp bound, whichever can raise an interrupt first;
// an end it stands on with no step, or a ramp with no increment, at once.
uint32_t Gf1::frames_to_irq(const Voice& v) const {
  bool moving = !(v.control & (kStopped | kStop)), ramping = !(v.volume_control & (kStopped | kStop));
  if ((moving && (v.control & kIrqEnable) && !(v.frequency >> 1)) ||
      (ramping && (v.volume_control & kIrqEnable) && !(v.ramp_rate & 0x3F)))
    return 1;
  return frames_to_event(v);
}

void Gf1::schedule_next() {
  if (!running()) {
    event_.cancel();
    return;
  }
  uint64_t best = kNeverFrame, lazy = kNeverFrame;
  for (int n = 0; n < active_; ++n) {
    best = std::min(best, event_at_[n]);
    lazy = std::min(lazy, sync_by_[n]);
  }
  lazy_until_ = lazy;
  if (best == kNeverFrame) event_.cancel();
  else event_.schedule_at(std::max(now(), frame_time(best)));
}

void Gf1::queue_irq(int voice) {
  if (std::find(irq_queue_.begin(), irq_queue_.end(), uint8_t(voice)) == irq_queue_.end())
    irq_queue_.push_back(uint8_t(voice));
  raise();
}

void Gf1::raise() {
  if (!(reset_ & kIrqsOn)) return;
  if (int line = irq_line()) raise_irq(line);
}

void Gf1::log_voice(int n, bool start) {
  const Voice& v = voice_[n];
  Ticks t = in_render_ ? frame_time(event_frame_) : now();
  if (log_.size() < kLogLimit) log_.push_back(VoiceEvent{t, n, start, (v.position >> 9) & 0xFFFFF, v.frequency});
  if (tracing(kTraceDevices)) {
    if (start) trace_line("gf1 voice %d start %05X fc %04X vol %03X", n, (v.position >> 9) & 0xFFFFF, v.frequency,
                          v.volume >> 4);
    else trace_line("gf1 voice %d stop", n);
  }
}

uint8_t Gf1::status() const {
  uint8_t s = timer_flags_ & (kStatusTimer1 | kStatusTimer2);
  for (int n = 0; n < kVoices; ++n) {
    if (voice_[n].control & kIrqPending) s |= kStatusWave;
    if (voice_[n].volume_control & kIrqPending) s |= kStatusRamp;
  }
  if (dma_tc_) s |= kStatusDmaTc;
  return s;
}

// --- registers -------------------------------------------------------------------------------

bool Gf1::is_word_register(uint8_t reg) const {
  uint8_t r = reg & 0x7F;
  if (r < kActiveVoices) return r == kFrequency || (r >= kStartHigh && r <= kEndLow) || r == kVolume ||
                                r == kAddressHigh || r == kAddressLow;
  return r == kDmaAddress || r == kIoAddressLow;
}

void Gf1::write_voice(Voice& v, int n, uint8_t reg, uint16_t value) {
  switch (reg) {
    case kVoiceControl: {  // start or stop the address; the mode bits
      bool was = !(v.control & (kStopped | kStop));
      v.control = uint8_t((value & 0x7F) | (v.control & kIrqPending));
      if (value & kStop) v.control |= kStopped;
      bool is = !(v.control & (kStopped | kStop));
      if (was != is) log_voice(n, is);
      break;
    }
    case kFrequency: v.frequency = value; break;
    case kStartHigh: v.start = (v.start & 0xFFFF) | uint32_t(value & 0x1FFF) << 16; break;
    case kStartLow: v.start = (v.start & ~0xFFFFu) | (value & 0xFFE0); break;
    case kEndHigh: v.end = (v.end & 0xFFFF) | uint32_t(value & 0x1FFF) << 16; break;
    case kEndLow: v.end = (v.end & ~0xFFFFu) | (value & 0xFFE0); break;
    case kRampRate: v.ramp_rate = uint8_t(value); break;
    case kRampStart: v.ramp_start = uint8_t(value); break;
    case kRampEnd: v.ramp_end = uint8_t(value); break;
    case kVolume: v.volume = value & 0xFFF0; break;
    case kAddressHigh: v.position = (v.position & 0xFFFF) | uint32_t(value & 0x1FFF) << 16; break;
    case kAddressLow: v.position = (v.position & ~0xFFFFu) | value; break;
    case kPan: v.pan = uint8_t(value & 15); break;
    case kVolumeControl: {  // start or stop the ramp; its mode bits
      bool was = !(v.volume_control & (kStopped | kStop));
      v.volume_control = uint8_t((value & 0x7F) | (v.volume_control & kIrqPending));
      if (value & kStop) v.volume_control |= kStopped;
      if (!was && !(v.volume_control & (kStopped | kStop))) v.ramp_count = 0;
      break;
    }
    default: break;
  }
}

void Gf1::write_register(uint8_t reg, uint16_t value) {
  if (reg < kActiveVoices) {
    int n = voice_select_;
    sync_voice(n);
    write_voice(voice_[n], n, reg, value);
    uint64_t event = event_at_[n], sync = sync_by_[n];
    refresh(n);
    if (event_at_[n] != event || sync_by_[n] != sync) schedule_next();
    return;
  }
  // The clock's rate and the run bit change every voice at once.
  if (reg == kActiveVoices || reg == kReset) sync_voices();
  switch (reg) {
    case kActiveVoices:
      set_active((value & 0x1F) + 1);
      schedule_next();
      break;
    case kDmaControl:  // start a download, or stop one
      dma_control_ = uint8_t(value);
      if (value & kDmaGo) dma_start();
      else dma_busy_ = false;
      break;
    case kDmaAddress: dma_address_ = value; break;
    case kIoAddressLow: io_address_ = (io_address_ & 0xF0000) | value; break;
    case kIoAddressHigh: io_address_ = (io_address_ & 0xFFFF) | uint32_t(value & 0x0F) << 16; break;
    case kTimerEnable:  // a cleared enable acknowledges its timer
      timer_enable_ = uint8_t(value);
      for (int t = 0; t < 2; ++t)
        if (!(value & kTimerEnableBit[t])) timer_flags_ &= uint8_t(~kTimerStatus[t]);
      break;
    case kTimer1Count: timer_count_[0] = uint8_t(value); break;
    case kTimer2Count: timer_count_[1] = uint8_t(value); break;
    case kReset: {
      bool was = running();
      reset_ = uint8_t(value);
      if (!running()) {
        // In reset the synthesiser stands and every pending IRQ is dropped.
        irq_queue_.clear();
        for (Voice& v : voice_) v.control &= uint8_t(~kIrqPending), v.volume_control &= uint8_t(~kIrqPending);
        dma_tc_ = false;
        dma_busy_ = false;
        timer_flags_ = 0;
      } else if (!was) {
        t0_ = now();
        k0_ = frames_;
        clock_moved();
      }
      schedule_next();
      break;
    }
    default: break;  // sampling, joystick trim: nothing to model
  }
}

uint16_t Gf1::read_register(uint8_t reg) {
  if ((reg & 0x7F) < kActiveVoices) sync_voice(voice_select_);
  const Voice& v = voice_[voice_select_];
  switch (reg) {
    case kRead | kVoiceControl: return v.control;
    case kRead | kFrequency: return v.frequency;
    case kRead | kStartHigh: return uint16_t(v.start >> 16);
    case kRead | kStartLow: return uint16_t(v.start);
    case kRead | kEndHigh: return uint16_t(v.end >> 16);
    case kRead | kEndLow: return uint16_t(v.end);
    case kRead | kRampRate: return v.ramp_rate;
    case kRead | kRampStart: return v.ramp_start;
    case kRead | kRampEnd: return v.ramp_end;
    case kRead | kVolume: return v.volume;
    case kRead | kAddressHigh: return uint16_t(v.position >> 16);
    case kRead | kAddressLow: return uint16_t(v.position);
    case kRead | kPan: return v.pan;
    case kRead | kVolumeControl: return v.volume_control;
    case kRead | kActiveVoices: return uint8_t(0xC0 | (active_ - 1));
    case kRead | kIrqSource: {  // the next voice with an IRQ, taken off the queue
      if (irq_queue_.empty()) return kNoIrqSource;
      int n = irq_queue_.front();
      irq_queue_.pop_front();
      sync_voice(n);
      Voice& w = voice_[n];
      uint8_t r = uint8_t(0x20 | n);
      if (!(w.control & kIrqPending)) r |= 0x80;
      if (!(w.volume_control & kIrqPending)) r |= 0x40;
      w.control &= uint8_t(~kIrqPending);
      w.volume_control &= uint8_t(~kIrqPending);
      return r;
    }
    case kRead | kDmaControl: {  // the terminal count, cleared by the read
      uint8_t r = uint8_t((dma_control_ & ~kDmaTcRead) | (dma_tc_ ? kDmaTcRead : 0));
      dma_tc_ = false;
      return r;
    }
    case kRead | kDmaAddress: return dma_address_;
    case kRead | kIoAddressLow: return uint16_t(io_address_);
    case kRead | kIoAddressHigh: return uint16_t(io_address_ >> 16);
    case kRead | kTimerEnable: return timer_enable_;
    case kRead | kTimer1Count: return timer_count_[0];
    case kRead | kTimer2Count: return timer_count_[1];
    case kRead | kSamplingControl: return 0;  // no recording: never a sampling IRQ
    case kRead | kReset: return reset_;
    default: return 0;
  }
}

// --- ports -----------------------------------------------------------------------------------

uint8_t Gf1::read8(uint16_t port) {
  catch_up();
  switch (uint16_t(port - set_.base)) {
    case kIrqStatus: return status();
    case kTimerControl: {  // the AdLib-style timer status
      uint8_t s = 0;
      if (timer_flags_ & kStatusTimer1) s |= 0x40;
      if (timer_flags_ & kStatusTimer2) s |= 0x20;
      return s ? uint8_t(s | 0x80) : 0;
    }
    case kProbeReadBack: return probe_;
    case kVoiceSelect: return voice_select_;
    case kRegisterSelect: return reg_select_;
    case kDataLow: return is_word_register(reg_select_) ? uint8_t(read_register(reg_select_)) : 0;
    case kDataHigh: {
      uint16_t v = read_register(reg_select_);
      return is_word_register(reg_select_) ? uint8_t(v >> 8) : uint8_t(v);
    }
    case kDramData: return dram(io_address_);
    default: return 0xFF;
  }
}

void Gf1::write8(uint16_t port, uint8_t value) {
  catch_up();
  switch (uint16_t(port - set_.base)) {
    case kMixControl: mix_ = value; break;
    case kTimerControl: probe_ = timer_index_ = value; break;
    case kTimerData:
      if (timer_index_ == 4) timer_control(value);
      break;
    case kLatches:
      if (reg_control_ == 0) (mix_ & kIrqLatchSelect ? irq_latch_ : dma_latch_) = value;
      break;
    case kRegisterControl: reg_control_ = value; break;
    case kVoiceSelect: voice_select_ = value & 31; break;
    case kRegisterSelect: reg_select_ = value; break;
    case kDataLow: data_low_ = value; break;
    case kDataHigh:
      write_register(reg_select_, is_word_register(reg_select_) ? uint16_t(data_low_ | value << 8) : value);
      break;
    case kDramData: write_dram(io_address_, value); break;
    default: break;
  }
}

// --- DRAM DMA ------------------------------------------------------------------------------------

void Gf1::dma_start() {
  if (dma_busy_) return;
  dma_busy_ = true;
  uint32_t a = uint32_t(dma_address_) << 4;
  // A 16-bit channel's address is in the 16-bit voices' form.
  dma_dram_ = dma_control_ & kDmaWordChannel ? sample16_byte(a & 0xFFFFF) : a;
  dma_odd_ = false;
  dma_event_.schedule_in(1);
}

void Gf1::dma_step() {
  if (!dma_busy_) return;
  int ch = dma_channel();
  if (faults_.dma_never_ends || ch < 0 || !dma().enabled(ch)) {
    dma_event_.schedule_in(kDmaWaitRetry);
    return;
  }
  catch_up();  // what is played from DRAM until now is played from the old bytes
  bool word = Dma8237::is_word_channel(ch);
  int remaining = int(dma().channel(ch).count) + 1;
  int n = std::min(kDmaChunk, remaining);
  uint16_t units[kDmaChunk];
  int got = dma().take(ch, units, n);
  bool invert = dma_control_ & kDmaInvert, data16 = dma_control_ & kDmaData16;
  auto put = [&](uint8_t b) {
    // The sign bit of every 8-bit sample, or of each 16-bit sample's high byte.
    if (invert && (!data16 || dma_odd_)) b ^= 0x80;
    write_dram(dma_dram_, b);
    dma_dram_ = (dma_dram_ + 1) & 0xFFFFF;
    dma_odd_ = !dma_odd_;
  };
  for (int i = 0; i < got; ++i) {
    put(uint8_t(units[i]));
    if (word) put(uint8_t(units[i] >> 8));
  }
  if (got == remaining) {
    // Terminal count: the download is done.
    dma_busy_ = false;
    dma_control_ &= uint8_t(~kDmaGo);
    dma_tc_ = true;
    if (dma_control_ & kDmaIrq) raise();
    return;
  }
  int divisor = 1 + ((dma_control_ >> 3) & 3);
  int64_t bytes = int64_t(std::max(got, 1)) * (word ? 2 : 1);
  dma_event_.schedule_in(std::max<Ticks>(1, bytes * kPitHz * divisor / kDmaBytesPerSecond));
}

// --- timers ------------------------------------------------------------------------------------------

void Gf1::timer_control(uint8_t value) {
  if (value & 0x80) {  // reset the timers' flags
    timer_flags_ = 0;
    return;
  }
  for (int t = 0; t < 2; ++t) {
    bool start = value & (1 << t);
    if (start && !timer_run_[t]) {
      timer_run_[t] = true;
      timer_next_[t] = now_subticks();
      schedule_timer(t);
    } else if (!start) {
      timer_run_[t] = false;
      timer_event_[t].cancel();
    }
  }
}

void Gf1::schedule_timer(int t) {
  timer_next_[t] += kTimerUnit[t] * (256 - timer_count_[t]);
  timer_event_[t].schedule_at((timer_next_[t] + kSubTicks - 1) / kSubTicks);
}

void Gf1::timer_fire(int t) {
  if (!timer_run_[t]) return;
  if ((timer_enable_ & kTimerEnableBit[t]) && running()) {
    timer_flags_ |= kTimerStatus[t];
    raise();
  }
  schedule_timer(t);
}

}  // namespace pc
