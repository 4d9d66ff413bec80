#include "field/matrix_ops.h"

#include <algorithm>
#include <array>
#include <utility>

#include "field/bit_reverse.h"
#include "field/detail/dft_butterfly.h"
#include "field/packed_goldilocks.h"
#include "field/vector_ops.h"
#include "platform/log.h"
#include "platform/pool.h"

namespace gq::field {

namespace {

// The bulk products' own lane type: their lanes never leave this file.
using Lanes = PackedGoldilocksWidest;
constexpr std::size_t bulk_lanes = Lanes::WIDTH;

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

// acc[c] += row[c] * s for every column, a register of columns at a time.
inline void axpy_row(Goldilocks* acc, const Goldilocks* row, Goldilocks s, std::size_t w) {
  const Lanes ps(s);
  std::size_t c = 0;
  for (; c + bulk_lanes <= w; c += bulk_lanes)
    (Lanes::load(acc + c) + Lanes::load(row + c) * ps).store(acc + c);
  for (; c < w; ++c) acc[c] += row[c] * s;
}

// The same for both coefficients of an extension weight s at once (acc0 and acc1 their planes),
// each row value read once.
inline void axpy_row_ext(Goldilocks* acc0, Goldilocks* acc1, const Goldilocks* row, const BinomialExtension& s,
                         std::size_t w) {
  const Lanes s0(s.c0), s1(s.c1);
  std::size_t c = 0;
  for (; c + bulk_lanes <= w; c += bulk_lanes) {
    const Lanes x = Lanes::load(row + c);
    (Lanes::load(acc0 + c) + x * s0).store(acc0 + c);
    (Lanes::load(acc1 + c) + x * s1).store(acc1 + c);
  }
  for (; c < w; ++c) {
    acc0[c] += row[c] * s.c0;
    acc1[c] += row[c] * s.c1;
  }
}

// Sums of rows [lo, hi) times their weights into acc (width entries per coefficient plane).
template <class W>
void accumulate_rows(MatrixView<Goldilocks> m, std::span<const W> weights, std::size_t lo, std::size_t hi,
                     std::vector<Goldilocks>& acc) {
  const std::size_t w = m.width();
  for (std::size_t r = lo; r < hi; ++r) {
    const Goldilocks* row = m.values().data() + r * w;
    if constexpr (std::is_same_v<W, Goldilocks>) {
      axpy_row(acc.data(), row, weights[r], w);
    } else {
      axpy_row_ext(acc.data(), acc.data() + w, row, weights[r], w);
    }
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
  if (w * m.height() <= 256) {
    accumulate_rows(m, weights, 0, n, total);
  } else {
    total = sum_row_chunks(n, w, total.size(), [&](std::size_t lo, std::size_t hi) {
      std::vector<Goldilocks> acc(planes * w);
      accumulate_rows(m, weights, lo, hi, acc);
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

namespace {

// Columns a task of the several-point product sums at once: its accumulators (two planes per
// point) stay in the first-level cache for two points, and each row is read in runs of whole
// pages, which the hardware reads ahead by itself.
constexpr std::size_t points_band = 512;
static_assert(points_band % bulk_lanes == 0);

// acc[k] (planes 2k and 2k + 1, each points_band wide) += sum over rows [lo, hi) of weights[k][r]
// * m[r][col0 .. col0 + cols) for the K points from `first`, every row value loaded once for
// all of them.
template <std::size_t K>
void accumulate_rows_points(MatrixView<Goldilocks> m, const std::span<const BinomialExtension>* weights,
                            std::size_t lo, std::size_t hi, std::size_t col0, std::size_t cols,
                            Goldilocks* acc) {
  const std::size_t w = m.width();
  const std::size_t full = cols - cols % bulk_lanes;
  for (std::size_t r = lo; r < hi; ++r) {
    const Goldilocks* row = m.values().data() + r * w + col0;
    std::array<Lanes, K> s0, s1;
    for (std::size_t p = 0; p < K; ++p) {
      s0[p] = Lanes(weights[p][r].c0);
      s1[p] = Lanes(weights[p][r].c1);
    }
    for (std::size_t c = 0; c < full; c += bulk_lanes) {
      const Lanes x = Lanes::load(row + c);
      for (std::size_t p = 0; p < K; ++p) {
        Goldilocks* acc0 = acc + 2 * p * points_band + c;
        Goldilocks* acc1 = acc0 + points_band;
        (Lanes::load(acc0) + x * s0[p]).store(acc0);
        (Lanes::load(acc1) + x * s1[p]).store(acc1);
      }
    }
    for (std::size_t p = 0; p < K; ++p) {
      Goldilocks* acc0 = acc + 2 * p * points_band;
      Goldilocks* acc1 = acc0 + points_band;
      const BinomialExtension& s = weights[p][r];
      for (std::size_t c = full; c < cols; ++c) {
        acc0[c] += row[c] * s.c0;
        acc1[c] += row[c] * s.c1;
      }
    }
  }
}

// The same for any number of points: two at a time (the opening's zeta and zeta * g), then one.
void accumulate_rows_points(MatrixView<Goldilocks> m,
                            std::span<const std::span<const BinomialExtension>> weights, std::size_t lo,
                            std::size_t hi, std::size_t col0, std::size_t cols, Goldilocks* acc) {
  std::size_t p = 0;
  for (; p + 2 <= weights.size(); p += 2)
    accumulate_rows_points<2>(m, weights.data() + p, lo, hi, col0, cols, acc + 2 * p * points_band);
  if (p < weights.size())
    accumulate_rows_points<1>(m, weights.data() + p, lo, hi, col0, cols, acc + 2 * p * points_band);
}

}  // namespace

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
    // Every chunk's partials are made a band of columns at a time.
    total = sum_row_chunks(n, w, total.size(), [&](std::size_t lo, std::size_t hi) {
      std::vector<Goldilocks> sums(2 * k * w);
      std::vector<Goldilocks> acc(2 * k * points_band);
      for (std::size_t col0 = 0; col0 < w; col0 += points_band) {
        const std::size_t cols = std::min(points_band, w - col0);
        std::fill(acc.begin(), acc.end(), Goldilocks::zero());
        accumulate_rows_points(m, weights, lo, hi, col0, cols, acc.data());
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

// The most top stages the asked rows are read after: 2^6 parts of every block in flight for a
// register of columns.
constexpr std::size_t max_part_bits = 6;
// Columns a task takes at once: its accumulators (one row of them per row asked) stay in the
// first-level cache, and each coefficient row is read in runs of whole cache lines.
constexpr std::size_t rows_band = 64;
static_assert(rows_band % bulk_lanes == 0);
// Coefficient rows read ahead of the one in use: the runs of a band lie a whole matrix row apart
// (pages apart at the widths that matter), where the hardware does not look ahead by itself.
constexpr std::size_t rows_read_ahead = 4;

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

// acc[q][k] += sum over i in [i_lo, i_hi) of point_q^i * part_q[i][col0 + k] for the columns
// [col0, col0 + cols) (acc rows rows_band apart). Part v of a block, the remainder of its columns
// modulo x^m - s w^rev(v), is made at each i from the coefficients i + j m (j < 2^T) by the top T
// stages of the block, a register of columns at a time (eight parts: a band at a time), so that
// no more of a part than its values at one i is ever stored.
template <std::size_t T>
void accumulate_rows_from_parts(MatrixView<Goldilocks> coefficients, const RowsPlan& plan, std::size_t col0,
                                std::size_t cols, std::size_t i_lo, std::size_t i_hi, Goldilocks* acc) {
  constexpr std::size_t P = std::size_t{1} << T;
  const std::size_t w = coefficients.width();
  const std::size_t m = coefficients.height() >> T;
  const Goldilocks* base = coefficients.values().data() + col0;
  const std::size_t full = cols / bulk_lanes;
  const std::size_t groups = (cols + bulk_lanes - 1) / bulk_lanes;
  const std::size_t asked = plan.points.size();
  std::vector<Goldilocks> power(asked);
  for (std::size_t q = 0; q < asked; ++q) power[q] = plan.points[q].exp_u64(i_lo);
  // Eight parts: the DFT's radix-8 butterfly makes them for a whole band at once, the coefficient
  // j scaled by s^j and the stages' own factors then roots of unity of order 8, which cost shifts
  // (seven products a column instead of twelve).
  [[maybe_unused]] std::array<Goldilocks, P == 8 ? P * rows_band : 1> parts{};
  for (std::size_t i = i_lo; i < i_hi; ++i) {
    if (i + rows_read_ahead < m) {
      for (std::size_t j = 0; j < P; ++j) {
        const Goldilocks* ahead = base + (i + rows_read_ahead + j * m) * w;
        for (std::size_t k = 0; k < cols; k += 8) __builtin_prefetch(ahead + k);
      }
    }
    if constexpr (P == 8) {
      const Goldilocks* in[8];
      Goldilocks* out[8];
      for (std::size_t j = 0; j < 8; ++j) {
        in[j] = base + (i + j * m) * w;
        out[j] = parts.data() + j * rows_band;
      }
      for (const AskedBlock& b : plan.blocks) {
        detail::DftButterfly::ct8<true>(in, out, cols, b.scales.data());
        for (std::size_t q : b.asked) {
          const Goldilocks* part = out[plan.parts[q]];
          Goldilocks* a = acc + q * rows_band;
          const Lanes pq(power[q]);
          for (std::size_t k = 0; k < groups * bulk_lanes; k += bulk_lanes)
            (Lanes::load(a + k) + Lanes::load(part + k) * pq).store(a + k);
        }
      }
      for (std::size_t q = 0; q < asked; ++q) power[q] *= plan.points[q];
      continue;
    }
    for (std::size_t g = 0; g < groups; ++g) {
      std::array<Lanes, P> x;
      for (std::size_t j = 0; j < P; ++j) {
        const Goldilocks* src = base + (i + j * m) * w + g * bulk_lanes;
        if (g < full) {
          x[j] = Lanes::load(src);
        } else {
          std::array<Goldilocks, bulk_lanes> padded{};
          std::copy(src, src + (cols - g * bulk_lanes), padded.begin());
          x[j] = Lanes::load(padded.data());
        }
      }
      for (const AskedBlock& b : plan.blocks) {
        std::array<Lanes, P> y = x;
        const Goldilocks* factor = b.factors.data();
        for (std::size_t e = T; e-- > 0;) {
          const std::size_t half = std::size_t{1} << e;
          for (std::size_t start = 0; start < P; start += 2 * half) {
            const Lanes f(*factor++);
            for (std::size_t r = start; r < start + half; ++r) {
              const Lanes u = y[r], v = y[r + half] * f;
              y[r] = u + v;
              y[r + half] = u - v;
            }
          }
        }
        for (std::size_t q : b.asked) {
          Goldilocks* a = acc + q * rows_band + g * bulk_lanes;
          (Lanes::load(a) + y[plan.parts[q]] * Lanes(power[q])).store(a);
        }
      }
    }
    for (std::size_t q = 0; q < asked; ++q) power[q] *= plan.points[q];
  }
}

template <std::size_t... T>
void accumulate_rows_dispatch(std::index_sequence<T...>, std::size_t t, MatrixView<Goldilocks> coefficients,
                              const RowsPlan& plan, std::size_t col0, std::size_t cols, std::size_t i_lo,
                              std::size_t i_hi, Goldilocks* acc) {
  ((t == T ? accumulate_rows_from_parts<T>(coefficients, plan, col0, cols, i_lo, i_hi, acc) : void()), ...);
}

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
  std::vector<std::vector<Goldilocks>> partial(splits, std::vector<Goldilocks>(asked * w));
  platform::parallel_for(0, bands * splits, [&](std::size_t task) {
    const std::size_t band = task % bands, split = task / bands;
    const std::size_t col0 = band * rows_band, cols = std::min(rows_band, w - col0);
    const std::size_t i_lo = std::min(m, split * run), i_hi = std::min(m, i_lo + run);
    std::vector<Goldilocks> acc(asked * rows_band);
    accumulate_rows_dispatch(std::make_index_sequence<max_part_bits + 1>{}, t, coefficients, plan, col0, cols,
                             i_lo, i_hi, acc.data());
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

// The remainders' sums for a register of columns, sum_q in[q][c..] z_j^q with z_j^0 = 1, one per
// divisor j < N: the products of a sum are taken as their 32 x 32-bit partial products (ll, lh,
// hl, hh, of weights 1, 2^32, 2^32, 2^64) added into wrapping 64-bit sums whose carries are
// counted, and only the sums are reduced; a reduction per product cost most of the pass. low[j]
// and high[j] hold the powers of z_j and their high halves, one broadcast register per power.
// Each coefficient register is loaded once for all N divisors.
template <class L, std::size_t N>
GQ_ALWAYS_INLINE inline void remainder_registers(const Goldilocks* const* in, std::size_t parts, std::size_t c,
                                                 const std::array<const L*, N>& low,
                                                 const std::array<const L*, N>& high, Goldilocks* const* out) {
  using Ops = typename L::Operations;
  using V = typename Ops::V;
  typename Ops::DotState st[N];
  const V first = Ops::load(in[0] + c);
  for (std::size_t j = 0; j < N; ++j) {
    st[j] = Ops::dot_start();
    Ops::add_count_carry(st[j].ll, st[j].carries_ll, first);
  }
  for (std::size_t q = 1; q < parts; ++q) {
    const V v = Ops::load(in[q] + c);
    const V vh = Ops::high32(v);
    for (std::size_t j = 0; j < N; ++j) {
      const V zl = low[j][q].raw(), zh = high[j][q].raw();
      Ops::add_count_carry(st[j].ll, st[j].carries_ll, Ops::mul_low32(v, zl));
      Ops::add_count_carry(st[j].lh, st[j].carries_mid, Ops::mul_low32(v, zh));
      Ops::add_count_carry(st[j].hl, st[j].carries_mid, Ops::mul_low32(vh, zl));
      Ops::add_count_carry(st[j].hh, st[j].carries_hh, Ops::mul_low32(vh, zh));
    }
  }
  // With 2^64 = 2^32 - 1 (mod p) and a carry count times 2^32 - 1 below 2^64: the sum is
  // L + 2^32 M + (2^32 - 1) H = (L - H) + 2^32 (M + H), L, M, H the sums of weight 1, 2^32 and
  // 2^64 with their carries.
  const V eps = Ops::broadcast(detail::goldilocks_epsilon);
  for (std::size_t j = 0; j < N; ++j) {
    const V l = Ops::add(Ops::dot_word(st[j].ll), Ops::mul_low32(st[j].carries_ll, eps));
    const V mid = Ops::add(Ops::add(Ops::dot_word(st[j].lh), Ops::dot_word(st[j].hl)),
                           Ops::mul_low32(st[j].carries_mid, eps));
    const V h = Ops::add(Ops::dot_word(st[j].hh), Ops::mul_low32(st[j].carries_hh, eps));
    Ops::store(out[j] + c,
               Ops::add(Ops::sub(l, h), Ops::mul(Ops::add(mid, h), Ops::broadcast(std::uint64_t{1} << 32))));
  }
}

// N remainders of one matrix in one pass. A template over the lane type only so that a build
// without vector lanes discards the kernel.
template <class L, std::size_t N>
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
  std::array<std::vector<L>, N> packed_powers, packed_high;
  constexpr bool vector = requires { typename L::Operations::DotState; };
  for (std::size_t j = 0; j < N; ++j) {
    powers[j].resize(parts);
    Goldilocks zq = Goldilocks::one();
    for (Goldilocks& x : powers[j]) {
      x = zq;
      zq *= z[j];
    }
    packed_powers[j].assign(powers[j].begin(), powers[j].end());
    packed_high[j].resize(parts);
    if constexpr (vector) {
      for (std::size_t q = 0; q < parts; ++q)
        packed_high[j][q] = L(L::Operations::high32(packed_powers[j][q].raw()));
    }
  }
  std::array<const L*, N> low, high;
  for (std::size_t j = 0; j < N; ++j) {
    low[j] = packed_powers[j].data();
    high[j] = packed_high[j].data();
  }
  platform::parallel_for_ranges(0, k, rows_for_cells(w * parts, std::size_t{1} << 15), [&](std::size_t lo, std::size_t hi) {
    std::vector<const Goldilocks*> in(parts);
    std::array<Goldilocks*, N> out;
    for (std::size_t i = lo; i < hi; ++i) {
      for (std::size_t q = 0; q < parts; ++q) in[q] = m.values().data() + (i + q * k) * w;
      for (std::size_t j = 0; j < N; ++j) out[j] = dst[j].values().data() + i * dst[j].width();
      std::size_t c = 0;
      if constexpr (vector) {
        for (; c + L::WIDTH <= w; c += L::WIDTH) remainder_registers<L, N>(in.data(), parts, c, low, high, out.data());
      } else {
        // A register of the sum is kept across the rows i + q k and stored once: adding row after
        // row into the destination costs a load and a store of it per row, and measured slower
        // than the memory the pass reads. As in the vector kernel, each register of a row is
        // loaded once for all N divisors.
        for (; c + L::WIDTH <= w; c += L::WIDTH) {
          L acc[N];
          const L first = L::load(in[0] + c);
          for (std::size_t j = 0; j < N; ++j) acc[j] = first;
          for (std::size_t q = 1; q < parts; ++q) {
            const L v = L::load(in[q] + c);
            for (std::size_t j = 0; j < N; ++j) acc[j] += v * packed_powers[j][q];
          }
          for (std::size_t j = 0; j < N; ++j) acc[j].store(out[j] + c);
        }
      }
      for (; c < w; ++c) {
        for (std::size_t j = 0; j < N; ++j) {
          Goldilocks acc = in[0][c];
          for (std::size_t q = 1; q < parts; ++q) acc += in[q][c] * powers[j][q];
          out[j][c] = acc;
        }
      }
    }
  });
}

}  // namespace

void remainder_mod_binomial(MatrixView<Goldilocks> m, Goldilocks z, MatrixViewMut<Goldilocks> dst) {
  GQ_SPAN(Debug, "qn_matrix", "remainder_mod_binomial");
  remainder_impl<Lanes, 1>(m, {z}, {dst});
}

void remainder_mod_binomial_pair(MatrixView<Goldilocks> m, std::array<Goldilocks, 2> z,
                                 std::array<MatrixViewMut<Goldilocks>, 2> dst) {
  GQ_SPAN(Debug, "qn_matrix", "remainder_mod_binomial_pair");
  remainder_impl<Lanes, 2>(m, z, dst);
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
  const Goldilocks* v0 = c0_.data();
  const Goldilocks* v1 = c1_.data();
  for (std::size_t r = lo; r < hi; ++r) {
    const Goldilocks* row = m.values().data() + r * w;
    Lanes s0 = Lanes::zero(), s1 = Lanes::zero();
    std::size_t c = 0;
    for (; c + bulk_lanes <= w; c += bulk_lanes) {
      const Lanes x = Lanes::load(row + c);
      s0 += x * Lanes::load(v0 + c);
      s1 += x * Lanes::load(v1 + c);
    }
    Goldilocks a0 = Goldilocks::zero(), a1 = Goldilocks::zero();
    const auto l0 = s0.to_lanes(), l1 = s1.to_lanes();
    for (std::size_t l = 0; l < bulk_lanes; ++l) {
      a0 += l0[l];
      a1 += l1[l];
    }
    for (; c < w; ++c) {
      a0 += row[c] * v0[c];
      a1 += row[c] * v1[c];
    }
    out[r - lo] = {a0, a1};
  }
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
