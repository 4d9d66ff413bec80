#pragma once
// The pieces of the out-of-domain check that do not depend on the AIR: the selectors of a trace
// domain at zeta, the vanishing polynomial of a domain at a point, and the quotient recombined
// from its opened chunks:
//
//   Q(zeta) = sum_i zps_i (q_i0 + q_i1 X),   zps_i = (prod_j Z_j(zeta)) / Z_i(zeta) / K_i,
//
// with Z_j the vanishing polynomial of chunk domain j and K_i = prod_(j != i) Z_j(s_i) at the
// first point s_i of chunk domain i, computed natively. This is the native recombination
// (air/quotient_chunks.h) with one product shared by all chunks.
//
// Nothing is evaluated while building: a zeta inside a domain makes a division fail when the
// circuit runs.

#include <span>
#include <vector>

#include "circuit/circuit_builder.h"
#include "field/two_adic_coset.h"

namespace gq::recursion {

using circuit::CircuitBuilder;
using circuit::ExprId;
using circuit::ExtField;

struct SelectorTargets {
  ExprId is_first_row;
  ExprId is_last_row;
  ExprId is_transition;
  ExprId inv_vanishing;
};

// On the unshifted point x = zeta / s: Z(x) / (x - 1), Z(x) / (x - g^-1), x - g^-1 and 1 / Z(x),
// with Z(x) = x^(2^n) - 1. For n = 0 the first two fold to 1.
SelectorTargets selectors_at_point_circuit(CircuitBuilder& builder, const field::TwoAdicCoset& domain, ExprId point);

// (point / s)^(2^n) - 1.
ExprId vanishing_at_point_circuit(const field::TwoAdicCoset& domain, ExprId point, CircuitBuilder& builder);

// K_i for every chunk domain, in domain order (1 for a single domain).
std::vector<ExtField> quotient_chunk_denominators(std::span<const field::TwoAdicCoset> chunk_domains);

// The quotient at `point` from the chunks' two component values each. The counts of domains and
// chunks, and every chunk's length of 2, are the caller's to check (a mismatch aborts with
// "zip_eq: one sequence ended before the other"). No chunks give the constant 0.
ExprId recompose_quotient_circuit(CircuitBuilder& builder, std::span<const field::TwoAdicCoset> chunk_domains,
                                  std::span<const std::vector<ExprId>> chunk_values, ExprId point);

}  // namespace gq::recursion
