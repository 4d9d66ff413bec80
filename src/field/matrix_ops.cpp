#include "field/matrix_ops.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "field/bit_reverse.h"
#include "field/detail/matrix_kernels.h"
#include "field/vector_ops.h"
#include "platform/log.h"
#include "platform/pool.h"

namespace gq::field {

namespace {

using detail::matrix_kernels;
using detail::MatrixKernel;
using detail::max_part_bits;
using detail::points_band;
using detail::rows_band;

template <class T>
void reverse_rows_impl(MatrixViewMut<T> m) {
  GQ_SPAN(Debug, "qn_matrix::util", "reverse_matrix_index_bits");
  const std::size_t h = m.height();
  const std::size_t bits = log2_strict(h);
  const std::size_t w = m.width();
  T* data = m.values().data();
  // Each pair {i, rev(i)} is exchanged by the task holding the smaller index.
  const std::size_t grain = rows_for_cells(w, std::size_t{1} << 14);
  platform::parallel_for_ranges(0, h, grain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      const std::size_t j = reverse_bits_len(i, bits);
      if (i < j) std::swap_ranges(data + i * w, data + (i + 1) * w, data + j * w);
    }
  });
}

template <class T>
void copy_impl(MatrixViewMut<T> dst, MatrixView<T> src) {
  GQ_CHECK(dst.dimensions() == src.dimensions(), "assertion `left == right` failed: copy between matrices of different dimensions");
  GQ_CHECK(src.width() != 0, "chunk_size must not be zero");
  const std::size_t w = src.width();
  const std::size_t grain = rows_for_cells(w, std::size_t{1} << 14);
  platform::parallel_for_ranges(0, src.height(), grain, [&](std::size_t lo, std::size_t hi) {
    std::copy(src.values().begin() + lo * w, src.values().begin() + hi * w, dst.values().begin() + lo * w);
  });
}

// Sums of rows [lo, hi) times their weights into acc (width entries per coefficient plane).
template <class W>
void accumulate_rows(const MatrixKernel& k, MatrixView<Goldilocks> m, std::span<const W> weights,
                     std::size_t lo, std::size_t hi, std::vector<Goldilocks>& acc) {
  if constexpr (std::is_same_v<W, Goldilocks>) {
    k.accumulate_rows(m.values().data(), m.width(), weights.data(), lo, hi, acc.data());
  } else {
    k.accumulate_rows_ext(m.values().data(), m.width(), weights.data(), lo, hi, acc.data());
  }
}

// The `size` sums of rows [0, n) of a matrix of width w, chunk_sums(lo, hi) giving those of rows
// [lo, hi), from zero: fixed row chunks of at least 2^15 cells, and at most max_partials of them, each
// chunk's partial sums a fresh vector, added serially in chunk order, so the words do not depend
// on the worker count. A few rows per chunk would make the partials cost more than the products
// (at 2^16 x 2478, 200 MB of them).
template <class F>
std::vector<Goldilocks> sum_row_chunks(std::size_t n, std::size_t w, std::size_t size, F&& chunk_sums) {
  constexpr std::size_t max_partials = 64;
  const std::size_t rows_per_chunk =
      std::max(rows_for_cells(w, std::size_t{1} << 15), (n + max_partials - 1) / max_partials);
  const std::size_t chunks = (n + rows_per_chunk - 1) / rows_per_chunk;
  std::vector<std::vector<Goldilocks>> partial(chunks);
  platform::parallel_chunks(n, rows_per_chunk, [&](std::size_t chunk, std::size_t lo, std::size_t hi) {
    partial[chunk] = chunk_sums(lo, hi);
  });
  std::vector<Goldilocks> total(size);
  for (std::vector<Goldilocks>& p : partial) total = add_vectors_mod_p(std::move(total), std::move(p));
  return total;
}

