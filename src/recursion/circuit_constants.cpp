/*
 * Emits constants and small arithmetic chains into a circuit builder. Loops and exponents are
 * unrolled while the circuit is being built, so counts and exponents are plain integers that fix
 * its shape, and only the operands passed as expressions can vary when it runs.
 */
#include "recursion/circuit_constants.h"

#include <bit>

#include "field/binomial_extension.h"
#include "field/bit_reverse.h"
#include "platform/check.h"

namespace gq::recursion {

using circuit::ExtField;

std::vector<ExprId> powers_by_squaring_constants(CircuitBuilder& builder, field::Goldilocks x, std::size_t k) {
  std::vector<ExprId> out;
  out.reserve(k);
  for (std::size_t i = 0; i < k; ++i) {
    out.push_back(builder.add_const(ExtField(x)));
    x = x.square();
  }
  return out;
}

std::vector<ExprId> bit_reversed_power_constants(CircuitBuilder& builder, field::Goldilocks g, std::size_t log_size,
                                                 std::size_t begin, std::size_t end, bool doubled) {
  std::vector<ExprId> out;
  for (std::size_t i = begin; i < end; ++i) {
    const std::size_t j = doubled ? 2 * i : i;
    // With log_size 3, i = 3 (011) gives g^6 (110); doubled, it becomes j = 6 (110) and gives g^3
    // (011).
    out.push_back(builder.add_const(ExtField(g.exp_u64(field::reverse_bits_len(j, log_size)))));
  }
  return out;
}

std::vector<ExprId> extension_basis_constants_circuit(CircuitBuilder& builder, std::size_t begin, std::size_t end) {
  std::vector<ExprId> out;
  for (std::size_t i = begin; i < end; ++i) {
    const auto basis = field::BinomialExtension::basis(i);
    GQ_CHECK(basis.has_value(), "Basis index should be in range [0, d)");
    out.push_back(builder.add_const(*basis));
  }
  return out;
}

std::vector<ExprId> limbs_to_extension_circuit(CircuitBuilder& builder, std::span<const ExprId> limbs,
                                               std::size_t degree) {
  // A zero degree must be refused because the loop below advances by the degree and would never
  // end.
  GQ_CHECK(degree >= 1 && degree <= field::BinomialExtension::DIMENSION, "Basis element should exist");
  const std::vector<ExprId> basis = extension_basis_constants_circuit(builder, 0, degree);
  const ExprId zero = builder.add_const(ExtField::zero());
  std::vector<ExprId> out;
  for (std::size_t i = 0; i + degree <= limbs.size(); i += degree) {
    ExprId acc = zero;
    for (std::size_t k = 0; k < degree; ++k) acc = builder.mul_add(limbs[i + k], basis[k], acc);
    out.push_back(acc);
  }
  return out;
}

ExprId recompose_ext_from_coeffs(CircuitBuilder& builder, ExprId c0, ExprId c1) {
  return builder.mul_add(c1, builder.add_const(field::BinomialExtension::x()), c0);
}

ExprId exp_u64_circuit(CircuitBuilder& builder, ExprId x, std::uint64_t e) {
  // Zero has no leading set bit for the loop to start from, so it is handled apart.
  if (e == 0) return builder.add_const(ExtField::one());
  ExprId acc = x;
  // The accumulator already accounts for the top set bit, so the scan starts one below it. For e =
  // 13 (1101) it begins at bit 2 and goes x, x^3, x^6, x^13; for e = 1 it starts at -1 and no
  // multiplication is emitted.
  for (int bit = 62 - std::countl_zero(e); bit >= 0; --bit) {
    acc = builder.mul(acc, acc);
    if ((e >> bit) & 1) acc = builder.mul(acc, x);
  }
  return acc;
}

ExprId square_times(CircuitBuilder& builder, ExprId x, std::size_t k) {
  for (std::size_t i = 0; i < k; ++i) x = builder.mul(x, x);
  return x;
}

}  // namespace gq::recursion
