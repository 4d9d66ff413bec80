/*
 * Evaluates short repeating columns away from the trace domain without building them at trace
 * height. For the prover, periodic_columns_lde checks the declared lengths, brings the columns to
 * one common period and extends them into a row-major table; evaluate_periodic_columns_on_lde
 * feeds it the sizes and the shift of two cosets. For a single point, periodic_column_at_point
 * maps the point into the column's own small domain and leaves the rest to interpolate_coset.
 */
#include "fri/periodic.h"

#include <algorithm>
#include <bit>

#include "field/coset_interpolation.h"
#include "field/matrix_ops.h"
#include "field/parallel_dft.h"
#include "platform/check_format.h"

namespace gq::fri {

namespace {

using field::BinomialExtension;
using field::Goldilocks;

}  // namespace

// With n = 8, N = 32 and columns of 2 and 4 values, P_max is 4, the blowup 4 and the table has 16
// rows. Row 16 would stand for s_q * w_32^16, whose square equals that of row 0, so a reader takes
// row j mod 16.
field::RowMajorMatrix<Goldilocks> periodic_columns_lde(std::span<const std::vector<Goldilocks>> columns,
                                                       std::size_t log_trace_height, Goldilocks quotient_shift,
                                                       std::size_t log_quotient_size) {
  // Leaving here keeps max_period at 1 or more below, where it is a divisor.
  if (columns.empty()) return field::RowMajorMatrix<Goldilocks>(field::FieldVector<Goldilocks>(), 0);
  // A shift by 64 or more would be undefined, so this precedes both shifts.
  GQ_CHECK(log_trace_height < 64 && log_quotient_size < 64, "domain sizes must fit a machine word");
  const std::size_t n = std::size_t{1} << log_trace_height;
  const std::size_t big_n = std::size_t{1} << log_quotient_size;
  if (big_n < n)
    platform::invariant_failed("LDE domain size ({}) must be >= trace domain size ({})", big_n, n);

  std::size_t max_period = 0;
  for (const std::vector<Goldilocks>& column : columns) {
    const std::size_t p = column.size();
    if (p == 0 || !std::has_single_bit(p))
      platform::invariant_failed("periodic column length must be a non-zero power of 2, got {}", p);
    if (n % p != 0)
      platform::invariant_failed("trace domain size ({}) must be divisible by periodic column length ({})", n,
                                 p);
    // The lengths are powers of two, so the largest is a multiple of each and every column repeats
    // a whole number of times in it.
    max_period = std::max(max_period, p);
  }
  const std::size_t blowup = big_n / n;
  std::size_t extended_height = 0;
  std::size_t cells = 0;
  GQ_CHECK(!__builtin_mul_overflow(max_period, blowup, &extended_height),
           "extended height overflow when computing max_period * blowup");
  GQ_CHECK(!__builtin_mul_overflow(extended_height, columns.size(), &cells),
           "row-major periodic table capacity overflow");

  // The repeated values live on <w_(P_max)>; the quotient points, raised to n / P_max, run over
  // the coset s' * <w_E>.
  const Goldilocks shift = quotient_shift.exp_u64(n / max_period);
  // Extending max_period values by this many bits gives extended_height rows, the count the copy
  // loop reads.
  const std::size_t added_bits = log_quotient_size - log_trace_height;
  const field::ParallelDft dft;
  const std::size_t width = columns.size();
  field::FieldVector<Goldilocks> table(cells);
  for (std::size_t c = 0; c < width; ++c) {
    const std::vector<Goldilocks>& column = columns[c];
    field::RowMajorMatrix<Goldilocks> extended =
        field::coset_lde_batch_with_transform(
            dft, field::RowMajorMatrix<Goldilocks>(field::repeat_cyclically(column, max_period), 1), added_bits, shift)
            .into_stored();
    // The reversal puts the rows in natural order, so that row j belongs to the j-th power of the
    // generator; the loop then interleaves the column into the table.
    field::reverse_matrix_index_bits(extended);
    for (std::size_t j = 0; j < extended_height; ++j) table[j * width + c] = extended.values()[j];
  }
  return field::RowMajorMatrix<Goldilocks>(std::move(table), width);
}

field::RowMajorMatrix<Goldilocks> evaluate_periodic_columns_on_lde(std::span<const std::vector<Goldilocks>> columns,
                                                                   const field::TwoAdicCoset& trace_domain,
                                                                   const field::TwoAdicCoset& quotient_domain) {
  return periodic_columns_lde(columns, trace_domain.log_size(), quotient_domain.shift(), quotient_domain.log_size());
}

std::vector<BinomialExtension> interpolate_coset(const field::RowMajorMatrix<Goldilocks>& m, Goldilocks shift,
                                                 const BinomialExtension& z) {
  return field::interpolate_coset_columns(m, shift, z);
}

// For n = 8 and P = 2 the point becomes z^4 and the two values are interpolated there, so the cost
// follows the period and not the trace height.
BinomialExtension periodic_column_at_point(const field::TwoAdicCoset& trace_domain,
                                           std::span<const Goldilocks> column, const BinomialExtension& z) {
  // c(z) = q(z^(n/P)) with q living on the coset s^(n/P) * <w_P>.
  const auto [domain, point] = field::periodic_domain_and_point(trace_domain, column.size(), z);
  return interpolate_coset(field::RowMajorMatrix<Goldilocks>(column, 1), domain.shift(), point).front();
}

}  // namespace gq::fri
