/*
 * Models the card's PCM registers on top of a PcmStream. Every port access first calls catch_up,
 * so the stream's sound and block ends are brought up to now before a register changes. Writes are
 * logged until kLogLimit entries. Turning PCM on or off through the cross-channel register starts
 * or stops the stream, and each block end the stream reports sets the status bit and may raise the
 * IRQ.
 */
#include "platform/devices/pro_audio_spectrum.h"

#include "platform/devices/pic.h"
#include "platform/machine/trace.h"

namespace pc {

namespace {
constexpr uint16_t kInterruptStatus = 0xB89, kInterruptControl = 0xB8A, kAudioControl = 0xB8B;
constexpr uint16_t kCrossChannel = 0xF8A;
constexpr uint16_t kTimerRate = 0x1388, kTimerCount = 0x1389, kTimerControl = 0x138B;
constexpr uint16_t kSystemConfig2 = 0x8389;
constexpr uint8_t kSampleBufferIrq = 0x08;
constexpr uint8_t kCrossOutput = 0x10, kCrossMono = 0x20, kCrossPcmOn = 0x40;
constexpr uint8_t kConfig16Bit = 0x04;
constexpr int64_t kTimerClock = 1193180;
constexpr size_t kLogLimit = size_t(1) << 20;
}  // namespace

ProAudioSpectrum::ProAudioSpectrum(const PasSettings& s) : set_(s), stream_("pro audio spectrum") {
  stream_.on_block_end([this] { block_end(); });
}

// Each port is released one at a time, including the three claimed together at kInterruptStatus.
ProAudioSpectrum::~ProAudioSpectrum() {
  for (uint16_t p : {kInterruptStatus, kInterruptControl, kAudioControl, kCrossChannel, kTimerRate, kTimerCount,
                     kTimerControl, kSystemConfig2})
    release_ports(p, 1, this);
}

void ProAudioSpectrum::claim() {
  claim_ports(kInterruptStatus, 3, this);
  claim_ports(kCrossChannel, 1, this);
  claim_ports(kTimerRate, 2, this);
  claim_ports(kTimerControl, 1, this);
  claim_ports(kSystemConfig2, 1, this);
}

uint8_t ProAudioSpectrum::read8(uint16_t port) {
  stream_.catch_up();
  switch (port) {
    case kInterruptStatus: return status_;
    case kSystemConfig2: return config2_;
    default: return 0xFF;  // write-only
  }
}

void ProAudioSpectrum::write8(uint16_t port, uint8_t value) {
  stream_.catch_up();
  if (log_.size() < kLogLimit) log_.push_back(PortWrite{port, value});
  switch (port) {
    // Writing 1 to a bit clears it; a 0 bit leaves that status bit as it is.
    case kInterruptStatus:  // a 1 clears the bit
      status_ = uint8_t(status_ & ~value);
      break;
    case kInterruptControl:
      irq_control_ = value;
      break;
    case kAudioControl:
      audio_control_ = value;
      break;
    case kCrossChannel: {
      uint8_t old = cross_;
      cross_ = value;
      start_or_stop(old);
      break;
    }
    case kTimerControl: {  // counter in bits 6-7; its low and high byte follow
      int counter = value >> 6;
      // A counter field of 3 is not stored.
      if (counter < 3) {
        timer_mode_[counter] = value;
        timer_high_[counter] = false;
      }
      break;
    }
    case kTimerRate:
    // Bytes alternate low then high, and a control write restarts at the low byte: writing 34h
    // then 12h to kTimerRate makes counter 0 1234h.
    case kTimerCount: {
      int counter = port - kTimerRate;
      if (timer_high_[counter]) timer_[counter] = uint16_t((timer_[counter] & 0x00FF) | value << 8);
      else timer_[counter] = uint16_t((timer_[counter] & 0xFF00) | value);
      timer_high_[counter] = !timer_high_[counter];
      break;
    }
    case kSystemConfig2:
      config2_ = value;
      break;
    default:
      break;
  }
}

void ProAudioSpectrum::start_or_stop(uint8_t old_cross) {
  bool on = (cross_ & kCrossPcmOn) && (cross_ & kCrossOutput);
  bool was = (old_cross & kCrossPcmOn) && (old_cross & kCrossOutput);
  // A format or timer change made while PCM is already on does not restart the stream.
  if (on == was) return;
  if (!on) {
    stream_.stop();
    return;
  }
  PcmStream::Format f;
  f.stereo = !(cross_ & kCrossMono);
  f.bits16 = config2_ & kConfig16Bit;
  // Samples are signed only when 16-bit; 8-bit samples are unsigned.
  f.is_signed = f.bits16;
  // Counter 0 counts each channel's sample; counter 1 the DMA units.
  int64_t divisor = timer_[0] ? timer_[0] : 65536;
  uint64_t units = timer_[1] ? timer_[1] : 65536;
  if (tracing(kTraceDevices)) trace_line("pas: start divisor %lld, %llu units", (long long)divisor, (unsigned long long)units);
  // The frame period goes in as a fraction over the card's clock: for example, divisor 54 in
  // stereo gives 108 × kPitHz / 1,193,180 ticks.
  stream_.start(set_.dma, f, divisor * (f.stereo ? 2 : 1) * kPitHz, kTimerClock, units, true);
}

void ProAudioSpectrum::block_end() {
  bool was = status_ & kSampleBufferIrq;
  status_ |= kSampleBufferIrq;
  // Until the program clears the status bit, later block ends raise no further interrupt.
  if (was || !(irq_control_ & kSampleBufferIrq)) return;
  if (irq_times_.size() < kLogLimit) irq_times_.push_back(now());
  // IRQ 2 is raised as 9, its line on the AT's second PIC.
  raise_irq(set_.irq == 2 ? 9 : set_.irq);
}

}  // namespace pc
