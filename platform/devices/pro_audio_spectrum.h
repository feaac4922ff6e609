// The Media Vision Pro Audio Spectrum 16's PCM side, at its factory base (the
// ports below; the FM chip at 388h is the Opl3 model). Its registers are
// write-only: programs keep their values in the DOS driver's shadow table
// (services/pas_driver.h), which the card itself never reads.
//
//   B89h  interrupt status: bit 3 the sample buffer counter ran out (write 1 to clear)
//   B8Ah  interrupt control: bit 3 enables that interrupt
//   B8Bh  filter and audio control
//   F8Ah  cross-channel control: bit 4 output, bit 5 mono, bit 6 PCM on
//   1388h, 1389h, 138Bh  the local 8254: counter 0 the sample rate (at 1.19318 MHz,
//                 per channel sample), counter 1 the DMA units per interrupt, control
//   8389h system configuration 2: bit 2 16-bit samples (readable)
#pragma once
#include <cstdint>
#include <vector>

#include "platform/devices/pcm_stream.h"
#include "platform/machine/config.h"
#include "platform/machine/ports.h"

namespace pc {

class ProAudioSpectrum : public PortDevice {
 public:
  struct PortWrite {
    uint16_t port;
    uint8_t value;
  };
  explicit ProAudioSpectrum(const PasSettings& s);
  ~ProAudioSpectrum() override;
  void claim();
  const PasSettings& settings() const { return set_; }

  // Every write to the card's ports, in order, for tests.
  const std::vector<PortWrite>& port_log() const { return log_; }
  uint16_t rate_divisor() const { return timer_[0]; }
  uint16_t sample_count() const { return timer_[1]; }
  const std::vector<Ticks>& irq_times() const { return irq_times_; }
  PcmTap& tap() { return stream_.tap(); }
  PcmStream& stream() { return stream_; }

  uint8_t read8(uint16_t port) override;
  void write8(uint16_t port, uint8_t value) override;
  const char* device_name() const override { return "pro audio spectrum"; }

 private:
  void start_or_stop(uint8_t old_cross);
  void block_end();

  PasSettings set_;
  uint8_t status_ = 0, irq_control_ = 0, audio_control_ = 0, cross_ = 0, config2_ = 0;
  uint8_t timer_mode_[3] = {};
  bool timer_high_[3] = {};
  uint16_t timer_[3] = {};
  std::vector<PortWrite> log_;
  std::vector<Ticks> irq_times_;
  PcmStream stream_;
};

}  // namespace pc
