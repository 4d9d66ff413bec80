#pragma once
// Recombining an instance's quotient at the out-of-domain point zeta from its opened chunks.
//
// The prover splits the quotient over its quotient domain into m chunks, chunk i on the coset
// D_i = s_i * <g> of size 2^k_i, each flattened into two base columns (limb 0 and limb 1). The
// verifier rebuilds quotient(zeta) = sum_i zp_i * (c_i0 + c_i1 * X) where c_i0, c_i1 are chunk
// i's two opened values and zp_i is the value at zeta of the polynomial that is 1 on D_i and 0 on
// every other chunk domain: zp_i = prod_(j != i) Z_j(zeta) / Z_j(s_i), with the vanishing
// polynomial Z_j(x) = (x / s_j)^(2^k_j) - 1.

#include <cstddef>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "field/binomial_extension.h"
#include "field/goldilocks.h"

namespace gq::air {

// One chunk domain: the coset shift, its inverse and the log of its size.
struct QuotientChunkDomain {
  field::Goldilocks shift;
  field::Goldilocks shift_inverse;
  std::size_t log_size = 0;
};

// zp_0 .. zp_(m-1) in domain order; the terms of each product are taken in domain order, one
// Goldilocks inversion per term ("Tried to invert zero" for overlapping domains). zp_0 = 1 for a
// single domain.
std::vector<field::BinomialExtension> compute_quotient_chunk_zps(std::span<const QuotientChunkDomain> domains,
                                                                 const field::BinomialExtension& zeta);

// The quotient's value at zeta: 0 without openings. Every opening must hold exactly two values
// ("quotient chunk length checked in valid_shape") and have a domain; the caller's shape checks
// guarantee both.
field::BinomialExtension recompose_quotient_from_chunks(std::span<const QuotientChunkDomain> domains,
                                                        std::span<const std::vector<field::BinomialExtension>> openings,
                                                        const field::BinomialExtension& zeta);

// The two lists paired element by element when their lengths are equal; otherwise `error`,
// which the caller built beforehand.
template <class A, class B, class E>
[[nodiscard]] std::expected<std::vector<std::pair<const A*, const B*>>, E> pair_equal_lengths(std::span<const A> a,
                                                                                               std::span<const B> b,
                                                                                               E error) {
  if (a.size() != b.size()) return std::unexpected(std::move(error));
  std::vector<std::pair<const A*, const B*>> pairs;
  pairs.reserve(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) pairs.emplace_back(&a[i], &b[i]);
  return pairs;
}

}  // namespace gq::air
