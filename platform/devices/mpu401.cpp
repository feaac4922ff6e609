#include "platform/devices/mpu401.h"

#include "platform/machine/trace.h"

namespace pc {

namespace {
constexpr size_t kLogLimit = size_t(1) << 22;
constexpr size_t kSysexLimit = 65536;

// Data bytes that follow a status byte.
int data_bytes_for(uint8_t status) {
  switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
      return 1;
    case 0xF0:
      switch (status) {
        case 0xF1:
        case 0xF3:
          return 1;
        case 0xF2:
          return 2;
        default:
          return 0;
      }
    default:
      return 2;
  }
}
}  // namespace

void MidiParser::feed(uint8_t b, MidiOut* out) {
  if (b >= 0xF8) return;  // real-time bytes may fall anywhere and carry nothing for a synthesiser
  if (b == 0xF0) {
    in_sysex_ = true;
    sysex_.assign(1, b);
    status_ = 0;
    return;
  }
  if (in_sysex_) {
    if (b < 0x80) {
      if (sysex_.size() < kSysexLimit) sysex_.push_back(b);
      return;
    }
    in_sysex_ = false;
    if (b == 0xF7) {
      sysex_.push_back(b);
      if (out) out->sysex(sysex_.data(), sysex_.size());
      return;
    }
    // Any other status ends the system-exclusive message unfinished; it is dropped.
  }
  if (b & 0x80) {
    if (b == 0xF7) return;
    status_ = b;
    have_ = 0;
    if (data_bytes_for(b) == 0) {
      if (out) out->message(b, 0, 0);
      if (b >= 0xF0) status_ = 0;
    }
    return;
  }
  if (!status_) return;  // a data byte with no status to run on
  data_[have_++] = b;
  if (have_ < data_bytes_for(status_)) return;
  have_ = 0;
  if (out) out->message(status_, data_[0], data_bytes_for(status_) > 1 ? data_[1] : 0);
  if (status_ >= 0xF0) status_ = 0;  // system-common messages do not run on
}

Mpu401::Mpu401(uint16_t base) : base_(base) {}

Mpu401::~Mpu401() { release_ports(base_, 2, this); }

void Mpu401::claim() { claim_ports(base_, 2, this); }

bool Mpu401::busy() {
  if (faults_.stall_after_bytes >= 0 && data_bytes_ >= faults_.stall_after_bytes) return true;
  if (busy_reads_ > 0) {
    --busy_reads_;
    return true;
  }
  return false;
}

void Mpu401::acknowledge() {
  for (int i = 0; i < faults_.stray_bytes_before_ack; ++i) in_.push_back(0xF8);
  in_.push_back(0xFE);
}

uint8_t Mpu401::read8(uint16_t port) {
  if (port == base_) {
    if (!in_.empty()) {
      last_ = in_.front();
      in_.pop_front();
    }
    return last_;
  }
  uint8_t s = 0x3F;
  if (busy()) s |= 0x40;
  if (in_.empty()) s |= 0x80;
  return s;
}

void Mpu401::write8(uint16_t port, uint8_t value) {
  if (port == base_) {
    ++data_bytes_;
    busy_reads_ = faults_.busy_reads_after_write;
    if (!uart_ && !uart_only_) return;  // intelligent-mode data: nothing here uses it
    if (log_.size() < kLogLimit) log_.push_back(LogEntry{now(), value});
    parser_.feed(value, out_.get());
    return;
  }
  if (tracing(kTraceDevices)) trace_line("mpu: command %02X", value);
  switch (value) {
    case 0xFF: {  // reset: back to intelligent mode
      // In UART mode the reset is the one command understood, and the
      // interface leaves the mode without an acknowledge.
      bool was_uart = uart_;
      uart_ = false;
      in_.clear();
      parser_ = MidiParser{};
      if (!was_uart) acknowledge();
      break;
    }
    case 0x3F:
      if (!uart_) acknowledge();
      uart_ = true;
      break;
    default:
      if (!uart_) acknowledge();  // intelligent-mode commands are acknowledged and ignored
      break;
  }
}

}  // namespace pc
