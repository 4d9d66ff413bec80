#pragma once
// The packed Goldilocks type over one vector register, written once over its lane operations
// `Ops` (detail/packed_goldilocks_avx2.h, detail/packed_goldilocks_avx512.h, each included only
// by the files compiled for its instruction set):
// - `Ops::V`, a register of `Ops::WIDTH` words; `zero()`, `broadcast(word)`, unaligned
//   `load(p)` and `store(p, v)`;
// - `add`, `sub`, `mul`, `neg`, `halve`, `sum_of_two_products`: per lane the very word the scalar
//   operation gives;
// - `equal(a, b)`: whether every lane agrees canonically;
// - for field/packed_dot_product.h: `high32`, `mul_low32` (the 32 x 32-bit product of the low
//   halves), a `DotState` with `dot_start`, `add_count_carry` and `dot_sums`.
// The arithmetic is forced inline, with the lane operations under it: the AIR evaluations that use
// it are functions of thousands of operations, where the compiler's size limits otherwise leave a
// call per product, which spills every live register around it.

#include <array>
#include <cstddef>
#include <cstdint>

#include "field/goldilocks.h"
#include "platform/inline.h"

namespace gq::field {

namespace detail {

// The integers one lane of a dot product accumulates (field/packed_dot_product.h): wrapping sums of
// the four 32 x 32-bit partial products and the carries out of them (lh and hl share theirs).
struct DotSums {
  std::uint64_t ll = 0, lh = 0, hl = 0, hh = 0;
  std::uint64_t carries_ll = 0, carries_mid = 0, carries_hh = 0;
};

// The sums of the lanes of the operations `Ops` from the stored registers of a kernel's state:
// ll, lh, hl, hh and the three carry counts, Ops::WIDTH words each. A template over the
// operations, so that each instruction set's files have a copy of their own.
template <class Ops>
std::array<DotSums, Ops::WIDTH> dot_sums_of(const std::uint64_t (&words)[7][Ops::WIDTH]) {
  std::array<DotSums, Ops::WIDTH> out;
  for (std::size_t l = 0; l < Ops::WIDTH; ++l) {
    out[l] = {words[0][l], words[1][l], words[2][l], words[3][l], words[4][l], words[5][l], words[6][l]};
  }
  return out;
}

}  // namespace detail

template <class Ops>
class PackedGoldilocksVector {
 public:
  using Scalar = Goldilocks;
  using Operations = Ops;
  using Register = typename Ops::V;
  static constexpr std::size_t WIDTH = Ops::WIDTH;

  PackedGoldilocksVector() : v_(Ops::zero()) {}
  // Broadcast.
  GQ_ALWAYS_INLINE PackedGoldilocksVector(Goldilocks x) : v_(Ops::broadcast(x.word())) {}
  explicit PackedGoldilocksVector(Register v) : v_(v) {}

  static PackedGoldilocksVector zero() { return PackedGoldilocksVector(); }
  static PackedGoldilocksVector one() { return PackedGoldilocksVector(Goldilocks::one()); }
  static PackedGoldilocksVector load(const Goldilocks* src) { return PackedGoldilocksVector(Ops::load(src)); }
  void store(Goldilocks* dst) const { Ops::store(dst, v_); }
  static PackedGoldilocksVector from_lanes(const std::array<Goldilocks, WIDTH>& lanes) { return load(lanes.data()); }
  std::array<Goldilocks, WIDTH> to_lanes() const {
    std::array<Goldilocks, WIDTH> r;
    store(r.data());
    return r;
  }
  Goldilocks lane(std::size_t i) const { return to_lanes()[i]; }
  Register raw() const { return v_; }

  GQ_ALWAYS_INLINE friend PackedGoldilocksVector operator+(PackedGoldilocksVector a, PackedGoldilocksVector b) {
    return PackedGoldilocksVector(Ops::add(a.v_, b.v_));
  }
  GQ_ALWAYS_INLINE friend PackedGoldilocksVector operator-(PackedGoldilocksVector a, PackedGoldilocksVector b) {
    return PackedGoldilocksVector(Ops::sub(a.v_, b.v_));
  }
  GQ_ALWAYS_INLINE friend PackedGoldilocksVector operator*(PackedGoldilocksVector a, PackedGoldilocksVector b) {
    return PackedGoldilocksVector(Ops::mul(a.v_, b.v_));
  }
  GQ_ALWAYS_INLINE friend PackedGoldilocksVector operator-(PackedGoldilocksVector a) { return PackedGoldilocksVector(Ops::neg(a.v_)); }
  GQ_ALWAYS_INLINE PackedGoldilocksVector& operator+=(PackedGoldilocksVector b) { return *this = *this + b; }
  GQ_ALWAYS_INLINE PackedGoldilocksVector& operator-=(PackedGoldilocksVector b) { return *this = *this - b; }
  GQ_ALWAYS_INLINE PackedGoldilocksVector& operator*=(PackedGoldilocksVector b) { return *this = *this * b; }
  // x0 y0 + x1 y1 with one reduction, lane by lane the word of the scalar `sum_of_two_products`.
  GQ_ALWAYS_INLINE static PackedGoldilocksVector sum_of_two_products(PackedGoldilocksVector x0,
                                                                           PackedGoldilocksVector y0,
                                                                           PackedGoldilocksVector x1,
                                                                           PackedGoldilocksVector y1) {
    return PackedGoldilocksVector(Ops::sum_of_two_products(x0.v_, y0.v_, x1.v_, y1.v_));
  }
  GQ_ALWAYS_INLINE PackedGoldilocksVector square() const { return *this * *this; }
  GQ_ALWAYS_INLINE PackedGoldilocksVector doubled() const { return *this + *this; }
  PackedGoldilocksVector halve() const { return PackedGoldilocksVector(Ops::halve(v_)); }
  // Lane-wise canonical equality of all lanes.
  friend bool operator==(PackedGoldilocksVector a, PackedGoldilocksVector b) { return Ops::equal(a.v_, b.v_); }

 private:
  Register v_;
};

}  // namespace gq::field