template <class W>
std::vector<W> columnwise_impl(MatrixView<Goldilocks> m, std::span<const W> weights) {
  GQ_SPAN(Debug, "qn_matrix", "columnwise_dot_product");
  constexpr std::size_t planes = std::is_same_v<W, Goldilocks> ? 1 : 2;
  const std::size_t w = m.width();
  const std::size_t n = std::min(m.height(), weights.size());
  std::vector<Goldilocks> total(planes * w);
  const MatrixKernel& k = matrix_kernels.active();
  if (w * m.height() <= 256) {
    accumulate_rows(k, m, weights, 0, n, total);
  } else {
    total = sum_row_chunks(n, w, total.size(), [&](std::size_t lo, std::size_t hi) {
      std::vector<Goldilocks> acc(planes * w);
      accumulate_rows(k, m, weights, lo, hi, acc);
      return acc;
    });
  }
  if constexpr (planes == 1) {
    return total;
  } else {
    std::vector<BinomialExtension> out(w);
    for (std::size_t c = 0; c < w; ++c) out[c] = {total[c], total[w + c]};
    return out;
  }
}

template <class T>
std::vector<std::vector<Goldilocks>> wrapped_rows_impl(MatrixView<T> m, std::size_t start, std::size_t count) {
  const std::size_t h = m.height();
  GQ_CHECK(h != 0, "attempt to calculate the remainder with a divisor of zero");
  std::vector<std::vector<Goldilocks>> out;
  out.reserve(count);
  for (std::size_t j = 0; j < count; ++j) {
    const std::span<const T> row = m.row_slice((start + j) % h);
    if constexpr (std::is_same_v<T, Goldilocks>) {
      out.emplace_back(row.begin(), row.end());
    } else {
      out.push_back(flatten_ext_row(row));
    }
  }
  return out;
}

}  // namespace

void reverse_matrix_index_bits(MatrixViewMut<Goldilocks> m) { reverse_rows_impl(m); }
void reverse_matrix_index_bits(MatrixViewMut<BinomialExtension> m) { reverse_rows_impl(m); }

void copy_from(MatrixViewMut<Goldilocks> dst, MatrixView<Goldilocks> src) { copy_impl(dst, src); }
void copy_from(MatrixViewMut<BinomialExtension> dst, MatrixView<BinomialExtension> src) { copy_impl(dst, src); }

std::vector<Goldilocks> columnwise_dot_product(MatrixView<Goldilocks> m, std::span<const Goldilocks> weights) {
  return columnwise_impl(m, weights);
}
std::vector<BinomialExtension> columnwise_dot_product(MatrixView<Goldilocks> m,
                                                      std::span<const BinomialExtension> weights) {
  return columnwise_impl(m, weights);
}

std::vector<std::vector<BinomialExtension>> columnwise_dot_products(
    MatrixView<Goldilocks> m, std::span<const std::span<const BinomialExtension>> weights) {
  GQ_SPAN(Debug, "qn_matrix", "columnwise_dot_products");
  const std::size_t w = m.width();
  const std::size_t k = weights.size();
  std::size_t n = m.height();
  for (const std::span<const BinomialExtension> v : weights) n = std::min(n, v.size());
  // Planes of sums, point after point: 2 k rows of w.
  std::vector<Goldilocks> total(2 * k * w);
  if (k != 0 && w != 0 && n != 0) {
    const MatrixKernel& kernel = matrix_kernels.active();
    std::vector<const BinomialExtension*> points(k);
    for (std::size_t p = 0; p < k; ++p) points[p] = weights[p].data();
    // Every chunk's partials are made a band of columns at a time.
    total = sum_row_chunks(n, w, total.size(), [&](std::size_t lo, std::size_t hi) {
      std::vector<Goldilocks> sums(2 * k * w);
      std::vector<Goldilocks> acc(2 * k * points_band);
      for (std::size_t col0 = 0; col0 < w; col0 += points_band) {
        const std::size_t cols = std::min(points_band, w - col0);
        std::fill(acc.begin(), acc.end(), Goldilocks::zero());
        kernel.accumulate_rows_points(m.values().data(), w, points.data(), k, lo, hi, col0, cols, acc.data());
        for (std::size_t plane = 0; plane < 2 * k; ++plane)
          std::copy_n(acc.data() + plane * points_band, cols, sums.data() + plane * w + col0);
      }
      return sums;
    });
  }
  std::vector<std::vector<BinomialExtension>> out(k, std::vector<BinomialExtension>(w));
  for (std::size_t p = 0; p < k; ++p) {
    const Goldilocks* c0 = total.data() + 2 * p * w;
    const Goldilocks* c1 = c0 + w;
    for (std::size_t c = 0; c < w; ++c) out[p][c] = {c0[c], c1[c]};
  }
  return out;
}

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

}  // namespace

