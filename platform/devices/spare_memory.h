// A card's sample memory handed on from the card of an earlier power-on to
// the next, which clears only the stretches it wrote: a PC powered on for
// every fuzz input would otherwise allocate and clear megabytes each time.
// Each kind of card (the Owner type) keeps a few, one for each size of board
// in use; PCs on other threads keep their own.
#pragma once
#include <algorithm>
#include <cstddef>
#include <vector>

namespace pc {

template <class T>
class SampleMemory {
 public:
  // Memory of `size` zeroes, a spare one when there is one of that size.
  template <class Owner>
  static SampleMemory fresh(size_t size) {
    std::vector<SampleMemory>& spares = spares_of<Owner>();
    for (size_t i = 0; i < spares.size(); ++i) {
      if (spares[i].size() != size) continue;
      SampleMemory m = std::move(spares[i]);
      spares.erase(spares.begin() + long(i));
      m.clear_written();
      return m;
    }
    SampleMemory m;
    m.words_.assign(size, T(0));
    m.written_.assign((size + kStretch - 1) / kStretch, false);
    return m;
  }
  // Gives the memory back for a later card.
  template <class Owner>
  void keep() {
    std::vector<SampleMemory>& spares = spares_of<Owner>();
    if (spares.size() >= kSpares) spares.erase(spares.begin());
    spares.push_back(std::move(*this));
    words_.clear();
    written_.clear();
  }

  size_t size() const { return words_.size(); }
  bool empty() const { return words_.empty(); }
  const T* data() const { return words_.data(); }
  T operator[](size_t i) const { return words_[i]; }
  void put(size_t i, T value) {
    words_[i] = value;
    written_[i / kStretch] = true;
  }

 private:
  static constexpr size_t kSpares = 3;
  static constexpr size_t kStretch = 4096;  // elements cleared together
  void clear_written() {
    for (size_t k = 0; k < written_.size(); ++k) {
      if (!written_[k]) continue;
      auto first = words_.begin() + long(k * kStretch);
      std::fill(first, first + long(std::min(kStretch, words_.size() - k * kStretch)), T(0));
      written_[k] = false;
    }
  }
  template <class Owner>
  static std::vector<SampleMemory>& spares_of() {
    thread_local std::vector<SampleMemory> s;
    return s;
  }
  std::vector<T> words_;
  std::vector<bool> written_;  // each stretch holds a value put there
};

}  // namespace pc
