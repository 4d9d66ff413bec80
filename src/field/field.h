#pragma once
// The concepts generic proof code is written against, and the map from a field to its packed
// form.
//
// `Field`: the scalar fields (`Goldilocks`, `BinomialExtension`): ring operations, squaring,
// powers, inversion. `Algebra`: anything the same formulas can be evaluated over, including the
// packed forms (`PackedGoldilocks`, `PackedBinomialExtension`), which have no inversion or
// canonical comparison of their own. `PackedOf<F>` is the packed type of a scalar field and
// `packed_width<F>` its lane count.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "field/packed_goldilocks.h"

namespace gq::field {

template <class A>
concept Algebra = std::copyable<A> && requires(A a, A b) {
  { A::zero() } -> std::convertible_to<A>;
  { A::one() } -> std::convertible_to<A>;
  { a + b } -> std::convertible_to<A>;
  { a - b } -> std::convertible_to<A>;
  { a * b } -> std::convertible_to<A>;
  { -a } -> std::convertible_to<A>;
  { a.square() } -> std::convertible_to<A>;
  { a += b };
  { a -= b };
  { a *= b };
};

template <class F>
concept Field = Algebra<F> && std::equality_comparable<F> && requires(F a, std::uint64_t e, std::size_t k) {
  { a.exp_u64(e) } -> std::convertible_to<F>;
  { a.exp_power_of_2(k) } -> std::convertible_to<F>;
  { a.try_inverse() } -> std::convertible_to<std::optional<F>>;
  { a.inverse() } -> std::convertible_to<F>;
  { a.is_zero() } -> std::convertible_to<bool>;
};

template <class F>
struct PackingTraits;

template <>
struct PackingTraits<Goldilocks> {
  using Packed = PackedGoldilocks;
  static constexpr std::size_t width = PackedGoldilocks::WIDTH;
};

template <>
struct PackingTraits<BinomialExtension> {
  using Packed = PackedBinomialExtension;
  static constexpr std::size_t width = PackedGoldilocks::WIDTH;
};

template <class F>
using PackedOf = typename PackingTraits<F>::Packed;

template <class F>
inline constexpr std::size_t packed_width = PackingTraits<F>::width;

static_assert(Field<Goldilocks> && Field<BinomialExtension>);
static_assert(Algebra<PackedGoldilocks> && Algebra<PackedGoldilocksPortable> && Algebra<PackedBinomialExtension>);

}  // namespace gq::field
