// A 64-bit digest of a long byte stream: a whole world every turn, the frames
// and sound a benchmark made, where FNV-1a (fnv_hash.h) would cost more than
// the work it checks. Eight independent lanes, each taking 16 bytes of a
// 128-byte stripe through one 64 x 64 -> 128-bit multiply, so that hashing
// costs little more than reading. The value depends only on the bytes fed,
// not on how they were split, and is the same on every host.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pc {

class StreamHash {
 public:
  StreamHash() {
    for (int k = 0; k < kLanes; ++k) lane_[k] = kPrime3 * uint64_t(k + 1);
  }

  void bytes(const void* p, size_t n) {
    auto b = static_cast<const uint8_t*>(p);
    total_ += n;
    if (held_ > 0) {
      size_t take = n < kStripe - held_ ? n : kStripe - held_;
      std::memcpy(stripe_ + held_, b, take);
      held_ += take;
      b += take;
      n -= take;
      if (held_ < kStripe) return;
      mix(stripe_, kStripe);
      held_ = 0;
    }
    size_t whole = n - n % kStripe;
    mix(b, whole);
    std::memcpy(stripe_, b + whole, n - whole);
    held_ = n - whole;
  }

  uint64_t value() const {
    uint64_t h = total_ * kPrime1;
    for (int k = 0; k < kLanes; ++k) h = lane_round(rotl(h, 23), lane_[k], uint64_t(k) * kPrime3);
    for (size_t i = 0; i < held_; ++i) h = rotl(h ^ (stripe_[i] * kPrime3), 11) * kPrime1;
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    return h ^ (h >> 32);
  }

 private:
  static constexpr int kLanes = 8;
  static constexpr size_t kStripe = 16 * kLanes;
  static constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
  static constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
  static constexpr uint64_t kPrime3 = 0x165667B19E3779F9ull;

  static uint64_t rotl(uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }

  static uint64_t load64(const uint8_t* p) {  // little-endian on every host
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
  }

  // Both halves of the product folded together; the lane is added back so
  // that a product of 0 does not forget what came before.
  static uint64_t lane_round(uint64_t lane, uint64_t a, uint64_t b) {
    unsigned __int128 m = (unsigned __int128)(a ^ lane ^ kPrime1) * (b ^ kPrime2);
    return (uint64_t(m) ^ uint64_t(m >> 64)) + lane;
  }

  void mix(const uint8_t* b, size_t n) {
    // The lanes in locals: the bytes may alias them as far as the compiler knows.
    uint64_t l0 = lane_[0], l1 = lane_[1], l2 = lane_[2], l3 = lane_[3];
    uint64_t l4 = lane_[4], l5 = lane_[5], l6 = lane_[6], l7 = lane_[7];
    for (; n >= kStripe; b += kStripe, n -= kStripe) {
      l0 = lane_round(l0, load64(b), load64(b + 8));
      l1 = lane_round(l1, load64(b + 16), load64(b + 24));
      l2 = lane_round(l2, load64(b + 32), load64(b + 40));
      l3 = lane_round(l3, load64(b + 48), load64(b + 56));
      l4 = lane_round(l4, load64(b + 64), load64(b + 72));
      l5 = lane_round(l5, load64(b + 80), load64(b + 88));
      l6 = lane_round(l6, load64(b + 96), load64(b + 104));
      l7 = lane_round(l7, load64(b + 112), load64(b + 120));
    }
    lane_[0] = l0, lane_[1] = l1, lane_[2] = l2, lane_[3] = l3;
    lane_[4] = l4, lane_[5] = l5, lane_[6] = l6, lane_[7] = l7;
  }

  uint64_t lane_[kLanes];
  uint8_t stripe_[kStripe];
  size_t held_ = 0;
  uint64_t total_ = 0;
};

}  // namespace pc
