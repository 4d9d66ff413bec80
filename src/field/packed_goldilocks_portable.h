#pragma once
// PackedGoldilocksPortable: four `Goldilocks` lanes in plain scalar code, the packed type every
// build has. The oracle of the vector lane types (detail/packed_goldilocks_avx2.h: four lanes in
// one AVX2 register; detail/packed_goldilocks_avx512.h: eight in one AVX-512 register), which
// only the files compiled for their instruction sets include.
//
// All three have the same operations, and lanes hold words exactly as `Goldilocks` does (any
// word, not canonicalised by arithmetic): addition, subtraction, negation, multiplication and
// `sum_of_two_products` give per lane the very word the scalar operation gives, so packed and
// scalar code agree bit for bit, not only canonically. Generic code asks for `WIDTH`. Loads and
// stores need no alignment.

#include <array>
#include <cstddef>

#include "field/goldilocks.h"

namespace gq::field {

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

  friend PackedGoldilocksPortable operator+(const PackedGoldilocksPortable& a,
                                            const PackedGoldilocksPortable& b) {
    return a.zip(b, [](Goldilocks x, Goldilocks y) { return x + y; });
  }
  friend PackedGoldilocksPortable operator-(const PackedGoldilocksPortable& a,
                                            const PackedGoldilocksPortable& b) {
    return a.zip(b, [](Goldilocks x, Goldilocks y) { return x - y; });
  }
  friend PackedGoldilocksPortable operator*(const PackedGoldilocksPortable& a,
                                            const PackedGoldilocksPortable& b) {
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
