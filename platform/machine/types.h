// Field types for records laid out byte by byte: alignment 1, little-endian,
// so a struct of them has exactly the size and offsets of the stored record.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace pc {

using U8 = uint8_t;
using I8 = int8_t;

template <class V>
class LeField {
  static_assert(std::is_integral_v<V>);
  uint8_t b_[sizeof(V)];

 public:
  using value_type = V;
  LeField() = default;
  constexpr LeField(V v) { set(v); }  // NOLINT: implicit on purpose, fields read like ints

  constexpr V get() const {
    std::make_unsigned_t<V> u = 0;
    for (unsigned i = 0; i < sizeof(V); ++i) u |= std::make_unsigned_t<V>(b_[i]) << (8 * i);
    return static_cast<V>(u);
  }
  constexpr void set(V v) {
    auto u = static_cast<std::make_unsigned_t<V>>(v);
    for (unsigned i = 0; i < sizeof(V); ++i) b_[i] = uint8_t(u >> (8 * i));
  }
  constexpr operator V() const { return get(); }  // NOLINT
  constexpr LeField& operator=(V v) { set(v); return *this; }

  template <class X> LeField& operator+=(X x) { set(V(get() + x)); return *this; }
  template <class X> LeField& operator-=(X x) { set(V(get() - x)); return *this; }
  template <class X> LeField& operator*=(X x) { set(V(get() * x)); return *this; }
  template <class X> LeField& operator/=(X x) { set(V(get() / x)); return *this; }
  template <class X> LeField& operator%=(X x) { set(V(get() % x)); return *this; }
  template <class X> LeField& operator&=(X x) { set(V(get() & x)); return *this; }
  template <class X> LeField& operator|=(X x) { set(V(get() | x)); return *this; }
  template <class X> LeField& operator^=(X x) { set(V(get() ^ x)); return *this; }
  template <class X> LeField& operator<<=(X x) { set(V(get() << x)); return *this; }
  template <class X> LeField& operator>>=(X x) { set(V(get() >> x)); return *this; }
  LeField& operator++() { set(V(get() + 1)); return *this; }
  LeField& operator--() { set(V(get() - 1)); return *this; }
  V operator++(int) { V o = get(); set(V(o + 1)); return o; }
  V operator--(int) { V o = get(); set(V(o - 1)); return o; }
};

using U16 = LeField<uint16_t>;
using I16 = LeField<int16_t>;
using U32 = LeField<uint32_t>;
using I32 = LeField<int32_t>;
static_assert(sizeof(U16) == 2 && alignof(U16) == 1);
static_assert(sizeof(I32) == 4 && alignof(I32) == 1);
static_assert(std::is_trivially_copyable_v<U32>);

// Where the arena lies and how far addresses reach in it (0 until the arena
// is made): kept by memory.cpp, read by the inline fast path of linear().
struct LinearWindow {
  uint8_t* base = nullptr;
  uint32_t limit = 0;
};
extern LinearWindow g_linear_window;
uint8_t* linear_slow(uint32_t addr);  // the arena not made yet, or an address past the top

// Host pointer to a linear address. Every record access goes through here,
// so the common case is one compare.
inline uint8_t* linear(uint32_t addr) {
  const LinearWindow& w = g_linear_window;
  if (addr < w.limit) [[likely]]
    return w.base + addr;
  return linear_slow(addr);
}
uint32_t linear_of(const void* host_ptr);  // the inverse; the pointer must lie in the arena

// A 32-bit linear address stored in a record, pointing at a T in the arena.
// 0 is the null pointer.
template <class T>
class Ptr32 {
  U32 a_;

 public:
  Ptr32() = default;
  explicit Ptr32(uint32_t addr) : a_(addr) {}
  Ptr32(std::nullptr_t) : a_(0u) {}  // NOLINT
  Ptr32(T* p) : a_(p ? linear_of(p) : 0u) {}  // NOLINT

  uint32_t addr() const { return a_; }
  void set_addr(uint32_t a) { a_ = a; }
  T* get() const { return a_ ? reinterpret_cast<T*>(linear(a_)) : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  T& operator[](int32_t i) const { return get()[i]; }
  explicit operator bool() const { return a_ != 0u; }
  Ptr32& operator=(T* p) { a_ = p ? linear_of(p) : 0u; return *this; }
  Ptr32& operator=(std::nullptr_t) { a_ = 0u; return *this; }
  Ptr32 operator+(int32_t n) const { return Ptr32(uint32_t(a_ + n * int32_t(sizeof(T)))); }
  Ptr32 operator-(int32_t n) const { return Ptr32(uint32_t(a_ - n * int32_t(sizeof(T)))); }
  Ptr32& operator+=(int32_t n) { a_ = uint32_t(a_ + n * int32_t(sizeof(T))); return *this; }
  Ptr32& operator++() { a_ = uint32_t(a_ + sizeof(T)); return *this; }
  friend bool operator==(const Ptr32& a, const Ptr32& b) { return a.addr() == b.addr(); }
};
static_assert(sizeof(Ptr32<int>) == 4 && alignof(Ptr32<int>) == 1);

// A far pointer: selector and offset, as DOS 35h/25h and DPMI 0204h/0205h hand
// out and take. Stored in records as 6 bytes (offset, then selector). 0:0 is never valid.
struct FarPtr {
  U32 offset;
  U16 selector;
  FarPtr() : offset(0u), selector(uint16_t(0)) {}
  FarPtr(uint16_t sel, uint32_t off) : offset(off), selector(sel) {}
  explicit operator bool() const { return uint32_t(offset) != 0 || uint16_t(selector) != 0; }
  friend bool operator==(const FarPtr& a, const FarPtr& b) {
    return uint32_t(a.offset) == uint32_t(b.offset) && uint16_t(a.selector) == uint16_t(b.selector);
  }
};
static_assert(sizeof(FarPtr) == 6 && alignof(FarPtr) == 1);

// A real-mode segment:offset pair as stored in the interrupt vector table.
struct RealPtr {
  U16 offset;
  U16 segment;
  uint32_t linear_address() const { return (uint32_t(segment) << 4) + uint32_t(offset); }
  explicit operator bool() const { return uint16_t(offset) != 0 || uint16_t(segment) != 0; }
};
static_assert(sizeof(RealPtr) == 4);

}  // namespace pc
