/*
 * Moves Goldilocks polynomials, one per matrix column, between evaluations on one coset and
 * evaluations on another. Traces are extended to the bit-reversed coset of shift 7, and later
 * reads of that extension borrow a window of its stored rows when the target coset lies there as a
 * block, or else go through coefficients and a new transform. A second path starts from
 * coefficients and writes into a buffer the caller owns. Results come back as a view that hides
 * the bit reversal and row padding, so borrowed storage must outlive it.
 */
#include "fri/two_adic_pcs.h"

#include <bit>

#include "field/binomial_remainder.h"
#include "field/bit_reverse.h"
#include "field/log2.h"
#include "field/matrix_ops.h"
#include "platform/check_format.h"

namespace gq::fri {

using field::Goldilocks;

DomainEvaluations DomainEvaluations::borrowed(std::span<const Goldilocks> rows, std::size_t width,
                                              std::size_t log_height) {
  return DomainEvaluations(rows, {}, width, width, log_height);
}

DomainEvaluations DomainEvaluations::borrowed_strided(std::span<const Goldilocks> rows, std::size_t width,
                                                      std::size_t stride, std::size_t log_height) {
  GQ_CHECK(stride >= width, "rows are at least as far apart as they are wide");
  return DomainEvaluations(rows, {}, width, stride, log_height);
}

DomainEvaluations DomainEvaluations::owned(field::FieldVector<Goldilocks> rows, std::size_t width,
                                           std::size_t log_height) {
  // The span is taken before the move, since the order in which call arguments are evaluated is
  // unspecified and a moved-from vector no longer holds the buffer. The buffer itself changes
  // owner without relocating, so the span stays valid.
  const std::span<const Goldilocks> view(rows);
  return DomainEvaluations(view, std::move(rows), width, width, log_height);
}

std::span<const Goldilocks> DomainEvaluations::row(std::size_t r) const {
  const std::size_t m = height();
  std::span<const Goldilocks> rows = rows_;
  if (r >= m && !next_rows_.empty()) {
    rows = next_rows_;
    // The mask is a modulo because m is a power of two. With m = 8 and offset 1, r = 14 reads
    // successor row 7 and r = 15 wraps to successor row 0.
    r = (r - m + next_offset_) & (m - 1);
  }
  const std::size_t stored = field::reverse_bits_len(r, log_height_);
  // Only width_ values are required past the row's start, so the last stored row may lack its
  // padding: with stride 8 and width 5, four rows need 29 values, not 32.
  GQ_CHECK(stored * stride_ + width_ <= rows.size(), "index out of bounds: row outside the matrix");
  return rows.subspan(stored * stride_, width_);
}

DomainEvaluations DomainEvaluations::with_successors(const DomainEvaluations& next, std::size_t offset) const {
  GQ_CHECK(next.width_ == width_ && next.stride_ == stride_ && next.log_height_ == log_height_,
           "a part and its successors' part have one shape");
  // The result owns nothing, even when this object owns its rows, so both this object and `next`
  // must outlive it. Successors that either one already carries are not passed on.
  DomainEvaluations out(rows_, {}, width_, stride_, log_height_);
  out.next_rows_ = next.rows_;
  out.next_offset_ = offset;
  return out;
}

field::RowMajorMatrix<Goldilocks> lde_on_standard_coset(const field::ParallelDft& dft, const field::TwoAdicCoset& domain,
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
    // With log_blowup = 3 a matrix of 4 rows fails: shifting its height right by 3 would give a
    // degree bound of 0.
    if (m.height() < blowup) {
      platform::invariant_failed("committed LDE height {} is smaller than the blowup factor {}", m.height(),
                                 blowup);
    }
  }
}

DomainEvaluations evaluations_on_domain_of(const field::ParallelDft& dft, std::span<const Goldilocks> lde_values,
                                           std::size_t width, std::size_t log_blowup,
                                           const field::TwoAdicCoset& target) {
  // Zero columns count as height 0, which avoids the division. Such a matrix cannot take the
  // borrowed path, as a target has at least one point, and aborts at the power-of-two check.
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

  // The committed rows are read-only, so they are copied before being put into natural order for
  // the inverse transform.
  field::RowMajorMatrix<Goldilocks> matrix(lde_values, width);
  field::reverse_matrix_index_bits(matrix);
  field::RowMajorMatrix<Goldilocks> coefficients = field::coset_idft_batch(dft, std::move(matrix), Goldilocks::generator());
  field::FieldVector<Goldilocks> values = std::move(coefficients).into_values();
  // Cutting first and then growing guarantees zeros in every row from the degree bound up. With
  // lde_height = 32, log_blowup = 2 and m = 16, rows 0 to 7 keep their coefficients and rows 8 to
  // 15 become zero.
  values.resize(degree_bound * width);
  values.resize(m * width, Goldilocks::zero());
  field::BitReversedRowView<Goldilocks> evaluated =
      field::coset_dft_batch(dft, field::RowMajorMatrix<Goldilocks>(std::move(values), width), target.shift());
  return DomainEvaluations::owned(std::move(evaluated).into_stored().into_values(), width, target.log_size());
}

