// zlib's inflate as the decoders' yardstick: the same bytes, packed by zlib
// at its best compression and inflated whole.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace bench_yardstick {

class ZlibInflate {
 public:
  explicit ZlibInflate(const std::vector<uint8_t>& data) : out_(data.size()) {
    uLongf n = compressBound(uLong(data.size()));
    packed_.resize(n);
    compress2(packed_.data(), &n, data.data(), uLong(data.size()), Z_BEST_COMPRESSION);
    packed_.resize(n);
  }
  void operator()() {
    uLongf n = uLongf(out_.size());
    uncompress(out_.data(), &n, packed_.data(), uLong(packed_.size()));
  }
  size_t packed_size() const { return packed_.size(); }

 private:
  std::vector<uint8_t> packed_, out_;
};

}  // namespace bench_yardstick
