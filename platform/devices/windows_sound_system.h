// The Windows Sound System board: its configuration register (base + 0,
// write: bits 0-1 the DMA channel 0, 1 or 3, bits 3-5 the line 7, 9, 10 or 11,
// bit 6 sense the selected line) and its ID register (base + 3, read: bits 0-5
// the version 4, bit 6 the sensed line is free), with the AD1848 codec at
// base + 4. The board routes the codec's interrupt and DMA request as the
// configuration register's last value says, a sense included (a field of 0
// routes nothing); at power-on as its settings say.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/devices/ad1848.h"
#include "platform/machine/config.h"
#include "platform/machine/ports.h"

namespace pc {

class WindowsSoundSystem : public PortDevice {
 public:
  explicit WindowsSoundSystem(const CodecCardSettings& s);
  ~WindowsSoundSystem() override;
  void claim();
  const CodecCardSettings& settings() const { return set_; }
  Ad1848& codec() { return codec_; }
  // Lines other devices hold (bit n: IRQ n): the sense reads them as taken.
  void set_busy_irqs(uint16_t mask) { busy_irqs_ = mask; }
  // Every value written to the configuration register.
  const std::vector<uint8_t>& config_log() const { return config_log_; }

  uint8_t read8(uint16_t port) override;
  void write8(uint16_t port, uint8_t value) override;
  const char* device_name() const override { return "windows sound system"; }

 private:
  CodecCardSettings set_;
  uint16_t busy_irqs_ = 0;
  bool sensed_free_ = false;
  std::vector<uint8_t> config_log_;
  Ad1848 codec_;
};

}  // namespace pc
