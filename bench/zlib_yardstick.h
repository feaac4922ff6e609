// zlib's inflate as the decoders' yardstick: the same bytes, packed by zlib
// at its best compression and inflated whole; given several inputs, as the
// decoder is, it inflates each in turn.
#pragma once
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace bench_yardstick {

class ZlibInflate {
 public:
  explicit ZlibInflate(const std::vector<const std::vector<uint8_t>*>& inputs) {
    for (const std::vector<uint8_t>* data : inputs) {
      uLongf n = compressBound(uLong(data->size()));
      std::vector<uint8_t>& packed = packed_.emplace_back(n);
      compress2(packed.data(), &n, data->data(), uLong(data->size()), Z_BEST_COMPRESSION);
      packed.resize(n);
      out_.resize(std::max(out_.size(), data->size()));
    }
  }
  void operator()() {
    next_ = (next_ + 1) % packed_.size();
    uLongf n = uLongf(out_.size());
    uncompress(out_.data(), &n, packed_[next_].data(), uLong(packed_[next_].size()));
  }
  // Of all the inputs.
  size_t packed_size() const {
    size_t n = 0;
    for (const std::vector<uint8_t>& p : packed_) n += p.size();
    return n;
  }

 private:
  std::vector<std::vector<uint8_t>> packed_;
  std::vector<uint8_t> out_;
  size_t next_ = 0;
};

}  // namespace bench_yardstick
