#include "field/extension_rows.h"

#include <algorithm>

#include "field/bit_reverse.h"
#include "field/detail/matrix_kernels.h"
#include "field/log2.h"
#include "platform/check.h"
#include "platform/log.h"
#include "platform/pool.h"

namespace gq::field {

using detail::matrix_kernels;
using detail::MatrixKernel;
using detail::max_part_bits;
using detail::rows_band;

namespace {

// A block of the extension with rows asked in it: the factors of its top stages in the order
// they are applied, and the rows asked there.
struct AskedBlock {
  std::size_t c = 0;  // the block's index in the extension
  std::vector<Goldilocks> factors;
  std::vector<Goldilocks> scales;  // s^1 .. s^(2^t - 1), s = the block's factor of the last stage
  std::vector<std::size_t> asked;  // indices into the rows asked
};

// How the asked rows are read: from 2^t parts of m = h / 2^t coefficients of every block.
struct RowsPlan {
  std::size_t t = 0;
  std::vector<AskedBlock> blocks;
  std::vector<Goldilocks> points;  // of every asked row
  std::vector<std::size_t> parts;  // the part every asked row is read from
};

// The plan for the rows `rows` of the extension by 2^added_bits of a matrix of h = 2^n
// coefficient rows on `shift`: the asked rows grouped by block, with their points; the number t of
// top stages; the part every row is read from; and every block's factors and scales.
RowsPlan plan_rows(std::size_t h, std::size_t added_bits, Goldilocks shift, std::span<const std::size_t> rows) {
  const std::size_t n = log2_strict(h);
  const Goldilocks g = Goldilocks::two_adic_generator(n + added_bits);
  const std::size_t asked = rows.size();
  RowsPlan plan;
  plan.points.resize(asked);
  for (std::size_t q = 0; q < asked; ++q) {
    plan.points[q] = shift * g.exp_u64(reverse_bits_len(rows[q], n + added_bits));
    const std::size_t c = rows[q] >> n;
    auto it = std::find_if(plan.blocks.begin(), plan.blocks.end(), [&](const AskedBlock& b) { return b.c == c; });
    if (it == plan.blocks.end()) {
      it = plan.blocks.emplace(plan.blocks.end());
      it->c = c;
    }
    it->asked.push_back(q);
  }
  // One t for all blocks: per coefficient and column, the top stages cost t / 2 products for
  // every block and the reads of the parts one product per asked row over 2^t.
  const double block_count = static_cast<double>(plan.blocks.size());
  double best = static_cast<double>(asked);
  for (std::size_t t = 1; t <= std::min(n, max_part_bits); ++t) {
    const double cost =
        block_count * static_cast<double>(t) / 2 + static_cast<double>(asked) / static_cast<double>(1u << t);
    if (cost < best) {
      best = cost;
      plan.t = t;
    }
  }
  const std::size_t t = plan.t;
  const std::size_t m = h >> t;
  plan.parts.resize(asked);
  for (std::size_t q = 0; q < asked; ++q) plan.parts[q] = (rows[q] & (h - 1)) >> (n - t);
  // Stage e of block c pairs parts r and r + 2^e inside runs of 2^(e+1) parts (run k) with the
  // factor s^(2^e) w_(2^t)^(2^e rev(k)), s = (shift g^rev(c))^m: stored part v ends as the
  // remainder modulo x^m - s w_(2^t)^rev(v).
  const Goldilocks w_t = Goldilocks::two_adic_generator(t);
  for (std::size_t b = 0; b < plan.blocks.size(); ++b) {
    const Goldilocks s = (shift * g.exp_u64(reverse_bits_len(plan.blocks[b].c, added_bits))).exp_u64(m);
    for (std::size_t e = t; e-- > 0;) {
      const Goldilocks se = s.exp_power_of_2(e);
      const Goldilocks we = w_t.exp_power_of_2(e);
      for (std::size_t k = 0; k < (std::size_t{1} << (t - 1 - e)); ++k)
        plan.blocks[b].factors.push_back(se * we.exp_u64(reverse_bits_len(k, t - 1 - e)));
    }
    Goldilocks sj = s;
    for (std::size_t j = 1; j < (std::size_t{1} << t); ++j, sj *= s) plan.blocks[b].scales.push_back(sj);
  }
  return plan;
}

}  // namespace

std::vector<std::vector<Goldilocks>> extension_rows(MatrixView<Goldilocks> coefficients, std::size_t added_bits,
                                                    Goldilocks shift, std::span<const std::size_t> rows) {
  GQ_SPAN(Debug, "qn_matrix", "extension_rows");
  const std::size_t h = coefficients.height();
  const std::size_t w = coefficients.width();
  const std::size_t big = std::size_t{1} << (log2_strict(h) + added_bits);
  std::vector<std::vector<Goldilocks>> out(rows.size(), std::vector<Goldilocks>(w));
  if (rows.empty() || w == 0) return out;
  for (std::size_t r : rows) GQ_CHECK(r < big, "extension_rows: a row outside the extension");
  const std::size_t asked = rows.size();
  const RowsPlan plan = plan_rows(h, added_bits, shift, rows);
  const std::size_t t = plan.t;
  const std::size_t m = h >> t;

  // Tasks: bands of columns, and when there are too few of them for the workers, runs of the
  // coefficients of the parts as well; each run's sums go to a row of partial sums of its own.
  // Several tasks per worker even out tasks of unequal speed on a shared machine; a run of fewer
  // coefficients than min_run would cost its row of partial sums and its starting powers more
  // than its products.
  constexpr std::size_t tasks_per_worker = 6;
  constexpr std::size_t min_run = 256;
  const std::size_t bands = (w + rows_band - 1) / rows_band;
  const std::size_t wanted = tasks_per_worker * platform::worker_count();
  const std::size_t splits =
      std::clamp<std::size_t>((wanted + bands - 1) / bands, 1, std::max<std::size_t>(1, m / min_run));
  const std::size_t run = (m + splits - 1) / splits;
  std::vector<detail::PartsBlock> blocks(plan.blocks.size());
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const AskedBlock& a = plan.blocks[b];
    blocks[b] = {a.factors.data(), a.scales.data(), a.asked.data(), a.asked.size()};
  }
  const detail::PartsJob job{coefficients.values().data(),
                             w,
                             h,
                             t,
                             blocks.data(),
                             blocks.size(),
                             plan.points.data(),
                             plan.parts.data(),
                             asked};
  const MatrixKernel& kernel = matrix_kernels.active();
  std::vector<std::vector<Goldilocks>> partial(splits, std::vector<Goldilocks>(asked * w));
  platform::parallel_for(0, bands * splits, [&](std::size_t task) {
    const std::size_t band = task % bands, split = task / bands;
    const std::size_t col0 = band * rows_band, cols = std::min(rows_band, w - col0);
    const std::size_t i_lo = std::min(m, split * run), i_hi = std::min(m, i_lo + run);
    std::vector<Goldilocks> acc(asked * rows_band);
    std::vector<Goldilocks> power(asked);
    for (std::size_t q = 0; q < asked; ++q) power[q] = plan.points[q].exp_u64(i_lo);
    kernel.rows_from_parts(job, col0, cols, i_lo, i_hi, power.data(), acc.data());
    for (std::size_t q = 0; q < asked; ++q)
      std::copy(acc.begin() + q * rows_band, acc.begin() + q * rows_band + cols,
                partial[split].begin() + q * w + col0);
  });
  for (std::size_t q = 0; q < asked; ++q) {
    for (std::size_t c = 0; c < w; ++c) {
      Goldilocks sum = partial[0][q * w + c];
      for (std::size_t split = 1; split < splits; ++split) sum += partial[split][q * w + c];
      out[q][c] = sum.canonical();
    }
  }
  return out;
}

}  // namespace gq::field