namespace {

// The rows of k points of a matrix of `width` columns in `storage`, padded to whole 64-byte lines:
// a transform then writes every line whole.
field::MatrixViewMut<Goldilocks> coset_rows(std::size_t k, std::size_t width, field::FieldVector<Goldilocks>& storage) {
  // Eight 8-byte values fill a line: widths 5 and 8 both give stride 8, width 9 gives 16.
  const std::size_t stride = (width + 7) / 8 * 8;
  if (storage.size() < k * stride) {
    // The old buffer is dropped before the larger one is allocated, so the two need not be held
    // together and no stale values are copied. Growing therefore invalidates views borrowed from
    // this storage earlier.
    storage = field::FieldVector<Goldilocks>();
    storage = field::FieldVector<Goldilocks>(k * stride);
  }
  return field::MatrixViewMut<Goldilocks>(std::span<Goldilocks>(storage).first(k * stride), stride);
}

DomainEvaluations borrowed_rows(field::MatrixViewMut<Goldilocks> rows, std::size_t width,
                                const field::TwoAdicCoset& target) {
  // The width of `rows` is the padded stride, so the real column count has to come separately.
  return DomainEvaluations::borrowed_strided(rows.values(), width, rows.width(), target.log_size());
}

}  // namespace

DomainEvaluations evaluations_from_coefficients(const field::ParallelDft& dft,
                                                field::MatrixView<Goldilocks> coefficients,
                                                const field::TwoAdicCoset& target,
                                                field::FieldVector<Goldilocks>& storage) {
  const std::size_t n = coefficients.height();
  const std::size_t k = target.size();
  GQ_CHECK(k <= n && n % k == 0, "evaluations_from_coefficients: the coset has at most the trace's size");
  const std::size_t width = coefficients.width();
  const field::MatrixViewMut<Goldilocks> out = coset_rows(k, width, storage);
  if (k == n) {
    field::coset_dft_into(dft, coefficients, target.shift(), out);
  } else {
    // Every point x of the target satisfies x^k = shift^k, so a polynomial and its remainder
    // modulo x^k - shift^k take the same values there. With n = 8 and k = 4, remainder coefficient
    // i is c_i + shift^4 * c_(i+4).
    field::remainder_mod_binomial(coefficients, target.shift().exp_u64(k), out);
    field::coset_dft_columns_in_place(dft, out, width, target.shift());
  }
  return borrowed_rows(out, width, target);
}

std::array<DomainEvaluations, 2> evaluations_from_coefficients_pair(
    const field::ParallelDft& dft, field::MatrixView<Goldilocks> coefficients,
    std::array<const field::TwoAdicCoset*, 2> targets, std::array<field::FieldVector<Goldilocks>*, 2> storage) {
  const std::size_t n = coefficients.height();
  const std::size_t k = targets[0]->size();
  GQ_CHECK(targets[1]->size() == k, "evaluations_from_coefficients_pair: cosets of one size");
  // At full size there is no remainder to take, so the two targets have no pass to share and are
  // transformed one after the other.
  if (k == n) {
    return {evaluations_from_coefficients(dft, coefficients, *targets[0], *storage[0]),
            evaluations_from_coefficients(dft, coefficients, *targets[1], *storage[1])};
  }
  GQ_CHECK(k < n && n % k == 0, "evaluations_from_coefficients: the coset has at most the trace's size");
  const std::size_t width = coefficients.width();
  // The two storages must be distinct buffers: with a single one, the second result would
  // overwrite or free the first.
  const std::array<field::MatrixViewMut<Goldilocks>, 2> out = {coset_rows(k, width, *storage[0]),
                                                               coset_rows(k, width, *storage[1])};
  field::remainder_mod_binomial_pair(coefficients, {targets[0]->shift().exp_u64(k), targets[1]->shift().exp_u64(k)},
                                     out);
  for (std::size_t j = 0; j < 2; ++j) field::coset_dft_columns_in_place(dft, out[j], width, targets[j]->shift());
  return {borrowed_rows(out[0], width, *targets[0]), borrowed_rows(out[1], width, *targets[1])};
}

DomainEvaluations evaluations_on_trace_coset_of(const field::ParallelDft& dft, std::span<const Goldilocks> lde_values,
                                                std::size_t width, std::size_t log_blowup,
                                                const field::TwoAdicCoset& target) {
  GQ_CHECK(width != 0, "a committed matrix without columns has no rows to read");
  const std::size_t lde_height = lde_values.size() / width;
  const std::size_t log_lde = field::log2_strict(lde_height);
  const std::size_t n = lde_height >> log_blowup;
  const std::size_t k = target.size();
  if (k <= n) {
    // The parts of k rows of every block: stored rows [j k, (j + 1) k) for j = c (n / k) + u.
    const std::size_t log_parts = log_lde - target.log_size();
    const Goldilocks g = Goldilocks::two_adic_generator(log_lde);
    for (std::size_t j = 0; j < (std::size_t{1} << log_parts); ++j) {
      // With 32 stored rows and k = 4 there are 8 parts, and j = 1 reverses to 4, so stored rows 4
      // to 7 start at 7 * g^4. The shift must equal that first point exactly: 7 * g^12 spans the
      // same coset but numbers its rows from another point, so it does not match.
      if (Goldilocks::generator() * g.exp_u64(field::reverse_bits_len(j, log_parts)) == target.shift())
        return DomainEvaluations::borrowed(lde_values.subspan(j * k * width, k * width), width, target.log_size());
    }
  }
  // Reached when the target is larger than n or matches no part. An unmatched target of exactly n
  // points is recomputed, while a smaller one aborts at the degree bound check.
  return evaluations_on_domain_of(dft, lde_values, width, log_blowup, target);
}

}  // namespace gq::fri
