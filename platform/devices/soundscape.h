// The Ensoniq Soundscape: at its base the MPU-401 (+0, +1, the Mpu401 model),
// the host port of its on-board processor (+2 status: bit 0 a byte to read,
// bit 1 ready for a byte; +3 data) and its gate array (+4 index, +5 data;
// register F5h reads the chip's id: 5 in the low nibble, the type above). Its
// AD1848 codec answers at the codec base + 4, without the WSS configuration
// register (the gate array routes the lines: register 6 bits 4-5 the DMA
// channel, bits 1-2 the wave line's code).
//
// The processor answers 89h 04h (its version) and 88h 04h level (the synth
// level) with one byte each.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/devices/ad1848.h"
#include "platform/machine/config.h"
#include "platform/machine/ports.h"

namespace pc {

class Soundscape : public PortDevice {
 public:
  struct GateWrite {
    uint8_t reg, value;
  };
  explicit Soundscape(const CodecCardSettings& s);
  ~Soundscape() override;
  void claim();
  const CodecCardSettings& settings() const { return set_; }
  Ad1848& codec() { return codec_; }
  uint8_t gate_register(uint8_t r) const { return gate_[r]; }
  const std::vector<GateWrite>& gate_log() const { return gate_log_; }
  // Bytes the processor received through the host port, in order.
  const std::vector<uint8_t>& host_log() const { return host_log_; }
  int synth_level() const { return synth_level_; }
  // A processor that never answers.
  void set_silent(bool on) { silent_ = on; }

  uint8_t read8(uint16_t port) override;
  void write8(uint16_t port, uint8_t value) override;
  const char* device_name() const override { return "soundscape"; }

 private:
  void host_byte(uint8_t b);

  CodecCardSettings set_;
  uint8_t gate_index_ = 0;
  uint8_t gate_[256] = {};
  std::vector<GateWrite> gate_log_;
  std::vector<uint8_t> host_log_;
  std::vector<uint8_t> command_;
  std::deque<uint8_t> answers_;
  int synth_level_ = 127;
  bool silent_ = false;
  Ad1848 codec_;
};

}  // namespace pc
