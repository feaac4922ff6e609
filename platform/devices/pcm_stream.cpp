/*
 * Runs a card's PCM playback lazily: frames are only taken when catch_up runs, from the DAC's
 * feed, the DMA sync hook, the card's own accesses, every setter here and the block-end event.
 * Each catch-up pulls every frame due by now from the DMA channel, converts it to signed 16 bits
 * and pushes it, stamped with its due time, to the tap and the DAC. A scheduled event fires at the
 * frame holding the block's last unit, runs the card's callback and moves the counter's end on by
 * the reload. Every setter catches up first, so frames already due play under the old settings.
 */
#include "platform/devices/pcm_stream.h"

#include <algorithm>

#include "platform/devices/dma8237.h"
#include "platform/machine/cpu.h"

namespace pc {

PcmStream::PcmStream(const char* name) : dac_(name) {
  block_event_.set_callback([this] { block_end(); }, "pcm-block");
  dac_.set_feed([this] { catch_up(); });
  dma_hook_ = dma().add_sync_hook([this] { catch_up(); });
}

PcmStream::~PcmStream() { dma().remove_sync_hook(dma_hook_); }

void PcmStream::start(int dma_channel, Format f, int64_t num, int64_t den, uint64_t block_units, bool auto_init) {
  catch_up();
  running_ = true;
  auto_init_ = auto_init;
  dma_ = dma_channel < 0 ? -1 : dma_channel & 7;
  format_ = f;
  // Clamping to at least 1 keeps frame_time and catch_up from dividing by zero.
  num_ = std::max<int64_t>(num, 1);
  den_ = std::max<int64_t>(den, 1);
  t0_ = now();
  k0_ = frames_ = 0;
  units_ = 0;
  reload_ = block_units ? block_units : 1;
  block_end_ = reload_;
  bytes_.clear();
  schedule_block_end();
}

void PcmStream::stop() {
  catch_up();
  running_ = false;
  block_event_.cancel();
}

void PcmStream::set_dma_channel(int dma_channel) {
  catch_up();
  dma_ = dma_channel < 0 ? -1 : dma_channel & 7;
  schedule_block_end();
}

void PcmStream::set_frame_time(int64_t num, int64_t den) {
  catch_up();
  t0_ = now();
  // Rebasing on frames_ keeps the times of frames already played; the next frame falls due num/den
  // ticks (rounded up) after now.
  k0_ = frames_;
  num_ = std::max<int64_t>(num, 1);
  den_ = std::max<int64_t>(den, 1);
  schedule_block_end();
}

void PcmStream::set_gain(int left256, int right256) {
  dac_.channel().sync();
  gain_l_ = left256;
  gain_r_ = right256;
}

Ticks PcmStream::frame_time(uint64_t n) const {
  // A ceiling division in 128 bits: for num 3, den 2 and n - k0 = 3, d is 9 and the frame falls 5
  // ticks after t0.
  __int128 d = __int128(n - k0_) * num_;
  return t0_ + Ticks((d + den_ - 1) / den_);
}

void PcmStream::schedule_block_end() {
  if (!running_) {
    block_event_.cancel();
    return;
  }
  // The frame that holds the block's last unit.
  int unit_bytes = dma_ >= 0 && Dma8237::is_word_channel(dma_) ? 2 : 1;
  uint64_t bytes = block_end_ * uint64_t(unit_bytes);
  // For example, 16-bit stereo (4 bytes a frame) on a word channel with block_end_ 1000 gives 2000
  // bytes, so frame 500.
  uint64_t frame = (bytes + uint64_t(format_.frame_bytes()) - 1) / uint64_t(format_.frame_bytes());
  // At least frames_ + 1, as earlier frames have played already, and never before now.
  block_event_.schedule_at(std::max(now(), frame_time(std::max(frame, frames_ + 1))));
}

bool PcmStream::take_unit() {
  uint16_t v;
  // One DMA unit a call; a word channel gives two bytes, low first.
  if (dma_ < 0 || dma().take(dma_, &v, 1) != 1) return false;
  ++units_;
  bytes_.push_back(uint8_t(v));
  if (Dma8237::is_word_channel(dma_)) bytes_.push_back(uint8_t(v >> 8));
  return true;
}

void PcmStream::emit_frame(Ticks t) {
  auto sample = [&]() -> int16_t {
    if (format_.bits16) {
      // Little-endian; unsigned data is moved to signed by taking 32768 off.
      uint16_t v = uint16_t(bytes_[0] | bytes_[1] << 8);
      bytes_.pop_front();
      bytes_.pop_front();
      return format_.is_signed ? int16_t(v) : int16_t(int(v) - 32768);
    }
    uint8_t b = bytes_.front();
    bytes_.pop_front();
    return format_.is_signed ? int16_t(int8_t(b) * 256) : int16_t((int(b) - 128) * 256);
  };
  int16_t l = sample();
  int16_t r = format_.stereo ? sample() : l;
  tap_.push(t, l, r);
  dac_.push(t, int16_t((int32_t(l) * gain_l_) >> 8), int16_t((int32_t(r) * gain_r_) >> 8));
}

void PcmStream::catch_up() {
  if (!running_) return;
  Ticks t = now();
  if (t < t0_) return;
  DeviceWork work;
  // The frames whose time is at most t: frame n's ceiling time is at most t exactly when n - k0 is
  // at most floor((t - t0) * den / num).
  uint64_t due = k0_ + uint64_t(__int128(t - t0_) * den_ / num_);
  size_t need = size_t(format_.frame_bytes());
  while (frames_ < due) {
    while (bytes_.size() < need) {
      // The counter stops at its end until the block end has reloaded it.
      if (units_ >= block_end_ || !take_unit()) {
        if (units_ < block_end_) {
          // No DMA request answered: the card waits, its clock starting again from here.
          t0_ = t;
          k0_ = frames_;
          schedule_block_end();
        }
        return;
      }
    }
    ++frames_;
    emit_frame(frame_time(frames_));
  }
}

void PcmStream::block_end() {
  if (!running_) return;
  catch_up();
  if (units_ < block_end_) {
    // Waiting for DMA, or the block's units are not all due yet.
    schedule_block_end();
    return;
  }
  // The callback may stop or restart the stream, hence the check of running_ after it.
  if (block_end_fn_) block_end_fn_();
  if (!running_) return;
  if (!auto_init_) {
    running_ = false;
    return;
  }
  // The second catch-up takes the frames held back at the old end.
  block_end_ += reload_;
  catch_up();
  schedule_block_end();
}

}  // namespace pc
