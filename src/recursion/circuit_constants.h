#pragma once
// Small helpers of the verifier circuits that turn native values into circuit constants or
// regroup targets. Every value that does not depend on the proof (generator powers, basis
// constants) is computed natively and enters the circuit as one pooled constant.

#include <cstddef>
#include <span>
#include <vector>

#include "circuit/circuit_builder.h"
#include "field/goldilocks.h"

namespace gq::recursion {

using circuit::CircuitBuilder;
using circuit::ExprId;

// The constants x, x^2, x^4, ..., x^(2^(k-1)) (empty for k = 0).
std::vector<ExprId> powers_by_squaring_constants(CircuitBuilder& builder, field::Goldilocks x, std::size_t k);

// For each i in [begin, end), the constant g^rev_b(i) (i with its low b bits reversed); with
// `doubled` set, g^rev_b(2i).
std::vector<ExprId> bit_reversed_power_constants(CircuitBuilder& builder, field::Goldilocks g, std::size_t log_size,
                                                 std::size_t begin, std::size_t end, bool doubled = false);

// The basis constants 1 (index 0) and X (index 1) for the indices in [begin, end); an index above
// 1 aborts with "Basis index should be in range [0, d)".
std::vector<ExprId> extension_basis_constants_circuit(CircuitBuilder& builder, std::size_t begin, std::size_t end);

// Groups of `degree` limbs joined into extension values: for degree 2 each pair (x0, x1) becomes
// mul_add(x1, X, mul_add(x0, 1, 0)), for degree 1 each x becomes mul_add(x, 1, 0). A degree of 3
// or more aborts with "Basis element should exist"; a trailing partial group is dropped.
std::vector<ExprId> limbs_to_extension_circuit(CircuitBuilder& builder, std::span<const ExprId> limbs,
                                               std::size_t degree);

// c0 + c1 X as one mul_add with the constant X: mul_add(c1, X, c0).
ExprId recompose_ext_from_coeffs(CircuitBuilder& builder, ExprId c0, ExprId c1);

// x^e by square-and-multiply from the most significant set bit of e (x^0 = 1, x^1 = x).
ExprId exp_u64_circuit(CircuitBuilder& builder, ExprId x, std::uint64_t e);

// x squared k times.
ExprId square_times(CircuitBuilder& builder, ExprId x, std::size_t k);

}  // namespace gq::recursion
