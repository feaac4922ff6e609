// The Roland RAP-10: a GS synthesiser with a wave part, on an ISA card whose
// MIDI port is an MPU-401 with UART mode only (base and base + 1: reset and 3Fh
// acknowledged with FEh, the same status bits; every data byte is MIDI). The
// card takes Roland system-exclusive messages for its own model (56h) itself;
// every other message goes to the synthesiser.
//
// Its wave part is switched by data set (DT1) messages: address 02 00 0B
// for the mono part, 03 00 01 for the stereo part (each on or off by its own
// message), with eight data bytes, the first 1 for on and 0 for off, the
// fourth the rate (0 11,025 Hz, 1 22,050 Hz, 2 44,100 Hz);
// address 02 00 00 sets the wave level. The universal master volume (F0 7F id
// 04 01 ll mm F7) sets the card's master volume, for the wave part too.
//
// Ports from the base:
//   +2  register data      +3  register index (index 8: the output level)
//   +5  transfer control: bit 7 on, bits 4-6 the block size (1024 << n bytes a
//       channel, one interrupt each), bit 1 the first channel runs, bit 0 the
//       second, bit 3 the first carries 16-bit samples, bit 2 the second
//   +6  control word (16 bits): bits 12-14 the channels (1 mono on 5, 4 on 6,
//       6 on 7; stereo 2 on 5+6, 3 on 5+7, 5 on 6+7), bit 5 halts; reading it
//       acknowledges the interrupt
//   +8  status (16 bits): bit 10 set while a register write is under way
// Samples come by 16-bit DMA (channels 5-7): mono from the first channel, two
// 8-bit samples a word; stereo with the left channel from the first DMA channel
// and the right from the second. 8-bit samples are signed.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/devices/audio_mixer.h"
#include "platform/devices/mpu401.h"
#include "platform/devices/pcm_stream.h"
#include "platform/machine/clock.h"
#include "platform/machine/config.h"
#include "platform/machine/ports.h"

namespace pc {

struct Rap10Faults {
  bool busy_stuck = false;  // after the first register access the busy bit never clears
};

class Rap10 : public PortDevice {
 public:
  struct RegisterWrite {
    uint8_t index, value;
  };

  explicit Rap10(const Rap10Settings& s);
  ~Rap10() override;
  void claim();
  const Rap10Settings& settings() const { return set_; }
  void set_synth(std::unique_ptr<MidiOut> out) { synth_ = std::move(out); }
  Mpu401& midi_port() { return mpu_; }
  Rap10Faults& faults() { return faults_; }

  bool wave_on() const { return part_on_[0] || part_on_[1]; }
  bool wave_stereo() const { return part_on_[1]; }
  int rate() const;
  int wave_level() const { return wave_level_; }
  int master_volume() const { return master_; }  // 0..16383
  uint16_t control_word() const { return control_; }
  uint8_t transfer_control() const { return transfer_; }
  bool playing() const { return running_; }
  // Every Roland message for the card, whole (F0 to F7), in order; and the register writes.
  const std::vector<std::vector<uint8_t>>& roland_log() const { return roland_log_; }
  const std::vector<RegisterWrite>& register_log() const { return registers_; }
  const std::vector<uint8_t>& transfer_log() const { return transfer_log_; }  // every byte to +5
  PcmTap& tap() { return tap_; }
  AudioChannel& channel() { return dac_.channel(); }

  void catch_up();
  // What the MIDI port passes on: the card's own messages stay here.
  void roland(const uint8_t* bytes, size_t n);
  void universal_master_volume(int value);

  uint8_t read8(uint16_t port) override;
  void write8(uint16_t port, uint8_t value) override;
  uint16_t read16(uint16_t port) override;
  void write16(uint16_t port, uint16_t value) override;
  const char* device_name() const override { return "rap-10"; }

 private:
  void set_control(uint16_t v);
  void set_transfer(uint8_t v);
  void register_access();
  bool busy() const;
  void update();
  bool take_bytes(int side, size_t need);
  void block_end();
  void schedule_block_end();
  void update_gain();
  int first_channel() const;
  int second_channel() const;

  Rap10Settings set_;
  Rap10Faults faults_;
  Mpu401 mpu_;
  std::unique_ptr<MidiOut> synth_;
  uint16_t control_ = 0;
  uint8_t transfer_ = 0;
  uint8_t index_ = 0;
  std::array<uint8_t, 256> regs_{};
  Ticks busy_until_ = 0;
  bool busy_stuck_now_ = false;
  uint8_t control_low_ = 0;

  bool part_on_[2] = {false, false};  // the mono and the stereo wave part
  int rate_code_ = 1;
  int wave_level_ = 127;
  int master_ = 16383;
  std::vector<std::vector<uint8_t>> roland_log_;
  std::vector<RegisterWrite> registers_;
  std::vector<uint8_t> transfer_log_;

  // The running transfer.
  bool running_ = false;
  bool stereo_ = false, wide_[2] = {false, false};
  int channel_[2] = {5, 5};
  Ticks t0_ = 0;
  uint64_t frames_ = 0;
  std::deque<uint8_t> bytes_[2];
  uint64_t first_bytes_ = 0;  // taken from the first channel since the start
  uint64_t next_block_ = 0;
  bool irq_raised_ = false;
  int dma_hook_ = 0;
  Event block_event_;
  PcmTap tap_;
  HoldDac dac_;
};

}  // namespace pc
