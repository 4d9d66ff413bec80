/*
 * Evaluates periodic columns at a point held in the circuit, interpolating each column outside the
 * circuit and spending operations just on powers of the point and a Horner chain over constant
 * coefficients.
 */
#include "recursion/periodic.h"

#include <fmt/format.h>

#include "field/log2.h"
#include "field/parallel_dft.h"
#include "field/row_major_matrix.h"
#include "platform/check.h"
#include "recursion/circuit_constants.h"

namespace gq::recursion {

using circuit::ExprId;
using circuit::ExtField;

std::expected<ExprId, RecursionVerificationError> eval_periodic_columns_circuit(circuit::CircuitBuilder& builder,
                                                                                const field::TwoAdicCoset& domain,
                                                                                std::span<const field::Goldilocks> column,
                                                                                ExprId point) {
  const std::size_t p = column.size();
  // Zero needs its own test, since `p & (p - 1)` is also 0 for it.
  if (p == 0 || (p & (p - 1)) != 0) {
    return std::unexpected(
        RecursionVerificationError::shape(fmt::format("periodic column length must be a power of two, got {}", p)));
  }
  const std::size_t n = domain.log_size();
  // Also keeps `n - d` below from wrapping around.
  if (p > domain.size()) {
    return std::unexpected(RecursionVerificationError::shape(
        fmt::format("periodic column length {} exceeds trace domain size {}", p, domain.size())));
  }
  const std::size_t d = field::log2_strict(p);
  // Raising to 2^(n-d) folds the trace domain onto a coset of p points with shift `e`, where rows
  // p apart coincide. For p = 4 and n = 5, the 32 points fold onto 4 and y is the point to the
  // 8th.
  const field::Goldilocks e = domain.shift().exp_power_of_2(n - d);
  const field::RowMajorMatrix<field::Goldilocks> coefficients = field::coset_idft_batch(
      field::ParallelDft(), field::RowMajorMatrix<field::Goldilocks>(std::vector(column.begin(), column.end()), 1), e);
  GQ_CHECK(coefficients.height() > 0, "a power-of-two periodic column has at least one coefficient");
  const ExprId y = square_times(builder, point, n - d);
  ExprId f = builder.add_const(ExtField(coefficients.row_slice(p - 1)[0]));
  // For p = 4 this builds ((c3 y + c2) y + c1) y + c0; for p = 1 it does not run and the constant
  // is the result.
  for (std::size_t k = p - 1; k-- > 0;) {
    f = builder.mul_add(f, y, builder.add_const(ExtField(coefficients.row_slice(k)[0])));
  }
  return f;
}

std::expected<std::vector<ExprId>, RecursionVerificationError> eval_periodic_columns_at_point_circuit(
    circuit::CircuitBuilder& builder, const field::TwoAdicCoset& domain,
    std::span<const std::vector<field::Goldilocks>> columns, ExprId point) {
  std::vector<ExprId> out;
  for (const auto& column : columns) {
    // Columns may have different periods, so each gets its own power of the point. On failure,
    // operations already added for earlier columns stay in the builder.
    auto v = eval_periodic_columns_circuit(builder, domain, column, point);
    if (!v) return std::unexpected(std::move(v.error()));
    out.push_back(*v);
  }
  return out;
}

}  // namespace gq::recursion