std::vector<std::vector<Goldilocks>> extension_rows(MatrixView<Goldilocks> coefficients, std::size_t added_bits,
                                                    Goldilocks shift, std::span<const std::size_t> rows) {
  GQ_SPAN(Debug, "qn_matrix", "extension_rows");
  const std::size_t h = coefficients.height();
  const std::size_t w = coefficients.width();
  const std::size_t n = log2_strict(h);
  const std::size_t big = h << added_bits;
  std::vector<std::vector<Goldilocks>> out(rows.size(), std::vector<Goldilocks>(w));
  if (rows.empty() || w == 0) return out;
  for (std::size_t r : rows) GQ_CHECK(r < big, "extension_rows: a row outside the extension");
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

  // Tasks: bands of columns, and when there are too few of them for the workers, runs of the
  // coefficients of the parts as well; each run's sums go to a row of partial sums of its own.
  const std::size_t bands = (w + rows_band - 1) / rows_band;
  const std::size_t wanted = 6 * platform::worker_count();
  const std::size_t splits =
      std::clamp<std::size_t>((wanted + bands - 1) / bands, 1, std::max<std::size_t>(1, m / 256));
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

namespace {

// N remainders of one matrix in one pass, row chunks on the pool.
template <std::size_t N>
void remainder_impl(MatrixView<Goldilocks> m, const std::array<Goldilocks, N>& z,
                    const std::array<MatrixViewMut<Goldilocks>, N>& dst) {
  const std::size_t h = m.height();
  const std::size_t k = dst[0].height();
  const std::size_t w = m.width();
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
    for (std::size_t q = 0; q < parts; ++q) {
      powers[j][q] = zq;
      highs[j][q] = zq.word() >> 32;
      zq *= z[j];
    }
    job.powers[j] = powers[j].data();
    job.highs[j] = highs[j].data();
    job.out[j] = dst[j].values().data();
    job.out_stride[j] = dst[j].width();
  }
  const MatrixKernel& kernel = matrix_kernels.active();
  platform::parallel_for_ranges(0, k, rows_for_cells(w * parts, std::size_t{1} << 15),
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

RowwiseWeights::RowwiseWeights(std::span<const BinomialExtension> v) : c0_(v.size()), c1_(v.size()) {
  for (std::size_t c = 0; c < v.size(); ++c) {
    c0_[c] = v[c].c0;
    c1_[c] = v[c].c1;
  }
}

void RowwiseWeights::apply(MatrixView<Goldilocks> m, std::size_t lo, std::size_t hi,
                           std::span<BinomialExtension> out) const {
  const std::size_t w = m.width();
  GQ_VERIFY(c0_.size() >= w && hi <= m.height() && out.size() >= hi - lo,
            "rowwise weights do not fit the rows");
  matrix_kernels.active().rowwise(m.values().data(), w, c0_.data(), c1_.data(), lo, hi, out.data());
}

std::vector<BinomialExtension> rowwise_dot_product(MatrixView<Goldilocks> m, std::span<const BinomialExtension> v) {
  const std::size_t w = m.width();
  GQ_CHECK(v.size() >= w, "assertion failed: vec.len() >= self.width().div_ceil(T::Packing::WIDTH)");
  const RowwiseWeights weights(v.first(w));
  const std::size_t h = m.height();
  std::vector<BinomialExtension> out(h);
  const std::size_t grain = rows_for_cells(w, std::size_t{1} << 14);
  platform::parallel_for_ranges(0, h, grain, [&](std::size_t lo, std::size_t hi) {
    weights.apply(m, lo, hi, std::span(out).subspan(lo, hi - lo));
  });
  return out;
}

std::vector<std::vector<Goldilocks>> collect_wrapped_rows(MatrixView<BinomialExtension> m, std::size_t start,
                                                          std::size_t count) {
  return wrapped_rows_impl(m, start, count);
}
std::vector<std::vector<Goldilocks>> collect_wrapped_rows(MatrixView<Goldilocks> m, std::size_t start,
                                                          std::size_t count) {
  return wrapped_rows_impl(m, start, count);
}

}  // namespace gq::field
