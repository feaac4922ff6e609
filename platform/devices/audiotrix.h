// The MediaTrix AudioTrix Pro: its configuration ports (390h index, 391h data;
// register 19h bits 0-1 place the codec's index port at 534h, 608h, E84h or
// F44h), its AD1848-compatible codec (CS4231, with the line levels of mode 2)
// and its MPU-401 (the Mpu401 model at its MIDI port).
#pragma once
#include <cstdint>
#include <vector>

#include "platform/devices/ad1848.h"
#include "platform/machine/config.h"
#include "platform/machine/ports.h"

namespace pc {

class AudioTrixPro : public PortDevice {
 public:
  struct ConfigWrite {
    uint8_t reg, value;
  };
  explicit AudioTrixPro(const CodecCardSettings& s);
  ~AudioTrixPro() override;
  void claim();
  const CodecCardSettings& settings() const { return set_; }
  Ad1848& codec() { return codec_; }
  uint8_t config_register(uint8_t r) const { return regs_[r]; }
  const std::vector<ConfigWrite>& config_log() const { return log_; }

  uint8_t read8(uint16_t port) override;
  void write8(uint16_t port, uint8_t value) override;
  const char* device_name() const override { return "audiotrix pro"; }

 private:
  CodecCardSettings set_;
  uint8_t index_ = 0;
  uint8_t regs_[256] = {};
  std::vector<ConfigWrite> log_;
  Ad1848 codec_;
};

}  // namespace pc
