/*
 * Shortens codewords by two routes that must agree. The prover's route builds one table of 1/(2x),
 * then halves the codeword repeatedly, updating table and challenge at each step. The verifier's
 * route needs no table: it rebuilds the points of a single row from its index and interpolates. A
 * Horner evaluation serves the polynomial left when folding ends.
 */
#include "fri/fold.h"

#include <bit>
#include <utility>

#include "field/batch_inverse.h"
#include "field/bit_reverse.h"
#include "field/powers.h"
#include "platform/check.h"
#include "platform/log.h"
#include "platform/pool.h"

namespace gq::fri {

namespace {

// Rows folded per task: a halving is a handful of multiplications per value.
constexpr std::size_t fold_grain = 2048;

}  // namespace

std::vector<Goldilocks> halving_factors(std::size_t log_len) {
  // With log_len 0 the shift count below would wrap around.
  GQ_CHECK(log_len >= 1, "a codeword of one value cannot be halved");
  const Goldilocks g_inv = Goldilocks::two_adic_generator(log_len).inverse();
  std::vector<Goldilocks> h =
      field::collect_powers(g_inv, Goldilocks::one_half(), std::size_t{1} << (log_len - 1));
  // The powers are made in natural order and then permuted to match the codeword's pairs. For
  // log_len 3 the exponents 0, 1, 2, 3 of g_inv become 0, 2, 1, 3.
  field::reverse_slice_index_bits(std::span<Goldilocks>(h));
  return h;
}

Codeword fold_matrix(const BinomialExtension& beta, std::size_t log_arity,
                                           std::span<const BinomialExtension> codeword) {
  GQ_SPAN(Debug, "qn_fri::two_adic_pcs", "fold_matrix");
  GQ_CHECK(log_arity >= 1, "a fold must have a log arity of at least 1");
  // Zero is not a power of two, so an empty codeword stops here too, and countr_zero gives the
  // exact log2.
  GQ_CHECK(std::has_single_bit(codeword.size()), "Not a power of two");
  const std::size_t log_len = static_cast<std::size_t>(std::countr_zero(codeword.size()));
  GQ_CHECK(log_arity <= log_len, "the codeword is shorter than the folding arity");

  std::vector<Goldilocks> h = halving_factors(log_len);
  BinomialExtension beta_t = beta;
  std::span<const BinomialExtension> cur = codeword;
  Codeword next;
  for (std::size_t t = 0; t < log_arity; ++t) {
    const std::size_t half = cur.size() / 2;
    if (t > 0) {
      // The halved codeword's pairs sit at the squares of the old points: 1/(2 x^2) = 2 h^2.
      std::vector<Goldilocks> h_next(half);
      platform::parallel_for_ranges(0, half, fold_grain, [&](std::size_t lo, std::size_t hi) {
        // Pair k of the new codeword starts at its position 2k, whose point is the square of the
        // one behind h[2k]; the odd entries are not needed.
        for (std::size_t k = lo; k < hi; ++k) h_next[k] = h[2 * k].square().doubled();
      });
      h = std::move(h_next);
    }
    Codeword out(half);
    platform::parallel_for_ranges(0, half, fold_grain, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t k = lo; k < hi; ++k) out[k] = fold_row_pair(cur[2 * k], cur[2 * k + 1], beta_t, h[k]);
    });
    next = std::move(out);
    // cur viewed the buffer that next has just given up, so it must be pointed at the new one
    // before the next halving reads it.
    cur = next;
    beta_t = beta_t.square();
  }
  return next;
}

// For log_arity 1 the points are x and -x, and the formula reduces to (lo + hi) / 2 + beta * (lo -
// hi) / (2x), the same as fold_row_pair.
BinomialExtension fold_row(std::size_t index, std::size_t log_height, std::size_t log_arity,
                           const BinomialExtension& beta, std::span<const BinomialExtension> row) {
  const std::size_t n = std::size_t{1} << log_arity;
  GQ_CHECK(row.size() == n, "assertion `left == right` failed: a folded row must hold 2^log_arity values");
  GQ_CHECK(log_height + log_arity <= Goldilocks::TWO_ADICITY, "assertion failed: bits <= Self::TWO_ADICITY");

  // The row's points are the coset x * <g_n> in bit-reversed order.
  const Goldilocks x = Goldilocks::two_adic_generator(log_height + log_arity)
                           .exp_u64(field::reverse_bits_len(index, log_height));
  const Goldilocks g_n = Goldilocks::two_adic_generator(log_arity);
  std::vector<Goldilocks> points(n);
  // Example: index 1, log_height 2, log_arity 1 is positions 2 and 3 of 8, so the points are g_8^2
  // and g_8^6.
  for (std::size_t j = 0; j < n; ++j) points[j] = x * g_n.exp_u64(field::reverse_bits_len(j, log_arity));

  // A challenge on one of the points: the interpolant's value there is the row entry itself.
  if (beta.c1.is_zero()) {
    // This return also keeps zero out of the differences inverted below. A beta with non-zero c1
    // cannot equal a base field point.
    for (std::size_t j = 0; j < n; ++j)
      if (beta.c0 == points[j]) return row[j];
  }

  std::vector<BinomialExtension> diffs(n);
  for (std::size_t j = 0; j < n; ++j) diffs[j] = beta - points[j];
  const std::vector<BinomialExtension> d = field::batch_multiplicative_inverse(std::span<const BinomialExtension>(diffs));

  // Barycentric form on a coset of size n: the vanishing polynomial beta^n - x^n times
  // sum_j row[j] * p_j / (n * x^n) / (beta - p_j).
  const Goldilocks x_n = x.exp_power_of_2(log_arity);
  const Goldilocks scale = (Goldilocks(n) * x_n).inverse();
  BinomialExtension sum = BinomialExtension::zero();
  for (std::size_t j = 0; j < n; ++j) sum += row[j] * d[j] * (points[j] * scale);
  const BinomialExtension vanishing = beta.exp_power_of_2(log_arity) - x_n;
  return vanishing * sum;
}

BinomialExtension eval_final_poly_horner(std::span<const BinomialExtension> coefficients, Goldilocks x) {
  BinomialExtension acc = BinomialExtension::zero();
  for (std::size_t i = coefficients.size(); i-- > 0;) acc = acc * x + coefficients[i];
  return acc;
}

}  // namespace gq::fri
