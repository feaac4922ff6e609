// The AD1848 / CS4231 codec of the Windows Sound System family, at its four
// ports: index (+0; bits 0-4 the register, bit 6 mode change enable, bit 7
// reads 1 while the codec initialises), data (+1), status (+2; bit 0 the
// interrupt, a write clears it) and PIO data (+3). Registers 16-31 answer only
// in the CS4231's mode 2 (register 12 bit 6).
//
//   0-5   input and auxiliary levels (bit 7 mute)   6, 7  DAC attenuation (bits 0-5, 1.5 dB steps; bit 7 mute)
//   8     data format: bit 0 crystal (24.576 / 16.9344 MHz), bits 1-3 divider,
//         bit 4 stereo, bit 6 16-bit signed (else 8-bit unsigned); changed only under mode change
//   9     interface: bit 0 playback on, bit 3 calibrate when the mode change ends
//         (bits 2-7 changed only under mode change)
//   10    pin control: bit 1 interrupt enable     11  test: bit 5 calibration in progress
//   12    mode (bit 6: mode 2)   14, 15  samples - 1 per interrupt, high and low
//   18, 19  line levels (mode 2)
// The codec plays from its DMA channel at the format's rate.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/devices/pcm_stream.h"
#include "platform/machine/ports.h"

namespace pc {

class Ad1848 : public PortDevice {
 public:
  enum class Kind : uint8_t { Index, Write, Read, Status };
  struct Access {
    Ticks time;
    Kind kind;      // an index port write, a register write or read, a status write
    uint8_t index;  // as written to the index port (mode change bit included)
    uint8_t value;
  };
  Ad1848(const char* name, int irq, int dma);
  ~Ad1848() override;
  // Answers at index_port .. index_port + 3; moves there when claimed again.
  void claim(uint16_t index_port);
  void release();
  uint16_t index_port() const { return port_; }
  // Where the board routes the codec's request and interrupt lines; -1 and 0: nowhere.
  void set_dma(int dma) {
    dma_ = dma;
    stream_.set_dma_channel(dma);
  }
  void set_irq(int irq) { irq_ = irq; }

  uint8_t reg(int r) const { return regs_[r & 31]; }
  // Every index port write, register write and read, and status port write, in
  // order, for tests.
  const std::vector<Access>& access_log() const { return log_; }
  void log_clear() { log_.clear(); }
  const std::vector<Ticks>& irq_times() const { return irq_times_; }
  PcmTap& tap() { return stream_.tap(); }
  // The codec stays initialising (index bit 7) for this many more index reads.
  void busy_for(int reads) { busy_reads_ = reads; }

  uint8_t read8(uint16_t port) override;
  void write8(uint16_t port, uint8_t value) override;
  const char* device_name() const override { return name_; }

 private:
  void write_register(int r, uint8_t v);
  void playback(bool on);
  void frame_clock(int64_t* num, int64_t* den) const;
  void block_end();
  void update_gain();
  void log(Kind kind, uint8_t index, uint8_t value);

  const char* name_;
  int irq_, dma_;
  uint16_t port_ = 0;
  uint8_t index_ = 0;
  uint8_t regs_[32] = {};
  bool interrupt_ = false;
  int busy_reads_ = 0;
  Ticks calibrating_until_ = 0;
  std::vector<Access> log_;
  std::vector<Ticks> irq_times_;
  PcmStream stream_;
};

}  // namespace pc
