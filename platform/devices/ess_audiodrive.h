// The ESS AudioDrive (ES688): a Sound Blaster Pro in its compatible mode (the
// SoundBlaster model inside answers those commands), and its own extended mode.
// A reset with 3 (instead of 1) arms the extended mode; command C6h then turns
// it on. In it, a command A0h-BFh writes that register with the next byte, and
// C0h followed by a register number reads it back through the read-data port.
//
//   A1h  sample clock divider: bit 7 set 795.5 kHz / (256 - n), else 397.7 kHz / (128 - n)
//   A2h  filter clock
//   A4h, A5h  the transfer counter's reload: the two's complement of the bytes
//        between interrupts (0 for 65536); reloaded at each block end
//   A8h  bits 0-1: 1 stereo, 2 mono
//   B1h  interrupt: bits 2-3 the line (9, 5, 7, 10), bit 6 enabled
//   B2h  DMA: bits 2-3 the channel (none, 0, 1, 3)
//   B6h, B7h  sample format: B7h bit 2 16-bit, bit 5 signed
//   B8h  transfer control: bit 0 go (a write with it set starts again from A4h/A5h),
//        bit 2 auto-reload, bit 3 input
// Reading base + 0Eh acknowledges the interrupt; base + 0Ch bit 4 shows a transfer.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/devices/pcm_stream.h"
#include "platform/devices/sound_blaster.h"
#include "platform/machine/config.h"
#include "platform/machine/ports.h"

namespace pc {

class EssAudioDrive : public PortDevice {
 public:
  struct RegisterWrite {
    uint8_t reg, value;
  };
  explicit EssAudioDrive(const EssSettings& s);
  ~EssAudioDrive() override;
  void claim();
  const EssSettings& settings() const { return set_; }

  uint8_t ess_register(uint8_t r) const { return regs_[r]; }
  // Every extended register write, in order, for tests.
  const std::vector<RegisterWrite>& register_log() const { return log_; }
  const std::vector<Ticks>& irq_times() const { return irq_times_; }
  // What played: the extended mode's frames, and the compatible mode's.
  PcmTap& tap() { return stream_.tap(); }
  SoundBlaster& compatible() { return *compat_; }

  uint8_t read8(uint16_t port) override;
  void write8(uint16_t port, uint8_t value) override;
  const char* device_name() const override { return "ess audiodrive"; }

 private:
  void write_register(uint8_t r, uint8_t v);
  void control();
  void block_end();
  void apply_speaker();
  uint64_t transfer_units() const;

  EssSettings set_;
  std::unique_ptr<SoundBlaster> compat_;
  bool armed_ = false;     // the last reset was with 3
  bool extended_ = false;  // C6h after such a reset
  int pending_ = 0;        // 1: a register's value follows; 2: a register to read follows
  uint8_t pending_reg_ = 0;
  bool reset_high_ = false;
  bool speaker_ = false;
  bool irq_pending_ = false;
  std::deque<uint8_t> out_;
  uint8_t regs_[256] = {};
  std::vector<RegisterWrite> log_;
  std::vector<Ticks> irq_times_;
  PcmStream stream_;
};

}  // namespace pc
