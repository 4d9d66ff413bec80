#pragma once
// The packed Goldilocks type over one vector register, written once over its lane operations
// `Ops` (detail/packed_goldilocks_avx2.h, detail/packed_goldilocks_avx512.h):
// - `Ops::V`, a register of `Ops::WIDTH` words; `zero()`, `broadcast(word)`, unaligned
//   `load(p)` and `store(p, v)`;
// - `add`, `sub`, `mul`, `neg`, `halve`: per lane the very word the scalar operation gives;
// - `equal(a, b)`: whether every lane agrees canonically.

#include <array>
#include <cstddef>

#include "field/goldilocks.h"

namespace gq::field {

template <class Ops>
class PackedGoldilocksVector {
 public:
  using Scalar = Goldilocks;
  using Register = typename Ops::V;
  static constexpr std::size_t WIDTH = Ops::WIDTH;

  PackedGoldilocksVector() : v_(Ops::zero()) {}
  // Broadcast.
  PackedGoldilocksVector(Goldilocks x) : v_(Ops::broadcast(x.word())) {}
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

  friend PackedGoldilocksVector operator+(PackedGoldilocksVector a, PackedGoldilocksVector b) {
    return PackedGoldilocksVector(Ops::add(a.v_, b.v_));
  }
  friend PackedGoldilocksVector operator-(PackedGoldilocksVector a, PackedGoldilocksVector b) {
    return PackedGoldilocksVector(Ops::sub(a.v_, b.v_));
  }
  friend PackedGoldilocksVector operator*(PackedGoldilocksVector a, PackedGoldilocksVector b) {
    return PackedGoldilocksVector(Ops::mul(a.v_, b.v_));
  }
  friend PackedGoldilocksVector operator-(PackedGoldilocksVector a) { return PackedGoldilocksVector(Ops::neg(a.v_)); }
  PackedGoldilocksVector& operator+=(PackedGoldilocksVector b) { return *this = *this + b; }
  PackedGoldilocksVector& operator-=(PackedGoldilocksVector b) { return *this = *this - b; }
  PackedGoldilocksVector& operator*=(PackedGoldilocksVector b) { return *this = *this * b; }
  PackedGoldilocksVector square() const { return *this * *this; }
  PackedGoldilocksVector doubled() const { return *this + *this; }
  PackedGoldilocksVector halve() const { return PackedGoldilocksVector(Ops::halve(v_)); }
  // Lane-wise canonical equality of all lanes.
  friend bool operator==(PackedGoldilocksVector a, PackedGoldilocksVector b) { return Ops::equal(a.v_, b.v_); }

 private:
  Register v_;
};

}  // namespace gq::field
