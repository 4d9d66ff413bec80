#pragma once
// The concepts generic proof code is written against.
//
// `Field`: the scalar fields (`Goldilocks`, `BinomialExtension`): ring operations, squaring,
// powers, inversion. `Algebra`: anything the same formulas can be evaluated over, including the
// packed forms (`PackedGoldilocksPortable` and the vector lane types, `BinomialExtensionOf` over
// them), which have no inversion or canonical comparison of their own.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "field/packed_goldilocks_portable.h"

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

static_assert(Field<Goldilocks> && Field<BinomialExtension>);
static_assert(Algebra<PackedGoldilocksPortable> && Algebra<BinomialExtensionOf<PackedGoldilocksPortable>>);

}  // namespace gq::field
