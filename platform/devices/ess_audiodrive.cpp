/*
 * Models an ESS AudioDrive that identifies as an ES688 and hands every port and command it does
 * not handle itself to an embedded Sound Blaster Pro model with the same base, IRQ and DMA.
 * Extended mode needs a reset pulse written as 3, then command C6h. In extended mode, commands
 * A0h-BFh take the next byte as that register's value. C0h queues the value of the register named
 * by the next byte, which the read-data port returns ahead of the compatible model's bytes.
 * Writing control register B8h starts or stops a DMA stream, whose block end raises the IRQ.
 */
#include "platform/devices/ess_audiodrive.h"

#include "platform/devices/pic.h"
#include "platform/machine/trace.h"

namespace pc {

namespace {
constexpr uint16_t kResetPort = 0x6, kReadDataPort = 0xA, kWritePort = 0xC, kReadStatusPort = 0xE;
constexpr uint8_t kExtendedReset = 3;
// Commands of the extended mode.
constexpr uint8_t kFirstRegister = 0xA0, kLastRegister = 0xBF, kReadRegister = 0xC0;
constexpr uint8_t kExtendedOn = 0xC6, kExtendedOff = 0xC7, kIdentify = 0xE7;
constexpr uint8_t kSpeakerOn = 0xD1, kSpeakerOff = 0xD3;
// Registers.
constexpr uint8_t kClockDivider = 0xA1, kCountLow = 0xA4, kCountHigh = 0xA5, kChannels = 0xA8;
constexpr uint8_t kIrqConfig = 0xB1, kDmaConfig = 0xB2, kFormat = 0xB7, kControl = 0xB8;
constexpr uint8_t kControlGo = 0x01, kControlAuto = 0x04, kControlInput = 0x08;
constexpr uint8_t kIrqEnabled = 0x40;
constexpr uint8_t kFormat16Bit = 0x04, kFormatSigned = 0x20;
constexpr uint8_t kStatusTransfer = 0x10;
// Bits 2-3 of register B1h index this table, and bits 2-3 of B2h index the next one. code_of gives
// 0 for a value that is not listed; IRQ 5, for example, is code 1, stored as 4.
constexpr int kIrqLines[4] = {9, 5, 7, 10};
constexpr int kDmaChannels[4] = {-1, 0, 1, 3};
constexpr size_t kLogLimit = size_t(1) << 20;

uint8_t code_of(const int* table, int value) {
  for (int i = 0; i < 4; ++i)
    if (table[i] == value) return uint8_t(i);
  return 0;
}
}  // namespace

EssAudioDrive::EssAudioDrive(const EssSettings& s)
    : set_(s), compat_(std::make_unique<SoundBlaster>(SbSettings{SbModel::SbPro, s.base, s.irq, s.dma, 0})),
      stream_("ess audiodrive") {
  stream_.on_block_end([this] { block_end(); });
  // The card's set-up program leaves its line and channel in the chip.
  regs_[kIrqConfig] = uint8_t(code_of(kIrqLines, s.irq == 2 ? 9 : s.irq) << 2);
  regs_[kDmaConfig] = uint8_t(code_of(kDmaChannels, s.dma) << 2);
  apply_speaker();
}

EssAudioDrive::~EssAudioDrive() { release_ports(set_.base, 16, this); }

void EssAudioDrive::claim() {
  claim_ports(uint16_t(set_.base + 4), 3, this);
  claim_ports(uint16_t(set_.base + kReadDataPort), 1, this);
  claim_ports(uint16_t(set_.base + kWritePort), 1, this);
  claim_ports(uint16_t(set_.base + kReadStatusPort), 1, this);
}

uint8_t EssAudioDrive::read8(uint16_t port) {
  // The stream is brought up to the present before any port answers, so its running state and
  // queued interrupts are current.
  stream_.catch_up();
  switch (port - set_.base) {
    case kReadDataPort:
      if (!out_.empty()) {
        uint8_t v = out_.front();
        out_.pop_front();
        return v;
      }
      return compat_->read8(port);
    case kReadStatusPort: {
      // Reading status acknowledges the interrupt: block_end raises no new one until this read
      // clears the flag.
      irq_pending_ = false;
      uint8_t v = compat_->read8(port);
      return out_.empty() ? v : uint8_t(v | 0x80);
    }
    case kWritePort:
      if (extended_) return stream_.running() ? kStatusTransfer : 0x00;
      return compat_->read8(port);
    default:
      return compat_->read8(port);
  }
}

void EssAudioDrive::write8(uint16_t port, uint8_t value) {
  stream_.catch_up();
  int offset = port - set_.base;
  if (offset == kResetPort) {
    bool high = value & 1;
    if (high && !reset_high_) {
      // Only the rising edge of bit 0 resets. armed_ is set only when that write is exactly 3, so
      // writing 1 then 0 resets without letting C6h enter extended mode.
      armed_ = value == kExtendedReset;
      extended_ = false;
      pending_ = 0;
      out_.clear();
      stream_.stop();
      regs_[kControl] = 0;
    }
    reset_high_ = high;
    compat_->write8(port, value);
    return;
  }
  if (offset != kWritePort) {
    compat_->write8(port, value);
    return;
  }
  // pending_ 1 means this byte is the value for the register named before it; 2 means this byte
  // names the register to read, whose value is queued for the read-data port.
  if (pending_ == 1) {
    pending_ = 0;
    write_register(pending_reg_, value);
    return;
  }
  if (pending_ == 2) {
    pending_ = 0;
    out_.push_back(regs_[value]);
    return;
  }
  if (extended_ && value >= kFirstRegister && value <= kLastRegister) {
    pending_ = 1;
    pending_reg_ = value;
    return;
  }
  switch (value) {
    case kReadRegister:
      if (extended_) {
        pending_ = 2;
        return;
      }
      break;
    case kExtendedOn:
      if (armed_) extended_ = true;
      return;
    case kExtendedOff:
      extended_ = false;
      return;
    case kIdentify:  // ES688
      out_.push_back(0x68);
      out_.push_back(0x80);
      return;
    case kSpeakerOn:
    case kSpeakerOff:
      speaker_ = value == kSpeakerOn;
      apply_speaker();
      // Speaker commands also reach the compatible model, as do C0h outside extended mode and
      // every other command.
      break;
    default:
      break;
  }
  compat_->write8(port, value);
}

void EssAudioDrive::write_register(uint8_t r, uint8_t v) {
  if (log_.size() < kLogLimit) log_.push_back(RegisterWrite{r, v});
  regs_[r] = v;
  switch (r) {
    case kCountLow:
    case kCountHigh:
      stream_.set_reload(transfer_units());
      break;
    case kControl:
      control();
      break;
    default:
      break;
  }
}

void EssAudioDrive::control() {
  uint8_t c = regs_[kControl];
  if (!(c & kControlGo) || (c & kControlInput)) {
    stream_.stop();
    return;
  }
  // A write with the go bit starts the counter again from its reload value.
  uint8_t d = regs_[kClockDivider];
  // Bit 7 picks both the clock and the divisor: D0h gives 795500 / 48, about 16573 Hz, and 40h
  // gives 397700 / 64, about 6214 Hz.
  int64_t clock = d & 0x80 ? 795500 : 397700;
  int64_t divisor = d & 0x80 ? 256 - d : 128 - (d & 0x7F);
  PcmStream::Format f;
  // The stream is stereo only when the low two bits of A8h are 01.
  f.stereo = (regs_[kChannels] & 3) == 1;
  f.bits16 = regs_[kFormat] & kFormat16Bit;
  f.is_signed = regs_[kFormat] & kFormatSigned;
  uint64_t units = transfer_units();
  if (tracing(kTraceDevices)) trace_line("ess: start %lld Hz, %llu units", (long long)(clock / divisor), (unsigned long long)units);
  stream_.start(set_.dma, f, divisor * kPitHz, clock, units, c & kControlAuto);
}

uint64_t EssAudioDrive::transfer_units() const {
  // The counter counts up from the reload value and ends the block where it
  // wraps: A4h/A5h hold the two's complement of the byte count, 0 for 64 KB.
  return 0x10000 - uint16_t(regs_[kCountLow] | regs_[kCountHigh] << 8);
}

void EssAudioDrive::block_end() {
  // An interrupt is raised only when bit 6 of B1h enables it and the last one has been
  // acknowledged at the status port; irq_times_ records each one, up to kLogLimit.
  if (!(regs_[kIrqConfig] & kIrqEnabled) || irq_pending_) return;
  irq_pending_ = true;
  if (irq_times_.size() < kLogLimit) irq_times_.push_back(now());
  raise_irq(set_.irq == 2 ? 9 : set_.irq);
}

void EssAudioDrive::apply_speaker() { stream_.set_gain(speaker_ ? 256 : 0, speaker_ ? 256 : 0); }

}  // namespace pc
