#include "platform/devices/audio_mixer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/machine/cpu.h"

namespace pc {

namespace {
constexpr __int128 kSubPerSecond = __int128(kPitHz) * kSubTicks;
// The periodic mix: about every 10 ms of virtual time.
constexpr Ticks kMixPeriod = kPitHz / 100;
constexpr size_t kWavBuffer = size_t(256) << 10;
// A held DAC's next sample this far off (some 16 frames) is skipped to at once.
constexpr Ticks kFarTicks = 16 * kPitHz / kMixRate;

// The mix, four samples at a time, a register's width everywhere (an -O2
// build leaves such loops scalar).
using I32x4 = int32_t __attribute__((vector_size(16)));
using I16x4 = int16_t __attribute__((vector_size(8)));

// dst += src * gain / 256, rounded down.
void add_samples(int32_t* dst, const int16_t* src, int64_t count, int gain) {
  int64_t i = 0;
  for (; i + 4 <= count; i += 4) {
    I16x4 x;
    I32x4 d;
    std::memcpy(&x, src + i, sizeof x);
    std::memcpy(&d, dst + i, sizeof d);
    const I32x4 v = __builtin_convertvector(x, I32x4);
    d += gain == 256 ? v : (v * gain) >> 8;  // as rendered: (x * 256) >> 8 is x
    std::memcpy(dst + i, &d, sizeof d);
  }
  for (; i < count; ++i) dst[i] += (int32_t(src[i]) * gain) >> 8;
}

void clamp_samples(int16_t* out, const int32_t* acc, int64_t count) {
  int64_t i = 0;
  const I32x4 lo = I32x4{} - 32768, hi = I32x4{} + 32767;
  for (; i + 4 <= count; i += 4) {
    I32x4 a;
    std::memcpy(&a, acc + i, sizeof a);
    a = a < lo ? lo : a;
    a = a > hi ? hi : a;
    const I16x4 o = __builtin_convertvector(a, I16x4);
    std::memcpy(out + i, &o, sizeof o);
  }
  for (; i < count; ++i) out[i] = int16_t(std::clamp(acc[i], -32768, 32767));
}
}  // namespace

int64_t mix_frames_at(int64_t subticks) {
  if (subticks <= 0) return 0;
  // Asked on every access of a synthesiser's ports: the ratio in lowest terms
  // keeps the product in 64 bits for the first 12 hours, and the quotient is
  // the same.
  constexpr int64_t kCommon = 100;
  static_assert(kMixRate % kCommon == 0 && kSubPerSecond % kCommon == 0);
  constexpr int64_t kRate = kMixRate / kCommon, kPer = int64_t(kSubPerSecond / kCommon);
  if (subticks < INT64_MAX / kRate) return subticks * kRate / kPer;
  return int64_t(__int128(subticks) * kMixRate / kSubPerSecond);
}

Ticks mix_frame_time(int64_t frame) {
  // Called for every frame a DAC renders: 64-bit arithmetic while the product
  // fits (for years of audio), the slow 128-bit division only beyond.
  constexpr int64_t kFits = (INT64_MAX - kMixRate) / kPitHz;
  if (frame >= 0 && frame < kFits) return Ticks((frame * kPitHz + kMixRate - 1) / kMixRate);
  return Ticks((__int128(frame) * kPitHz + kMixRate - 1) / kMixRate);
}

void SampleBuffer::resize_uninit(size_t n) {
  if (n > room_) {
    size_t room = std::max(n, room_ * 2);
    auto bigger = std::make_unique_for_overwrite<int16_t[]>(room);
    if (size_) std::memcpy(bigger.get(), data_.get(), size_ * sizeof(int16_t));
    data_ = std::move(bigger);
    room_ = room;
  }
  size_ = n;
}

void SampleBuffer::drop_front(size_t n) {
  n = std::min(n, size_);
  if (n < size_) std::memmove(data_.get(), data_.get() + n, (size_ - n) * sizeof(int16_t));
  size_ -= n;
}

int64_t first_frame_from(Ticks t) {
  if (t <= 0) return 0;
  // Near the quotient, then onto the first frame whose moment is not before t.
  int64_t f = t < INT64_MAX / kMixRate ? t * kMixRate / kPitHz : int64_t(__int128(t) * kMixRate / kPitHz);
  while (mix_frame_time(f) < t) ++f;
  while (f > 0 && mix_frame_time(f - 1) >= t) --f;
  return f;
}

// --- channels -------------------------------------------------------------------

AudioChannel::AudioChannel(std::string name, Render render) : name_(std::move(name)), render_(std::move(render)) {
  mixer().attach(this);
}

AudioChannel::~AudioChannel() { mixer().detach(this); }

bool AudioChannel::heard() const { return tap_on_ || mixer().has_sinks() || mixer().tap_on_; }

void AudioChannel::sync() { render_to(mix_frames_at(now_subticks())); }

void AudioChannel::render_to(int64_t frame) {
  if (frame <= pos_) return;
  int n = int(frame - pos_);
  Mixer& m = mixer();
  bool consuming = m.has_sinks() || m.tap_on_;
  if (!consuming) {
    pending_.clear();
    pending_first_ = frame;
  }
  if (!consuming && !tap_on_) {
    pos_ = frame;
    return;
  }
  size_t at = pending_.size();
  if (at == 0) pending_first_ = pos_;
  // The render writes every sample: the buffer grows without being cleared
  // (its capacity stays from one mix to the next).
  pending_.resize_uninit(at + size_t(n) * 2);
  int64_t first = pos_;
  pos_ = frame;  // before rendering: a render that syncs again must not recurse
  if (at == 0) pending_silent_ = true;
  rendered_silence_ = false;
  {
    DeviceWork work;
    render_(pending_.data() + at, n, first);
  }
  if (!rendered_silence_) pending_silent_ = false;
  if (tap_on_) tap_.insert(tap_.end(), pending_.data() + at, pending_.data() + pending_.size());
  if (!consuming) pending_.clear();
}

// --- the mixer ------------------------------------------------------------------

Mixer::Mixer() { tick_.set_callback([this] { periodic(); }, "audio-mix"); }

Mixer& mixer() {
  // Never destroyed: channels of long-lived devices detach during exit.
  static Mixer* m = new Mixer;
  return *m;
}

void Mixer::attach(AudioChannel* c) {
  c->pos_ = c->pending_first_ = mixed_;
  channels_.push_back(c);
}

void Mixer::detach(AudioChannel* c) { channels_.erase(std::remove(channels_.begin(), channels_.end(), c), channels_.end()); }

void Mixer::add_sink(AudioSink* s) {
  if (std::find(sinks_.begin(), sinks_.end(), s) == sinks_.end()) sinks_.push_back(s);
  keep_mixing();
}

void Mixer::tap_enable(bool on) {
  tap_on_ = on;
  keep_mixing();
}

// The periodic mix runs only while someone listens, so a PC with nothing to
// hear has no event of its own keeping an idle program alive.
void Mixer::keep_mixing() {
  bool consuming = !sinks_.empty() || tap_on_;
  if (consuming && !tick_.pending()) tick_.schedule_at(now() + kMixPeriod);
}

void Mixer::remove_sink(AudioSink* s) { sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), s), sinks_.end()); }

