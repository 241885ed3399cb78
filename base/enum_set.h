// TEnumSet: a small bit set of the members of an enumeration.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

// A fixed-size bit set indexed by the members of an unscoped enumeration E whose values lie in [0, N).
// All operations are constexpr and never allocate.
template <typename E, size_t N = 64>
class TEnumSet {
  static_assert(std::is_enum_v<E>, "TEnumSet holds enumeration members");
  static constexpr size_t kWords = (N + 63) / 64;

 public:
  constexpr TEnumSet() = default;
  constexpr TEnumSet(std::initializer_list<E> Members) {
    for (E m : Members) Include(m);
  }

  constexpr bool Contains(E M) const {
    const size_t i = Index(M);
    return i < N && (Words[i / 64] >> (i % 64)) & 1u;
  }
  constexpr TEnumSet& Include(E M) {
    const size_t i = Index(M);
    if (i < N) Words[i / 64] |= uint64_t{1} << (i % 64);
    return *this;
  }
  constexpr TEnumSet& Exclude(E M) {
    const size_t i = Index(M);
    if (i < N) Words[i / 64] &= ~(uint64_t{1} << (i % 64));
    return *this;
  }
  constexpr bool Empty() const {
    for (uint64_t w : Words)
      if (w) return false;
    return true;
  }
  constexpr size_t Count() const {
    size_t c = 0;
    for (uint64_t w : Words) c += static_cast<size_t>(std::popcount(w));
    return c;
  }
  constexpr void Clear() {
    for (uint64_t& w : Words) w = 0;
  }

  // Union (+), difference (-) and intersection (*).
  constexpr TEnumSet operator+(const TEnumSet& O) const {
    TEnumSet r;
    for (size_t i = 0; i < kWords; ++i) r.Words[i] = Words[i] | O.Words[i];
    return r;
  }
  constexpr TEnumSet operator-(const TEnumSet& O) const {
    TEnumSet r;
    for (size_t i = 0; i < kWords; ++i) r.Words[i] = Words[i] & ~O.Words[i];
    return r;
  }
  constexpr TEnumSet operator*(const TEnumSet& O) const {
    TEnumSet r;
    for (size_t i = 0; i < kWords; ++i) r.Words[i] = Words[i] & O.Words[i];
    return r;
  }
  constexpr TEnumSet& operator+=(const TEnumSet& O) { return *this = *this + O; }
  constexpr TEnumSet& operator-=(const TEnumSet& O) { return *this = *this - O; }
  constexpr TEnumSet& operator*=(const TEnumSet& O) { return *this = *this * O; }
  constexpr TEnumSet operator+(E M) const { return TEnumSet(*this).Include(M); }
  constexpr TEnumSet operator-(E M) const { return TEnumSet(*this).Exclude(M); }
  constexpr TEnumSet& operator+=(E M) { return Include(M); }
  constexpr TEnumSet& operator-=(E M) { return Exclude(M); }

  // True when every member of O is in this set.
  constexpr bool ContainsAll(const TEnumSet& O) const { return (O - *this).Empty(); }
  constexpr bool Intersects(const TEnumSet& O) const { return !(*this * O).Empty(); }

  constexpr bool operator==(const TEnumSet& O) const {
    for (size_t i = 0; i < kWords; ++i)
      if (Words[i] != O.Words[i]) return false;
    return true;
  }

  // The raw bits of the first word, for sets stored as integers.
  constexpr uint64_t Bits() const { return Words[0]; }
  static constexpr TEnumSet FromBits(uint64_t Bits) {
    TEnumSet r;
    r.Words[0] = N >= 64 ? Bits : Bits & ((uint64_t{1} << N) - 1);
    return r;
  }

 private:
  static constexpr size_t Index(E M) {
    return static_cast<size_t>(static_cast<std::underlying_type_t<E>>(M));
  }
  uint64_t Words[kWords] = {};
};
