#pragma once
// Packed Goldilocks: several field elements processed as one value, lane by lane.
//
// Three types with the same operations:
// - `PackedGoldilocksPortable`: four `Goldilocks` lanes in plain scalar code; always compiled,
//   the oracle for the vector kernels;
// - `PackedGoldilocksAvx2` (when the build targets AVX2): four lanes in one 256-bit register;
// - `PackedGoldilocksAvx512` (when it targets AVX-512 F and DQ): eight lanes in one 512-bit
//   register.
// `PackedGoldilocks` names the four-lane type the build uses: the packed AIR evaluation and its
// callers are built for four lanes (and, in builds that target AVX-512, for eight as well, which
// the quotient runs). `PackedGoldilocksWidest` names the widest type the build has, for loops whose lane count is their own affair (this folder's bulk vector and matrix
// operations). Generic code asks either for `WIDTH`.
//
// Lanes hold words exactly as `Goldilocks` does (any word, not canonicalised by arithmetic).
// Addition, subtraction, negation, multiplication and `sum_of_two_products` give per lane the
// very word the scalar operation gives, so packed and scalar code agree bit for bit, not only
// canonically.
// Loads and stores need no alignment.

#include <array>
#include <cstddef>
#include <span>

#include "field/goldilocks.h"

namespace gq::field {

// x0 * y0 + x1 * y1 with one reduction: the two 128-bit products are added, an overflow of 128
// bits is folded in as 2^128 mod p = 0xFFFFFFFE00000001, and the sum is reduced once. The packed
// types give the same word in every lane.
constexpr Goldilocks sum_of_two_products(Goldilocks x0, Goldilocks y0, Goldilocks x1, Goldilocks y1) {
  const u128 p0 = static_cast<u128>(x0.word()) * y0.word();
  const u128 p1 = static_cast<u128>(x1.word()) * y1.word();
  u128 s = p0 + p1;
  if (s < p0) s += 0xFFFFFFFE00000001ULL;  // cannot carry again
  return reduce128(s);
}

class PackedGoldilocksPortable {
 public:
  using Scalar = Goldilocks;
  static constexpr std::size_t WIDTH = 4;

  constexpr PackedGoldilocksPortable() = default;
  // Broadcast.
  constexpr PackedGoldilocksPortable(Goldilocks x) : lanes_{x, x, x, x} {}

  static constexpr PackedGoldilocksPortable zero() { return PackedGoldilocksPortable(Goldilocks::zero()); }
  static constexpr PackedGoldilocksPortable one() { return PackedGoldilocksPortable(Goldilocks::one()); }
  static PackedGoldilocksPortable load(const Goldilocks* src) {
    PackedGoldilocksPortable r;
    for (std::size_t i = 0; i < WIDTH; ++i) r.lanes_[i] = src[i];
    return r;
  }
  void store(Goldilocks* dst) const {
    for (std::size_t i = 0; i < WIDTH; ++i) dst[i] = lanes_[i];
  }
  static PackedGoldilocksPortable from_lanes(const std::array<Goldilocks, WIDTH>& lanes) {
    return load(lanes.data());
  }
  std::array<Goldilocks, WIDTH> to_lanes() const { return lanes_; }
  Goldilocks lane(std::size_t i) const { return lanes_[i]; }

  friend PackedGoldilocksPortable operator+(const PackedGoldilocksPortable& a, const PackedGoldilocksPortable& b) {
    return a.zip(b, [](Goldilocks x, Goldilocks y) { return x + y; });
  }
  friend PackedGoldilocksPortable operator-(const PackedGoldilocksPortable& a, const PackedGoldilocksPortable& b) {
    return a.zip(b, [](Goldilocks x, Goldilocks y) { return x - y; });
  }
  friend PackedGoldilocksPortable operator*(const PackedGoldilocksPortable& a, const PackedGoldilocksPortable& b) {
    return a.zip(b, [](Goldilocks x, Goldilocks y) { return x * y; });
  }
  friend PackedGoldilocksPortable operator-(const PackedGoldilocksPortable& a) {
    return a.zip(a, [](Goldilocks x, Goldilocks) { return -x; });
  }
  PackedGoldilocksPortable& operator+=(const PackedGoldilocksPortable& b) { return *this = *this + b; }
  PackedGoldilocksPortable& operator-=(const PackedGoldilocksPortable& b) { return *this = *this - b; }
  PackedGoldilocksPortable& operator*=(const PackedGoldilocksPortable& b) { return *this = *this * b; }
  static PackedGoldilocksPortable sum_of_two_products(const PackedGoldilocksPortable& x0,
                                                      const PackedGoldilocksPortable& y0,
                                                      const PackedGoldilocksPortable& x1,
                                                      const PackedGoldilocksPortable& y1) {
    PackedGoldilocksPortable r;
    for (std::size_t i = 0; i < WIDTH; ++i)
      r.lanes_[i] = field::sum_of_two_products(x0.lanes_[i], y0.lanes_[i], x1.lanes_[i], y1.lanes_[i]);
    return r;
  }
  PackedGoldilocksPortable square() const { return *this * *this; }
  PackedGoldilocksPortable doubled() const { return *this + *this; }
  PackedGoldilocksPortable halve() const {
    return zip(*this, [](Goldilocks x, Goldilocks) { return x.halve(); });
  }
  // Lane-wise canonical equality of all lanes.
  friend bool operator==(const PackedGoldilocksPortable& a, const PackedGoldilocksPortable& b) {
    return a.lanes_ == b.lanes_;
  }

 private:
  template <class F>
  PackedGoldilocksPortable zip(const PackedGoldilocksPortable& b, F f) const {
    PackedGoldilocksPortable r;
    for (std::size_t i = 0; i < WIDTH; ++i) r.lanes_[i] = f(lanes_[i], b.lanes_[i]);
    return r;
  }

  std::array<Goldilocks, WIDTH> lanes_{};
};

}  // namespace gq::field

#include "field/detail/simd_target.h"

#if defined(__AVX2__)
#include "field/detail/packed_goldilocks_avx2.h"
namespace gq::field {
using PackedGoldilocks = PackedGoldilocksAvx2;
inline constexpr bool packed_goldilocks_is_avx2 = true;
}  // namespace gq::field
#else
namespace gq::field {
using PackedGoldilocks = PackedGoldilocksPortable;
inline constexpr bool packed_goldilocks_is_avx2 = false;
}  // namespace gq::field
#endif

#if defined(GQ_FIELD_AVX512)
#include "field/detail/packed_goldilocks_avx512.h"
namespace gq::field {
using PackedGoldilocksWidest = PackedGoldilocksAvx512;
}  // namespace gq::field
#else
namespace gq::field {
using PackedGoldilocksWidest = PackedGoldilocks;
}  // namespace gq::field
#endif
