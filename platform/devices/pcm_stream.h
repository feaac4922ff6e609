// The PCM side that the wave cards share (Pro Audio Spectrum, ESS AudioDrive,
// AD1848/CS4231 codec): a sample clock, frames pulled from a DMA channel in the
// card's format, a block counter that reloads and ends in the card's
// interrupt, and the frames handed to the card's DAC channel in the one mixer.
//
// Frame n of a run (counted from 1) is due at t0 + ceil((n - k0) * num / den)
// PIT ticks, so no rate drifts. The block counter counts DMA units (bytes on
// channels 0-3, words on 4-7), as the cards' own counters do.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "platform/devices/audio_mixer.h"
#include "platform/machine/clock.h"

namespace pc {

// One frame a card took from memory, with the moment it played.
struct PcmFrame {
  Ticks time;
  int16_t left, right;
};

// The frames a card played, as taken from memory (before its volumes): the
// tests' and --card-out's view of a card.
struct PcmTap {
  bool on = false;
  std::vector<PcmFrame> frames;
  void push(Ticks t, int16_t l, int16_t r) {
    if (on) frames.push_back(PcmFrame{t, l, r});
  }
};

class PcmStream {
 public:
  struct Format {
    bool bits16 = false, is_signed = false, stereo = false;
    int frame_bytes() const { return (bits16 ? 2 : 1) * (stereo ? 2 : 1); }
  };

  explicit PcmStream(const char* name);
  ~PcmStream();
  PcmStream(const PcmStream&) = delete;
  PcmStream& operator=(const PcmStream&) = delete;

  // Starts taking frames from `dma_channel` (-1: none routed) at num/den PIT
  // ticks a frame; the first block is `block_units` long.
  void start(int dma_channel, Format f, int64_t num, int64_t den, uint64_t block_units, bool auto_init);
  void stop();
  bool running() const { return running_; }
  // The length the counter reloads with at the next block end.
  void set_reload(uint64_t units) { reload_ = units ? units : 1; }
  // The card's request line routed to another channel from now on; -1 to none
  // (the card then waits for data, as with a masked channel).
  void set_dma_channel(int dma_channel);
  // A new sample clock from now on.
  void set_frame_time(int64_t num, int64_t den);
  void set_auto_init(bool on) { auto_init_ = on; }
  // Level in 1/256 of each side, for the card's own attenuation.
  void set_gain(int left256, int right256);
  // Called at each block end (the card raises its interrupt there).
  void on_block_end(std::function<void()> fn) { block_end_fn_ = std::move(fn); }

  // Takes every frame that is due by now (the card calls it on each access).
  void catch_up();
  PcmTap& tap() { return tap_; }
  AudioChannel& channel() { return dac_.channel(); }

 private:
  Ticks frame_time(uint64_t n) const;
  void schedule_block_end();
  void block_end();
  bool take_unit();
  void emit_frame(Ticks t);

  bool running_ = false, auto_init_ = false;
  int dma_ = 1;
  Format format_;
  int64_t num_ = 1, den_ = 1;
  Ticks t0_ = 0;
  uint64_t k0_ = 0;
  uint64_t frames_ = 0;                 // frames played since the start
  uint64_t units_ = 0, block_end_ = 0;  // units taken; the counter's end
  uint64_t reload_ = 1;
  std::deque<uint8_t> bytes_;  // taken, not yet a whole frame
  int gain_l_ = 256, gain_r_ = 256;
  std::function<void()> block_end_fn_;
  Event block_event_;
  int dma_hook_ = 0;
  PcmTap tap_;
  HoldDac dac_;
};

}  // namespace pc
