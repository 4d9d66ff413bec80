#pragma once
// Periodic columns at the out-of-domain point. A column of p values (p a power of two, at most
// the trace height 2^n) repeats down the trace; on the trace domain it is P(x^(2^(n-d))) with
// d = log2 p and P the polynomial of degree below p through the values on the coset e <g_d>,
// e = s^(2^(n-d)). P's coefficients are computed natively and enter as constants; the circuit
// squares zeta n - d times and evaluates P by Horner's rule.

#include <expected>
#include <span>
#include <vector>

#include "circuit/circuit_builder.h"
#include "field/goldilocks.h"
#include "field/two_adic_coset.h"
#include "recursion/errors.h"

namespace gq::recursion {

// The column's value at `point`, or `InvalidProofShape` for a length that is not a power of two
// or exceeds the domain.
[[nodiscard]] std::expected<circuit::ExprId, RecursionVerificationError> eval_periodic_columns_circuit(
    circuit::CircuitBuilder& builder, const field::TwoAdicCoset& domain, std::span<const field::Goldilocks> column,
    circuit::ExprId point);

// Every column in order; the first error ends the call.
[[nodiscard]] std::expected<std::vector<circuit::ExprId>, RecursionVerificationError>
eval_periodic_columns_at_point_circuit(circuit::CircuitBuilder& builder, const field::TwoAdicCoset& domain,
                                       std::span<const std::vector<field::Goldilocks>> columns, circuit::ExprId point);

}  // namespace gq::recursion
