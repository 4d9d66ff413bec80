/*
 * Folds the coefficient rows of a matrix onto the k rows of its remainder modulo x^k - z, for one
 * or two values of z in a single pass. remainder_impl tabulates the powers of each z, packs them
 * with the matrix and destination pointers into one job, and lets pool tasks run the active kernel
 * on ranges of output rows.
 */
#include "field/binomial_remainder.h"

#include <cstdint>
#include <vector>

#include "field/detail/matrix_kernels.h"
#include "field/matrix_ops.h"
#include "platform/check.h"
#include "platform/log.h"
#include "platform/pool.h"

namespace gq::field {

using detail::matrix_kernels;
using detail::MatrixKernel;

namespace {

// N remainders of one matrix in one pass, row chunks on the pool.
template <std::size_t N>
void remainder_impl(MatrixView<Goldilocks> m, const std::array<Goldilocks, N>& z,
                    const std::array<MatrixViewMut<Goldilocks>, N>& dst) {
  const std::size_t h = m.height();
  const std::size_t k = dst[0].height();
  const std::size_t w = m.width();
  // k is tested first, so h % k cannot divide by zero. A destination may be wider than m, which is
  // why its own width is passed on as the stride.
  for (const MatrixViewMut<Goldilocks>& d : dst)
    GQ_CHECK(k != 0 && h % k == 0 && d.height() == k && d.width() >= w,
             "remainder_mod_binomial: the divisor's degree divides the height");
  const std::size_t parts = h / k;
  std::array<std::vector<Goldilocks>, N> powers;
  std::array<std::vector<std::uint64_t>, N> highs;
  detail::RemainderJob job;
  job.m = m.values().data();
  job.width = w;
  job.k = k;
  job.parts = parts;
  job.divisors = N;
  for (std::size_t j = 0; j < N; ++j) {
    powers[j].resize(parts);
    highs[j].resize(parts);
    Goldilocks zq = Goldilocks::one();
    // Entry q is z^q, the factor of coefficient row i + q k. With h = 8 and k = 2 there are 4
    // entries, and remainder row 1 is m[1] + z m[3] + z^2 m[5] + z^3 m[7].
    for (std::size_t q = 0; q < parts; ++q) {
      powers[j][q] = zq;
      highs[j][q] = zq.word() >> 32;
      zq *= z[j];
    }
    // The job holds bare pointers into powers and highs, so both must stay alive and keep their
    // size until the parallel loop has returned.
    job.powers[j] = powers[j].data();
    job.highs[j] = highs[j].data();
    job.out[j] = dst[j].values().data();
    job.out_stride[j] = dst[j].width();
  }
  const MatrixKernel& kernel = matrix_kernels.active();
  // Rows of the remainder a task makes: each reads `parts` coefficient rows, about 256 KiB of
  // coefficients a task in all.
  constexpr std::size_t task_cells = std::size_t{1} << 15;
  platform::parallel_for_ranges(0, k, rows_for_cells(w * parts, task_cells),
                                [&](std::size_t lo, std::size_t hi) { kernel.remainder_rows(job, lo, hi); });
}

}  // namespace

void remainder_mod_binomial(MatrixView<Goldilocks> m, Goldilocks z, MatrixViewMut<Goldilocks> dst) {
  GQ_SPAN(Debug, "qn_matrix", "remainder_mod_binomial");
  remainder_impl<1>(m, {z}, {dst});
}

void remainder_mod_binomial_pair(MatrixView<Goldilocks> m, std::array<Goldilocks, 2> z,
                                 std::array<MatrixViewMut<Goldilocks>, 2> dst) {
  GQ_SPAN(Debug, "qn_matrix", "remainder_mod_binomial_pair");
  remainder_impl<2>(m, z, dst);
}

}  // namespace gq::field
