#pragma once
// Recombining an instance's quotient at the out-of-domain point zeta from its opened chunks.
//
// The prover splits the quotient over its quotient domain into m chunks, chunk i on the coset
// D_i = s_i * <g> of size 2^k_i, each flattened into two base columns (limb 0 and limb 1). The
// verifier rebuilds quotient(zeta) = sum_i zp_i * (c_i0 + c_i1 * X) where c_i0, c_i1 are chunk
// i's two opened values and zp_i is the value at zeta of the polynomial that is 1 on D_i and 0 on
// every other chunk domain: zp_i = prod_(j != i) Z_j(zeta) / Z_j(s_i), with the vanishing
// polynomial Z_j(x) = (x / s_j)^(2^k_j) - 1.
//
// A chunk domain is any type with `shift()`, `shift_inverse()` and `log_size()` (the two-adic
// cosets of the commitment layer are one).

#include <concepts>
#include <cstddef>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "platform/check.h"

namespace gq::air {

template <class D>
concept ChunkDomain = requires(const D& d) {
  { d.shift() } -> std::convertible_to<field::Goldilocks>;
  { d.shift_inverse() } -> std::convertible_to<field::Goldilocks>;
  { d.log_size() } -> std::convertible_to<std::size_t>;
};

// zp_0 .. zp_(m-1) in domain order; the terms of each product are taken in domain order, one
// Goldilocks inversion per term ("Tried to invert zero" for overlapping domains). zp_0 = 1 for a
// single domain.
template <ChunkDomain D>
std::vector<field::BinomialExtension> compute_quotient_chunk_zps(std::span<const D> domains,
                                                                 const field::BinomialExtension& zeta) {
  using field::BinomialExtension;
  using field::Goldilocks;
  std::vector<BinomialExtension> vanishing_at_zeta;
  vanishing_at_zeta.reserve(domains.size());
  for (const D& d : domains) {
    vanishing_at_zeta.push_back((zeta * d.shift_inverse()).exp_power_of_2(d.log_size()) - BinomialExtension::one());
  }
  std::vector<BinomialExtension> zps;
  zps.reserve(domains.size());
  for (std::size_t i = 0; i < domains.size(); ++i) {
    BinomialExtension zp = BinomialExtension::one();
    bool first = true;
    for (std::size_t j = 0; j < domains.size(); ++j) {
      if (j == i) continue;
      const Goldilocks at_shift =
          (domains[i].shift() * domains[j].shift_inverse()).exp_power_of_2(domains[j].log_size()) - Goldilocks::one();
      const BinomialExtension term = vanishing_at_zeta[j] * at_shift.inverse();
      zp = first ? term : zp * term;
      first = false;
    }
    zps.push_back(zp);
  }
  return zps;
}

// The quotient's value at zeta: 0 without openings. Every opening must hold exactly two values
// ("quotient chunk length checked in valid_shape") and have a domain; the caller's shape checks
// guarantee both.
template <ChunkDomain D>
field::BinomialExtension recompose_quotient_from_chunks(std::span<const D> domains,
                                                        std::span<const std::vector<field::BinomialExtension>> openings,
                                                        const field::BinomialExtension& zeta) {
  using field::BinomialExtension;
  const std::vector<BinomialExtension> zps = compute_quotient_chunk_zps(domains, zeta);
  BinomialExtension quotient = BinomialExtension::zero();
  for (std::size_t i = 0; i < openings.size(); ++i) {
    GQ_CHECK(openings[i].size() == 2, "quotient chunk length checked in valid_shape");
    GQ_CHECK(i < zps.size(), "index out of bounds: more quotient chunks than chunk domains");
    const BinomialExtension q = field::ext_from_basis_sum(BinomialExtension::zero(), openings[i], 0, 2);
    quotient = i == 0 ? zps[i] * q : quotient + zps[i] * q;
  }
  return quotient;
}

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