void Mixer::reset() {
  mixed_ = 0;
  tap_.clear();
  tap_on_ = false;
  for (AudioChannel* c : channels_) {
    c->pos_ = c->pending_first_ = 0;
    c->pending_.clear();
  }
  tick_.cancel();
  keep_mixing();
}

void Mixer::periodic() {
  mix_to_now();
  keep_mixing();
}

void Mixer::mix_to_now() {
  int64_t target = mix_frames_at(now_subticks());
  if (target <= mixed_) return;
  for (AudioChannel* c : channels_) c->render_to(target);
  bool consuming = !sinks_.empty() || tap_on_;
  if (!consuming) {
    mixed_ = target;
    return;
  }
  const int64_t n = target - mixed_;
  int32_t* acc = nullptr;  // cleared for the first channel that adds anything
  bool added = false;
  for (AudioChannel* c : channels_) {
    const int64_t have = int64_t(c->pending_.size() / 2);
    const int64_t from = mixed_ - c->pending_first_;  // index of frame mixed_ in pending
    // The frames of this mix the channel has: it may have started after the last one.
    const int64_t lo = std::max<int64_t>(0, -from), hi = std::min(n, have - from);
    if (lo < hi && !c->pending_silent_) {
      if (!added) {
        acc_.assign(size_t(n) * 2, 0);
        acc = acc_.data();
      }
      add_samples(acc + 2 * lo, c->pending_.data() + 2 * (from + lo), 2 * (hi - lo), c->gain_);
      added = true;
    }
    const int64_t used = std::clamp<int64_t>(target - c->pending_first_, 0, have);
    c->pending_.drop_front(size_t(used * 2));
    c->pending_first_ = target;
  }
  out_.resize(size_t(n) * 2);
  if (added) clamp_samples(out_.data(), acc, 2 * n);
  else std::fill(out_.begin(), out_.end(), int16_t(0));
  mixed_ = target;
  for (AudioSink* s : sinks_) s->write(out_.data(), int(n));
  if (tap_on_) tap_.insert(tap_.end(), out_.begin(), out_.end());
}

