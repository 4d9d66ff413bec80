#include "fri/two_adic_pcs.h"

#include <bit>

#include "field/bit_reverse.h"
#include "field/log2.h"
#include "field/matrix_ops.h"
#include "platform/check_format.h"

namespace gq::fri {

using field::Goldilocks;

DomainEvaluations DomainEvaluations::borrowed(std::span<const Goldilocks> rows, std::size_t width,
                                              std::size_t log_height) {
  return DomainEvaluations(rows, {}, width, log_height);
}

DomainEvaluations DomainEvaluations::owned(field::FieldVector<Goldilocks> rows, std::size_t width,
                                           std::size_t log_height) {
  const std::span<const Goldilocks> view(rows);
  return DomainEvaluations(view, std::move(rows), width, log_height);
}

std::span<const Goldilocks> DomainEvaluations::row(std::size_t r) const {
  const std::size_t stored = field::reverse_bits_len(r, log_height_);
  GQ_CHECK((stored + 1) * width_ <= rows_.size(), "index out of bounds: row outside the matrix");
  return rows_.subspan(stored * width_, width_);
}

field::RowMajorMatrix<Goldilocks> lde_on_standard_coset(const field::ParallelDft& dft, const hash::TwoAdicCoset& domain,
                                                        field::MatrixView<Goldilocks> evaluations,
                                                        std::size_t log_blowup) {
  platform::check_sizes_equal(domain.size(), evaluations.height());
  // The transform reads the rows as values on <w_n>, i.e. the polynomial q(X) = p(shift * X);
  // evaluating q on (7 / shift) * <w_N> gives p on 7 * <w_N> whatever the input shift.
  const Goldilocks lde_shift = Goldilocks::generator() * domain.shift().inverse();
  return field::coset_lde_batch_with_transform(dft, evaluations, log_blowup, lde_shift).into_stored();
}

void check_lde_heights(std::span<const field::RowMajorMatrix<Goldilocks>> matrices, std::size_t log_blowup) {
  const std::size_t blowup = std::size_t{1} << log_blowup;
  for (const field::RowMajorMatrix<Goldilocks>& m : matrices) {
    if (m.height() < blowup) {
      platform::invariant_failed("committed LDE height {} is smaller than the blowup factor {}", m.height(),
                                 blowup);
    }
  }
}

DomainEvaluations evaluations_on_domain_of(const field::ParallelDft& dft, std::span<const Goldilocks> lde_values,
                                           std::size_t width, std::size_t log_blowup,
                                           const hash::TwoAdicCoset& target) {
  const std::size_t lde_height = width == 0 ? 0 : lde_values.size() / width;
  const std::size_t m = target.size();
  // The first m stored rows of a bit-reversed extension on 7 * <w_H> are the bit-reversed values
  // on 7 * <w_m>.
  if (target.shift() == Goldilocks::generator() && lde_height >= m)
    return DomainEvaluations::borrowed(lde_values.first(m * width), width, target.log_size());

  GQ_CHECK(lde_height != 0 && std::has_single_bit(lde_height), "Not a power of two");
  const std::size_t degree_bound = lde_height >> log_blowup;
  // Fewer target points than coefficients would silently drop the high ones.
  GQ_CHECK(m >= degree_bound,
           "evaluations_on_domain: the target coset has fewer points than the committed polynomials' degree "
           "bound; the re-evaluation would drop coefficients");

  field::RowMajorMatrix<Goldilocks> matrix(lde_values, width);
  field::reverse_matrix_index_bits(matrix);
  field::RowMajorMatrix<Goldilocks> coefficients = field::coset_idft_batch(dft, std::move(matrix), Goldilocks::generator());
  field::FieldVector<Goldilocks> values = std::move(coefficients).into_values();
  values.resize(degree_bound * width);
  values.resize(m * width, Goldilocks::zero());
  field::BitReversedRowView<Goldilocks> evaluated =
      field::coset_dft_batch(dft, field::RowMajorMatrix<Goldilocks>(std::move(values), width), target.shift());
  return DomainEvaluations::owned(std::move(evaluated).into_stored().into_values(), width, target.log_size());
}

}  // namespace gq::fri
