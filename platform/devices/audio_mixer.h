// The PC's audio path: every sound device renders into one mixer that runs on
// the virtual clock. The mixer's sample clock is derived from PIT time with
// exact integer arithmetic, so a run renders the same samples every time.
//
//   device --(AudioChannel::render, at the mixer rate)--> Mixer --> sinks
//                                                                  (SDL ring, WAV file, test tap)
//
// A device owns one AudioChannel. Before it changes anything that alters its
// sound (a register write, a note), it calls sync(), which renders its output
// up to the present with the old state. The mixer sums the channels every few
// milliseconds of virtual time and hands the frames to the sinks.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine/clock.h"

namespace pc {

constexpr int kMixRate = 44100;  // frames per second, stereo, signed 16-bit

// Mixer frames due at a moment given in sub-ticks (frame f is due once
// f * kPitHz * kSubTicks / kMixRate sub-ticks have passed).
int64_t mix_frames_at(int64_t subticks);
// The PIT tick at which mixer frame f falls (rounded up).
Ticks mix_frame_time(int64_t frame);
// The first mixer frame whose moment is at or after tick t.
int64_t first_frame_from(Ticks t);

// Receives the mixed output, interleaved stereo.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual void write(const int16_t* frames, int count) = 0;
};

// Interleaved samples that grow without being cleared first (a render writes
// every one of them) and keep their room from one mix to the next.
class SampleBuffer {
 public:
  size_t size() const { return size_; }
  int16_t* data() { return data_.get(); }
  const int16_t* data() const { return data_.get(); }
  void clear() { size_ = 0; }
  // Keeps the first samples; those added are left for the caller to write.
  void resize_uninit(size_t n);
  // Takes the first `n` samples away.
  void drop_front(size_t n);

 private:
  std::unique_ptr<int16_t[]> data_;
  size_t size_ = 0, room_ = 0;
};

class AudioChannel {
 public:
  // Writes `count` interleaved stereo frames at the mixer rate, starting at
  // mixer frame `first`.
  using Render = std::function<void(int16_t* out, int count, int64_t first)>;

  AudioChannel(std::string name, Render render);
  ~AudioChannel();
  AudioChannel(const AudioChannel&) = delete;
  AudioChannel& operator=(const AudioChannel&) = delete;

  // Renders up to the present. Call before a change that alters the sound.
  void sync();
  // Level in 1/256 (256 = as rendered).
  void set_gain(int gain256) { gain_ = gain256; }
  int gain() const { return gain_; }
  const std::string& name() const { return name_; }
  // True when someone hears this channel: a sink on the mixer or this tap.
  bool heard() const;
  // Called by a render that wrote nothing but zeros: the mix need not add
  // them (a device that says nothing has them added as any other samples).
  void rendered_silence() { rendered_silence_ = true; }

  // The channel's own output as rendered (before gain), for tests.
  void tap_enable(bool on) { tap_on_ = on; }
  const std::vector<int16_t>& tap() const { return tap_; }
  void tap_clear() { tap_.clear(); }

 private:
  friend class Mixer;
  void render_to(int64_t frame);

  std::string name_;
  Render render_;
  int gain_ = 256;
  int64_t pos_ = 0;               // frames rendered so far
  int64_t pending_first_ = 0;     // mixer frame of pending_[0]
  SampleBuffer pending_;          // rendered, not yet mixed (only while heard)
  bool pending_silent_ = true;    // every sample pending is known to be 0
  bool rendered_silence_ = false;
  bool tap_on_ = false;
  std::vector<int16_t> tap_;
};

class Mixer {
 public:
  Mixer();
  // At power-on: frame clock back to 0, the periodic mix scheduled.
  void reset();
  // Mixes every channel up to the present and feeds the sinks.
  void mix_to_now();

  void add_sink(AudioSink* s);
  void remove_sink(AudioSink* s);
  bool has_sinks() const { return !sinks_.empty(); }
  // The periodic mix: it hands frames to the sinks and changes nothing a
  // program sees, so a host need not be awake for it.
  bool is_periodic_mix(const Event& e) const { return &e == &tick_; }
  int64_t frames_mixed() const { return mixed_; }

  // The mixed output, for tests.
  void tap_enable(bool on);
  const std::vector<int16_t>& tap() const { return tap_; }
  void tap_clear() { tap_.clear(); }

 private:
  friend class AudioChannel;
  void keep_mixing();
  void attach(AudioChannel* c);
  void detach(AudioChannel* c);
  void periodic();

  std::vector<AudioChannel*> channels_;
  std::vector<AudioSink*> sinks_;
  std::vector<int32_t> acc_;
  std::vector<int16_t> out_;
  int64_t mixed_ = 0;
  bool tap_on_ = false;
  std::vector<int16_t> tap_;
  Event tick_;
};

Mixer& mixer();

// A DAC that holds each sample until the next one: PCM devices push samples at
// the moments they take them from DMA (or a direct-output command); the
// channel renders the held level at each mixer frame.
class HoldDac {
 public:
  explicit HoldDac(std::string name);
  // `when` must not go backwards. A sample at the level already held
  // changes nothing, and is not kept.
  void push(Ticks when, int16_t left, int16_t right);
  // True when a sample of this level would change nothing: the device need
  // not work out its moment.
  bool holds(int16_t left, int16_t right) const { return left == last_l_ && right == last_r_; }
  // Called before each render so the device can take what is due first.
  void set_feed(std::function<void()> feed) { feed_ = std::move(feed); }
  AudioChannel& channel() { return channel_; }

 private:
  struct Point {
    Ticks t;
    int16_t l, r;
  };
  void render(int16_t* out, int count, int64_t first);
  std::vector<Point> points_;
  size_t head_ = 0;
  int16_t cur_l_ = 0, cur_r_ = 0;
  int16_t last_l_ = 0, last_r_ = 0;  // the level once every sample pushed has played
  std::function<void()> feed_;
  AudioChannel channel_;
};

// Writes everything the mixer produces to a 44.1 kHz 16-bit stereo WAV file
// (or stereo frames of another rate, given to open or before close).
class WavWriter : public AudioSink {
 public:
  // Returns false with a message when the file cannot be created.
  bool open(const std::string& path, std::string* error, int rate = kMixRate);
  void set_rate(int rate) { rate_ = rate; }
  void write(const int16_t* frames, int count) override;
  // Patches the header's sizes and closes the file.
  void close();
  bool is_open() const { return f_ != nullptr; }
  ~WavWriter() override { close(); }

 private:
  std::FILE* f_ = nullptr;
  std::unique_ptr<char[]> buf_;  // the stream's buffer, kept while it is open
  uint32_t data_bytes_ = 0;
  int rate_ = kMixRate;
};

}  // namespace pc
