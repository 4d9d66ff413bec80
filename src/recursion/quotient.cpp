/*
 * Adds the AIR-independent arithmetic of the out-of-domain check to a circuit. Whatever depends
 * only on the domains is computed natively and enters as constants, while whatever depends on the
 * point becomes circuit operations. Recombining the quotient uses both: vanishing values in the
 * circuit, and the K_i from `quotient_chunk_denominators`.
 */
#include "recursion/quotient.h"

#include "platform/check.h"
#include "recursion/circuit_constants.h"

namespace gq::recursion {

SelectorTargets selectors_at_point_circuit(CircuitBuilder& builder, const field::TwoAdicCoset& domain, ExprId point) {
  const ExprId si = builder.add_const(ExtField(domain.shift_inverse()));
  const ExprId one = builder.add_const(ExtField::one());
  const std::size_t n = domain.log_size();
  GQ_CHECK(n <= field::Goldilocks::TWO_ADICITY, "assertion failed: bits <= Self::TWO_ADICITY");
  // g^-1 is the last point of the unshifted domain, so x - g^-1 vanishes on the last row only.
  const ExprId gi = builder.add_const(ExtField(field::Goldilocks::two_adic_generator(n).inverse()));
  const ExprId x = builder.mul(si, point);
  const ExprId y = square_times(builder, x, n);
  const ExprId z_h = builder.sub(y, one);
  const ExprId u1 = builder.sub(x, one);
  const ExprId ug = builder.sub(x, gi);
  return SelectorTargets{builder.div(z_h, u1), builder.div(z_h, ug), ug, builder.div(one, z_h)};
}

ExprId vanishing_at_point_circuit(const field::TwoAdicCoset& domain, ExprId point, CircuitBuilder& builder) {
  const ExprId x = builder.mul(point, builder.add_const(ExtField(domain.shift().inverse())));
  return builder.sub(square_times(builder, x, domain.log_size()), builder.add_const(ExtField::one()));
}

// Z_j(s_i) is (s_i / s_j)^(2^n_j) - 1. For two domains of size 4 whose shifts differ by a factor w
// of order 8, w^4 = -1 and both K are -2. Two chunk domains that are the same coset would give K =
// 0, a divisor in the recombination.
std::vector<ExtField> quotient_chunk_denominators(std::span<const field::TwoAdicCoset> chunk_domains) {
  std::vector<ExtField> out;
  out.reserve(chunk_domains.size());
  for (std::size_t i = 0; i < chunk_domains.size(); ++i) {
    ExtField k = ExtField::one();
    for (std::size_t j = 0; j < chunk_domains.size(); ++j) {
      if (j == i) continue;
      const field::Goldilocks ratio = chunk_domains[i].shift() * chunk_domains[j].shift().inverse();
      k = k * ExtField(ratio.exp_power_of_2(chunk_domains[j].log_size()) - field::Goldilocks::one());
    }
    out.push_back(k);
  }
  return out;
}

ExprId recompose_quotient_circuit(CircuitBuilder& builder, std::span<const field::TwoAdicCoset> chunk_domains,
                                  std::span<const std::vector<ExprId>> chunk_values, ExprId point) {
  std::vector<ExprId> zps;
  if (!chunk_domains.empty()) {
    std::vector<ExprId> vanishing;
    for (const field::TwoAdicCoset& d : chunk_domains) vanishing.push_back(vanishing_at_point_circuit(d, point, builder));
    // One product over all domains, divided by each Z_i in turn, replaces a separate product per
    // chunk.
    ExprId product = vanishing[0];
    for (std::size_t j = 1; j < vanishing.size(); ++j) product = builder.mul(product, vanishing[j]);
    const std::vector<ExtField> denominators = quotient_chunk_denominators(chunk_domains);
    for (std::size_t i = 0; i < chunk_domains.size(); ++i) {
      const ExprId k = builder.add_const(denominators[i]);
      zps.push_back(builder.div(builder.div(product, vanishing[i]), k));
    }
  }
  const ExprId zero = builder.add_const(ExtField::zero());
  // This return precedes the count check, so empty chunk values give zero even when domains were
  // passed.
  if (chunk_values.empty()) return zero;
  const std::vector<ExprId> basis = extension_basis_constants_circuit(builder, 0, 2);
  const std::vector<ExprId> values = builder.dot_products_in_circuit(chunk_values, basis);
  GQ_CHECK(values.size() == zps.size(), "zip_eq: one sequence ended before the other");
  ExprId q = zero;
  for (std::size_t i = 0; i < values.size(); ++i) q = builder.mul_add(values[i], zps[i], q);
  return q;
}

}  // namespace gq::recursion
