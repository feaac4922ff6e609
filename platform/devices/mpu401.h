// The Roland MPU-401 in the form every clone offers: data port at the base,
// status and command port at base + 1. Status bit 6 set: cannot take a byte
// yet; bit 7 set: no byte to read. In intelligent mode every command, reset
// (FFh) and UART mode (3Fh) among them, is acknowledged with FEh. In UART mode
// the reset is the only command, and it is not acknowledged; every data byte
// is MIDI: it goes to the byte log and, parsed into messages, to the MIDI
// synthesiser.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/machine/clock.h"
#include "platform/machine/ports.h"

namespace pc {

// Where complete MIDI messages go (the General MIDI synthesiser).
class MidiOut {
 public:
  virtual ~MidiOut() = default;
  // A channel or system-common message: status and its data bytes.
  virtual void message(uint8_t status, uint8_t data1, uint8_t data2) = 0;
  // A system-exclusive message, F0h to F7h inclusive.
  virtual void sysex(const uint8_t* bytes, size_t n) = 0;
};

// Splits a MIDI byte stream into messages: running status, system-exclusive,
// real-time bytes dropped wherever they fall, stray data bytes ignored.
class MidiParser {
 public:
  void feed(uint8_t b, MidiOut* out);

 private:
  uint8_t status_ = 0;
  uint8_t data_[2] = {};
  int have_ = 0;
  bool in_sysex_ = false;
  std::vector<uint8_t> sysex_;
};

// Faults tests can put on the interface.
struct MpuFaults {
  int stray_bytes_before_ack = 0;  // bytes other than FEh queued before each acknowledge
  int stall_after_bytes = -1;      // after this many data bytes the interface stays busy; -1 never
  int busy_reads_after_write = 0;  // status reads that show busy after each byte written
};

class Mpu401 : public PortDevice {
 public:
  struct LogEntry {
    Ticks time;
    uint8_t value;
  };

  explicit Mpu401(uint16_t base);
  ~Mpu401() override;
  void claim();
  uint16_t base() const { return base_; }
  void set_output(std::unique_ptr<MidiOut> out) { out_ = std::move(out); }
  MidiOut* output() const { return out_.get(); }
  MpuFaults& faults() { return faults_; }
  bool uart_mode() const { return uart_; }
  // An interface with UART mode only: every data byte is MIDI, whatever the mode.
  void set_uart_only(bool on) { uart_only_ = on; }
  // Every byte written to the data port in UART mode.
  const std::vector<LogEntry>& byte_log() const { return log_; }
  void log_clear() { log_.clear(); }

  uint8_t read8(uint16_t port) override;
  void write8(uint16_t port, uint8_t value) override;
  const char* device_name() const override { return "mpu-401"; }

 private:
  void acknowledge();
  bool busy();

  uint16_t base_;
  bool uart_ = false;
  bool uart_only_ = false;
  std::deque<uint8_t> in_;
  uint8_t last_ = 0xFE;
  int busy_reads_ = 0;
  int64_t data_bytes_ = 0;
  MpuFaults faults_;
  MidiParser parser_;
  std::unique_ptr<MidiOut> out_;
  std::vector<LogEntry> log_;
};

}  // namespace pc
