// Sound Blaster DSP and mixer, in the versions programs tell apart by E1h:
// 1.05 (SB 1.x), 2.01 (SB 2.0), 3.02 (SB Pro 2, CT1345 mixer) and 4.05 (SB16,
// CT1745 mixer). Ports at the base: +4/+5 mixer index and data, +6 reset, +Ah
// read data, +Ch command and write status, +Eh read status (acknowledges the
// 8-bit interrupt), +Fh 16-bit acknowledge. The FM ports of the card belong to
// the Opl3 model.
//
// The DSP takes samples from its DMA channel at its sample clock (a rational
// number of PIT ticks per unit, so nothing drifts) and hands them to its DAC
// channel in the mixer. Block ends raise the card's IRQ.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/devices/audio_mixer.h"
#include "platform/devices/pcm_stream.h"
#include "platform/machine/clock.h"
#include "platform/machine/config.h"
#include "platform/machine/ports.h"

namespace pc {

class SoundBlaster : public PortDevice {
 public:
  using TapFrame = PcmFrame;

  explicit SoundBlaster(const SbSettings& s);
  ~SoundBlaster() override;
  void claim();
  const SbSettings& settings() const { return set_; }
  uint16_t dsp_version() const;

  // Takes every unit that is due by now from DMA (also done on every port access).
  void catch_up();
  // Units taken one DMA request at a time, as the batched runs must match.
  void take_singly(bool on) { singly_ = on; }

  // Every frame the DSP played (as taken from memory, before the mixer's
  // volumes), with the moment it played.
  void tap_enable(bool on) { tap_.on = on; }
  const std::vector<TapFrame>& tap() const { return tap_.frames; }
  void tap_clear() { tap_.frames.clear(); }
  PcmTap& pcm_tap() { return tap_; }
  // Moments at which the card raised its interrupt line.
  const std::vector<Ticks>& irq_times() const { return irq_times_; }
  // Command bytes written to the DSP (parameters included), for tests.
  const std::vector<uint8_t>& command_log() const { return log_; }
  uint8_t mixer_register(uint8_t r) const { return mix_[r]; }
  bool transfer_running() const { return xfer_.active && !xfer_.paused; }
  AudioChannel& channel() { return dac_.channel(); }

  uint8_t read8(uint16_t port) override;
  void write8(uint16_t port, uint8_t value) override;
  const char* device_name() const override { return "sound blaster"; }

 private:
  struct Transfer {
    bool active = false, paused = false;
    bool auto_init = false, exit_at_block_end = false;
    bool bits16 = false, stereo = false, is_signed = false;
    bool high_speed = false, silence = false;
    bool irq16 = false;  // which acknowledge the block end needs
    int dma_channel = 1;
    uint64_t block_units = 1;
    uint64_t done = 0;       // units taken since the start
    uint64_t block_end = 0;  // `done` at the end of the current block
    // Unit k (k > k0) is due at t0 + ceil((k - k0) * num / den) ticks.
    Ticks t0 = 0;
    uint64_t k0 = 0;
    int64_t num = 1, den = 1;
    bool have_left = false;
    int16_t left = 0;
    bool have_low = false;  // 16-bit samples over an 8-bit channel
    uint8_t low = 0;
  };

  int params_for(uint8_t cmd) const;
  void dsp_write(uint8_t v);
  void dsp_command();
  void dsp_reset_line(bool high);
  void start_transfer(bool bits16, bool is_signed, bool stereo, bool auto_init, bool high_speed, uint64_t units,
                      bool silence = false);
  Ticks unit_time(uint64_t k) const;
  void schedule_block_end();
  void block_end();
  // Up to `units` units from DMA (fewer when the channel stops answering).
  int take_units(uint16_t* v, int units);
  bool take_unit(uint16_t* v);
  int16_t sample_of(uint16_t v) const;
  void emit(uint16_t v, bool timed);
  // `moment()` gives the frame's moment, asked only where it is needed.
  template <class Moment>
  void play_frame(const Moment& moment, int16_t l, int16_t r);
  void raise(bool irq16);
  void pause(bool on);
  uint8_t mixer_read(uint8_t r);
  void mixer_write(uint8_t r, uint8_t v);
  void mixer_defaults();
  void update_gains();

  static constexpr int kBatch = 256;

  SbSettings set_;
  bool singly_ = false;
  std::deque<uint8_t> out_;
  uint8_t last_read_ = 0xAA;
  uint8_t cmd_ = 0;
  int need_ = 0, got_ = 0;
  uint8_t par_[4] = {};
  bool reset_high_ = false;
  bool high_speed_ = false;
  bool speaker_ = false;
  bool clone_16bit_ = false;
  uint8_t time_constant_ = 0;
  bool rate_from_41_ = false;
  uint16_t rate_ = 0;
  uint16_t block_size_ = 0x7FF;  // units - 1
  uint8_t test_reg_ = 0;
  bool busy_phase_ = false;
  bool pending8_ = false, pending16_ = false;
  Transfer xfer_;
  Event block_event_;
  uint8_t mix_index_ = 0;
  uint8_t mix_[256] = {};
  int gain_l_ = 256, gain_r_ = 256;
  int dma_hook_ = 0;
  HoldDac dac_;
  PcmTap tap_;
  std::vector<Ticks> irq_times_;
  std::vector<uint8_t> log_;
};

}  // namespace pc
