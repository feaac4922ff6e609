#include "platform/host/audio_ring.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace pc {

namespace {
uint32_t power_of_two_at_least(uint32_t n) {
  uint32_t p = 1;
  while (p < n) p <<= 1;
  return p;
}
}  // namespace

AudioRing::AudioRing(uint32_t period)
    : block_(2 * std::max<uint32_t>(period, 1) + kMarginFrames),
      // Room for a block, the PC's lead over the host and a stalled
      // program's catching up (its frames come at once).
      mask_(power_of_two_at_least(4 * block_) - 1),
      ring_(size_t(mask_ + 1) * 2) {}

void AudioRing::write(const int16_t* frames, int count) {
  uint32_t head = head_.load(std::memory_order_relaxed);
  uint32_t tail = tail_.load(std::memory_order_acquire);
  uint32_t room = (mask_ + 1) - (head - tail);
  uint32_t n = std::min<uint32_t>(uint32_t(std::max(count, 0)), room);
  // Up to the ring's end, then from its start.
  const uint32_t at = head & mask_, first = std::min(n, mask_ + 1 - at);
  std::memcpy(ring_.data() + 2 * size_t(at), frames, size_t(first) * 4);
  std::memcpy(ring_.data(), frames + 2 * size_t(first), size_t(n - first) * 4);
  head_.store(head + n, std::memory_order_release);
}

void AudioRing::pull(int16_t* out, uint32_t count) {
  uint32_t tail = tail_.load(std::memory_order_relaxed);
  uint32_t avail = head_.load(std::memory_order_acquire) - tail;
  if (!playing_ && avail >= block_) {
    // Starting, or starting again after running dry: from the newest block,
    // so that what was held up behind a stall does not stay behind.
    tail += avail - block_;
    avail = block_;
    playing_ = true;
    started_ = true;
  } else if (playing_) {
    // The device's clock drifts from the host's: when the ring has held more
    // than a block and a period at every pull for a second, the sound has
    // fallen behind by that much, and goes back to one block. (A device late
    // after a host's delay pulls many periods at once: its ring runs low
    // then, and keeps all it has.)
    low_ = std::min(low_, avail);
    span_ += count;
    if (span_ >= uint32_t(kMixRate)) {
      if (low_ > block_ + count) {
        tail += low_ - block_;
        avail -= low_ - block_;
      }
      span_ = 0;
      low_ = UINT32_MAX;
    }
  }
  uint32_t n = playing_ ? std::min(avail, count) : 0;
  const uint32_t at = tail & mask_, first = std::min(n, mask_ + 1 - at);
  std::memcpy(out, ring_.data() + 2 * size_t(at), size_t(first) * 4);
  std::memcpy(out + 2 * size_t(first), ring_.data(), size_t(n - first) * 4);
  std::fill(out + 2 * size_t(n), out + 2 * size_t(count), int16_t(0));
  if (n < count) {
    if (started_) gap_frames_.fetch_add(count - n, std::memory_order_relaxed);
    playing_ = false;
    span_ = 0;
    low_ = UINT32_MAX;
  }
  tail_.store(tail + n, std::memory_order_release);
}

}  // namespace pc
