/*
 * Emulates the codec's four ports. read8 and write8 decode the offset from the claimed base, and
 * the index register picks one of 32 registers, whose writes pass through write_register; that
 * method holds the format and most interface bits still unless mode change is set. Turning
 * playback on starts the PcmStream from the format register and the sample counter. At each block
 * end the stream calls block_end, which reloads the count and raises the interrupt. Leaving mode
 * change with calibrate set opens a timed window that test register bit 5 reports.
 */
#include "platform/devices/ad1848.h"

#include <algorithm>

#include "platform/devices/pic.h"

namespace pc {

namespace {
constexpr int kIndexPort = 0, kDataPort = 1, kStatusPort = 2;
constexpr uint8_t kIndexMask = 0x1F, kModeChange = 0x40, kInitialising = 0x80;
constexpr int kDacLeft = 6, kDacRight = 7, kFormat = 8, kInterface = 9, kPinControl = 10, kTest = 11,
              kMode = 12, kCountHigh = 14, kCountLow = 15;
constexpr uint8_t kFormatStereo = 0x10, kFormat16Bit = 0x40;
constexpr uint8_t kPlaybackOn = 0x01, kCalibrate = 0x08, kInterruptEnable = 0x02, kCalibrating = 0x20,
                  kMode2 = 0x40, kMute = 0x80;
constexpr uint8_t kStatusInterrupt = 0x01;
constexpr uint8_t kEnableBits = 0x03;  // interface: playback and capture enable
// Crystal by format bit 0, divider by bits 1-3.
constexpr int64_t kCrystals[2] = {24576000, 16934400};
constexpr int64_t kDividers[8] = {3072, 1536, 896, 768, 448, 384, 512, 2560};
// Calibration runs this many sample periods after a mode change.
constexpr int64_t kCalibrationPeriods = 136;
constexpr size_t kLogLimit = size_t(1) << 20;
}  // namespace

Ad1848::Ad1848(const char* name, int irq, int dma) : name_(name), irq_(irq), dma_(dma), stream_(name) {
  stream_.on_block_end([this] { block_end(); });
  // Power-on state is inside a mode change, so the format can be set before the first playback;
  // every output starts muted with zero gain.
  index_ = kModeChange;
  regs_[kFormat] = 0x00;
  regs_[kInterface] = kCalibrate;
  regs_[kMode] = 0x0A;
  for (int r = 0; r < 6; ++r) regs_[r] = kMute;
  regs_[kDacLeft] = regs_[kDacRight] = kMute;
  update_gain();
}

Ad1848::~Ad1848() { release(); }

void Ad1848::claim(uint16_t index_port) {
  // Releasing first lets a second claim move the codec rather than answer at two bases.
  release();
  port_ = index_port;
  claim_ports(port_, 4, this);
}

void Ad1848::release() {
  if (port_) release_ports(port_, 4, this);
  port_ = 0;
}

void Ad1848::log(Kind kind, uint8_t index, uint8_t value) {
  if (log_.size() < kLogLimit) log_.push_back(Access{now(), kind, index, value});
}

uint8_t Ad1848::read8(uint16_t port) {
  // Catching the stream up first makes the interrupt flag and registers reflect any block that
  // ended before this access.
  stream_.catch_up();
  switch (port - port_) {
    case kIndexPort:
      if (busy_reads_ > 0) {
        --busy_reads_;
        return kInitialising;
      }
      return index_;
    case kDataPort: {
      int r = index_ & kIndexMask;
      // Without mode 2, indices 16-31 fold onto 0-15; for example, index 18 reads register 2.
      if (r >= 16 && !(regs_[kMode] & kMode2)) r &= 15;
      uint8_t v = regs_[r];
      // The calibration bit is not stored: it is worked out from the clock on every read.
      if (r == kTest) v = now() < calibrating_until_ ? uint8_t(v | kCalibrating) : uint8_t(v & ~kCalibrating);
      log(Kind::Read, index_, v);
      return v;
    }
    case kStatusPort:
      return uint8_t((interrupt_ ? kStatusInterrupt : 0) | 0xCC);
    default:
      return 0;
  }
}

void Ad1848::write8(uint16_t port, uint8_t value) {
  stream_.catch_up();
  switch (port - port_) {
    case kIndexPort: {
      bool leaving = (index_ & kModeChange) && !(value & kModeChange);
      index_ = uint8_t(value & ~kInitialising);
      log(Kind::Index, index_, 0);
      if (leaving && (regs_[kInterface] & kCalibrate)) {
        int64_t num, den;
        frame_clock(&num, &den);
        // For format 0 (divider 3072, crystal 24.576 MHz), a frame lasts kPitHz/8000 ticks, so
        // calibration lasts 136 × kPitHz / 8000 ticks. The +1 keeps the bit set for at least one
        // tick when the division rounds down.
        calibrating_until_ = now() + Ticks(kCalibrationPeriods * num / den) + 1;
      }
      break;
    }
    case kDataPort: {
      int r = index_ & kIndexMask;
      if (r >= 16 && !(regs_[kMode] & kMode2)) r &= 15;
      log(Kind::Write, index_, value);
      write_register(r, value);
      break;
    }
    case kStatusPort:
      log(Kind::Status, index_, value);
      // Any status write clears the flag, and block_end raises the IRQ only when the flag goes
      // from clear to set, so until this write no further interrupt is raised.
      interrupt_ = false;
      break;
    default:
      break;
  }
}

void Ad1848::write_register(int r, uint8_t v) {
  switch (r) {
    case kFormat:
      // The format holds still outside a mode change.
      if (!(index_ & kModeChange)) return;
      regs_[r] = v;
      return;
    case kInterface: {
      bool was = regs_[r] & kPlaybackOn;
      // Outside a mode change only the enables (bits 0-1) take a write.
      if (!(index_ & kModeChange)) v = uint8_t((regs_[r] & ~kEnableBits) | (v & kEnableBits));
      regs_[r] = v;
      // The stream starts or stops only when bit 0 actually changes.
      if (bool(v & kPlaybackOn) != was) playback(v & kPlaybackOn);
      return;
    }
    case kTest:
      regs_[r] = uint8_t(v & ~kCalibrating);
      return;
    case kCountHigh:
    case kCountLow:
      regs_[r] = v;
      return;
    default:
      regs_[r] = v;
      if (r == kDacLeft || r == kDacRight) update_gain();
      return;
  }
}

void Ad1848::frame_clock(int64_t* num, int64_t* den) const {
  uint8_t f = regs_[kFormat];
  *num = kDividers[(f >> 1) & 7] * kPitHz;
  *den = kCrystals[f & 1];
}

void Ad1848::playback(bool on) {
  if (!on) {
    stream_.stop();
    return;
  }
  uint8_t f = regs_[kFormat];
  PcmStream::Format fmt;
  fmt.stereo = f & kFormatStereo;
  fmt.bits16 = f & kFormat16Bit;
  fmt.is_signed = fmt.bits16;
  int64_t num, den;
  frame_clock(&num, &den);
  // The counter counts samples; the stream counts DMA units.
  uint64_t samples = uint64_t(regs_[kCountLow] | regs_[kCountHigh] << 8) + 1;
  uint64_t bytes = samples * uint64_t(fmt.frame_bytes());
  // Channels 4 and up move words, so the byte count becomes a word count, rounded up.
  uint64_t units = dma_ >= 4 ? (bytes + 1) / 2 : bytes;
  stream_.start(dma_, fmt, num, den, units, true);
}

void Ad1848::block_end() {
  // The counter reloads from its registers at every interrupt.
  uint8_t f = regs_[kFormat];
  uint64_t bytes = (uint64_t(regs_[kCountLow] | regs_[kCountHigh] << 8) + 1) *
                   uint64_t(((f & kFormat16Bit) ? 2 : 1) * ((f & kFormatStereo) ? 2 : 1));
  stream_.set_reload(dma_ >= 4 ? (bytes + 1) / 2 : bytes);
  bool was = interrupt_;
  interrupt_ = true;
  if (was || !(regs_[kPinControl] & kInterruptEnable) || irq_ <= 0) return;
  if (irq_times_.size() < kLogLimit) irq_times_.push_back(now());
  raise_irq(irq_ == 2 ? 9 : irq_);
}

void Ad1848::update_gain() {
  auto gain = [](uint8_t v) {
    if (v & kMute) return 0;
    int g = 256;
    // Each step is ×216/256; four steps take 256 through 216, 182 and 153 to 129.
    for (int i = 0; i < (v & 0x3F); ++i) g = g * 216 / 256;  // 1.5 dB a step
    return g;
  };
  stream_.set_gain(gain(regs_[kDacLeft]), gain(regs_[kDacRight]));
}

}  // namespace pc
