// The Yamaha OPL2 (YM3812) or OPL3 (YMF262) FM chip, at 388h and at the
// Sound Blaster's FM ports. Index port even, data port odd; an OPL3 has its
// second register set at +2/+3. A read of the first index port is the status
// register: the two timers (80 us and 320 us units) run on the virtual clock,
// so the usual timer-based detection finds the chip, and finds nothing at a
// port where none is fitted (that reads FFh).
//
// Register writes go on to our own model of the chip's synthesis (Ymf262,
// opl_synth.h; the OPL2 is its YM3812 mode): nearer to Nuked OPL3 than the
// cores libadplug ships and several times as fast as the fastest of them,
// docs/status.md. Each write takes effect at its own mixer frame: while the
// chip is heard, writes wait in a queue with their frames and the chip is
// rendered when the mixer takes its sound, up to each write and on; the
// sound is the same as rendering up to each write as it comes (the samples
// and the pieces they are made in), at less cost.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/devices/audio_mixer.h"
#include "platform/machine/clock.h"
#include "platform/machine/ports.h"

namespace pc {

class Ymf262;

class Opl3 : public PortDevice {
 public:
  struct LogEntry {
    Ticks time;
    uint16_t reg;  // 0x000-0x0FF first set, 0x100-0x1FF second set
    uint8_t value;
  };

  explicit Opl3(bool opl3);
  ~Opl3() override;
  bool is_opl3() const { return opl3_; }

  // Fits the chip at a port group: 4 ports (an OPL3's both sets, or an OPL2's
  // index and data at +0/+1), or 2 ports (one set: the SB's OPL2-compatible +8/+9).
  void claim_group(uint16_t first, int ports);

  uint8_t reg(uint16_t r) const { return regs_[r & 0x1FF]; }
  const std::vector<LogEntry>& log() const { return log_; }
  void log_clear() { log_.clear(); }
  AudioChannel& channel() { return channel_; }

  // The chip rendered up to each write as it comes, as before the queue:
  // for tests that hold the two alike.
  void render_at_each_write(bool on) { at_each_write_ = on; }

  uint8_t read8(uint16_t port) override;
  // The status is worked out from the timers when it is read.
  bool read_changes_nothing(uint16_t) const override { return true; }
  void write8(uint16_t port, uint8_t value) override;
  const char* device_name() const override { return opl3_ ? "opl3" : "opl2"; }

 private:
  // A register write (or, for the timers' counts, only its moment) on its
  // way to the synthesis.
  struct Queued {
    int64_t frame;  // the mixer frame it takes effect at
    uint16_t reg;
    uint8_t value;
  };
  void write_register(uint16_t r, uint8_t v);
  void update_flags();
  void render(int16_t* out, int count, int64_t first);
  // `count` frames of the synthesis, or silence while untouched.
  void synthesize(int16_t* out, int count);
  void take(const Queued& q);
  // The queued writes before mixer frame `frame` taken, with the frames
  // before each made and thrown away: nobody heard them.
  void catch_up(int64_t frame);
  // The role of a port of this chip: bit 0 data port, bit 1 second set; -1 for none.
  int role_of(uint16_t port) const {
    for (int i = 0; i < ports_; ++i)
      if (port_[i] == port) return role_[i];
    return -1;
  }

  bool opl3_;
  // The ports it decodes (a few groups of two or four) and their roles;
  // searched on every status poll, so a short list rather than a map.
  static constexpr int kMaxPorts = 16;
  uint16_t port_[kMaxPorts] = {};
  uint8_t role_[kMaxPorts] = {};
  int ports_ = 0;
  uint16_t index_[2] = {0, 0x100};
  uint8_t regs_[512] = {};
  // Timers, in sub-ticks.
  int64_t t_next_[2] = {0, 0};  // next overflow
  int t_units_[2] = {256, 256};
  bool t_run_[2] = {false, false};
  uint8_t flags_ = 0;
  std::unique_ptr<Ymf262> synth_;
  // No register has reached the core since power-on: it is silent, and
  // rendering its silence (most of the cost of the PC's audio for a program
  // that never uses FM) is skipped. Its clock starts with the first write.
  bool untouched_ = true;
  std::vector<Queued> queue_;
  size_t queue_head_ = 0;
  int64_t synth_frame_ = 0;  // the mixer frame the synthesis has come to
  bool at_each_write_ = false;
  std::vector<int16_t> unheard_;
  std::vector<LogEntry> log_;
  AudioChannel channel_;
};

}  // namespace pc