// --- the hold DAC ---------------------------------------------------------------

HoldDac::HoldDac(std::string name)
    : channel_(std::move(name), [this](int16_t* out, int count, int64_t first) { render(out, count, first); }) {}

void HoldDac::push(Ticks when, int16_t left, int16_t right) {
  // A stream of one level (a silent buffer played on) renders as a held
  // level, with nothing to meet frame by frame.
  if (holds(left, right)) return;
  last_l_ = left;
  last_r_ = right;
  if (!channel_.heard()) {
    points_.clear();
    head_ = 0;
    cur_l_ = left;
    cur_r_ = right;
    return;
  }
  points_.push_back(Point{when, left, right});
}

void HoldDac::render(int16_t* out, int count, int64_t first) {
  if (feed_) feed_();
  if (head_ == points_.size() && cur_l_ == 0 && cur_r_ == 0) channel_.rendered_silence();  // held at 0 throughout
  int i = 0;
  auto hold = [&](int until) {
    for (; i < until; ++i) {
      out[2 * i] = cur_l_;
      out[2 * i + 1] = cur_r_;
    }
  };
  while (i < count && head_ < points_.size()) {
    Ticks t = mix_frame_time(first + i);
    // A sample far ahead: the level holds up to the frame at or after its
    // moment (worked out once; near ones are met frame by frame).
    if (points_[head_].t - t > kFarTicks) {
      hold(int(std::clamp<int64_t>(first_frame_from(points_[head_].t) - first, i + 1, count)));
      continue;
    }
    while (head_ < points_.size() && points_[head_].t <= t) {
      cur_l_ = points_[head_].l;
      cur_r_ = points_[head_].r;
      ++head_;
    }
    hold(i + 1);
  }
  hold(count);  // past the last sample pushed
  if (head_ > 1024 && head_ * 2 > points_.size()) {
    points_.erase(points_.begin(), points_.begin() + long(head_));
    head_ = 0;
  }
}

// --- WAV output -----------------------------------------------------------------

namespace {
void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void wav_header(uint8_t* h, uint32_t data_bytes, int rate) {
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, 36 + data_bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);  // PCM
  put16(h + 22, 2);
  put32(h + 24, uint32_t(rate));
  put32(h + 28, uint32_t(rate) * 4);
  put16(h + 32, 4);
  put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, data_bytes);
}
}  // namespace

bool WavWriter::open(const std::string& path, std::string* error, int rate) {
  close();
  rate_ = rate;
  f_ = std::fopen(path.c_str(), "wb");
  if (!f_) {
    if (error) *error = "cannot create the audio file \"" + path + "\"";
    return false;
  }
  // A second and a half of sound a write: stdio's own few KiB would have
  // the file written some 40 times a second.
  // (glibc takes no size without a buffer of ours.)
  if (!buf_) buf_ = std::make_unique_for_overwrite<char[]>(kWavBuffer);
  std::setvbuf(f_, buf_.get(), _IOFBF, kWavBuffer);
  uint8_t h[44];
  wav_header(h, 0, rate_);
  std::fwrite(h, 1, sizeof h, f_);
  data_bytes_ = 0;
  return true;
}

void WavWriter::write(const int16_t* frames, int count) {
  if (!f_ || count <= 0) return;
  // A WAV file's sizes are 32-bit: stop short of 4 GiB rather than wrap.
  uint32_t bytes = uint32_t(count) * 4;
  if (uint64_t(data_bytes_) + bytes > 0xFFFFFF00u) return;
  if constexpr (std::endian::native == std::endian::little) {  // the file's order already
    std::fwrite(frames, 4, size_t(count), f_);
    data_bytes_ += bytes;
    return;
  }
  uint8_t buf[4096];
  int done = 0;
  while (done < count) {
    int n = std::min(count - done, int(sizeof buf / 4));
    for (int i = 0; i < n * 2; ++i) put16(buf + 2 * i, uint16_t(frames[2 * done + i]));
    std::fwrite(buf, 1, size_t(n) * 4, f_);
    done += n;
  }
  data_bytes_ += bytes;
}

void WavWriter::close() {
  if (!f_) return;
  uint8_t h[44];
  wav_header(h, data_bytes_, rate_);
  std::fseek(f_, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, f_);
  std::fclose(f_);
  f_ = nullptr;
}

}  // namespace pc
