// The road from the PC's mixer to a sound device: a lock-free ring that the
// program thread fills as the PC's clock moves and the device's own thread
// drains, a period at a time, on the device's clock.
//
// The device starts playing only once the ring holds its first block: the
// frames of two of its periods and a margin that outlasts a busy host's stall
// of the program thread (the program catches up afterwards and refills the
// ring at once). Should the ring run dry all the same, the device waits for
// a whole block again and plays on from its newest frames, so that the
// sound does not fall further behind the picture than one block; nor does it
// when the device's clock drifts from the host's.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/devices/audio_mixer.h"

namespace pc {

class AudioRing : public AudioSink {
 public:
  // Frames kept beyond the device's two periods: a stall of the program
  // thread of some 60 ms, the mixer's period (the program hands its frames
  // over every 10 ms of its clock) and room for the host's own delays.
  static constexpr uint32_t kMarginFrames = kMixRate * 80 / 1000;

  // `period`: the frames the device takes at a time, as it reports them.
  explicit AudioRing(uint32_t period);

  // Program thread: the mixer's frames (interleaved stereo). A full ring
  // drops the newest.
  void write(const int16_t* frames, int count) override;

  // Device thread: `count` frames into `out`, silence while the ring has not
  // its block.
  void pull(int16_t* out, uint32_t count);

  uint32_t block_frames() const { return block_; }
  uint32_t capacity_frames() const { return mask_ + 1; }
  // Silent frames the device had to be given after it had started: the gaps
  // a listener hears.
  uint64_t gap_frames() const { return gap_frames_.load(std::memory_order_relaxed); }

 private:
  uint32_t block_;
  uint32_t mask_;
  std::vector<int16_t> ring_;
  std::atomic<uint32_t> head_{0}, tail_{0};
  // The device thread's alone:
  bool started_ = false;
  bool playing_ = false;
  uint32_t low_ = UINT32_MAX;  // the least the ring held at a pull ...
  uint32_t span_ = 0;          // ... over the frames pulled since
  std::atomic<uint64_t> gap_frames_{0};
};

}  // namespace pc
