#include "field/matrix_ops.h"

#include <algorithm>
#include <array>
#include <bit>

#include "field/bit_reverse.h"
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
    // Fixed row chunks of at least 2^15 cells, and at most max_partials of them: each chunk's
    // partial sums are a fresh, zeroed row of accumulators, added serially in chunk order, and
    // a few rows per chunk would make the partials cost more than the products (at 2^16 x 2478,
    // 200 MB of them).
    constexpr std::size_t max_partials = 64;
    const std::size_t rows_per_chunk =
        std::max(rows_for_cells(w, std::size_t{1} << 15), (n + max_partials - 1) / max_partials);
    const std::size_t chunks = (n + rows_per_chunk - 1) / rows_per_chunk;
    std::vector<std::vector<Goldilocks>> partial(chunks);
    platform::parallel_chunks(n, rows_per_chunk, [&](std::size_t chunk, std::size_t lo, std::size_t hi) {
      std::vector<Goldilocks> acc(planes * w);
      accumulate_rows(m, weights, lo, hi, acc);
      partial[chunk] = std::move(acc);
    });
    for (std::vector<Goldilocks>& p : partial) total = add_vectors_mod_p(std::move(total), std::move(p));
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

// An exact sum of products below 2^128: a 128-bit low part and the count of its carries.
struct Sum192 {
  u128 low = 0;
  std::uint64_t carries = 0;

  void add(u128 x) { carries += __builtin_add_overflow(low, x, &low) ? 1 : 0; }
  // Fewer than 2^32 carries (sums of at most 2^32 products); 2^128 = -2^32 mod p.
  Goldilocks reduce() const { return (reduce128(low) - Goldilocks(carries << 32)).canonical(); }
};

// Out of P = 2^t rows of `len` values (row q = coefficients q m .. q m + m - 1 of a band of
// columns), in place: stored row v becomes the remainder modulo x^m - s w_P^rev(v) (the top t
// stages of the forward transform of the band on a coset, s = shift^m): stage e pairs rows r and
// r + 2^e inside blocks B of 2^(e+1) rows with the factor s^(2^e) w_P^(2^e rev(B)).
void top_stages(Goldilocks* rows, std::size_t t, std::size_t len, Goldilocks s) {
  const Goldilocks w = Goldilocks::two_adic_generator(t);
  for (std::size_t e = t; e-- > 0;) {
    const std::size_t half = std::size_t{1} << e;
    const Goldilocks se = s.exp_power_of_2(e);
    const Goldilocks we = w.exp_power_of_2(e);
    for (std::size_t block = 0; block < (std::size_t{1} << (t - 1 - e)); ++block) {
      const Goldilocks factor = se * we.exp_u64(reverse_bits_len(block, t - 1 - e));
      const Lanes f(factor);
      for (std::size_t r = block * 2 * half; r < block * 2 * half + half; ++r) {
        Goldilocks* a = rows + r * len;
        Goldilocks* b = rows + (r + half) * len;
        std::size_t j = 0;
        for (; j + bulk_lanes <= len; j += bulk_lanes) {
          const Lanes x = Lanes::load(a + j), y = Lanes::load(b + j) * f;
          (x + y).store(a + j);
          (x - y).store(b + j);
        }
        for (; j < len; ++j) {
          const Goldilocks x = a[j], y = b[j] * factor;
          a[j] = x + y;
          b[j] = x - y;
        }
      }
    }
  }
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
  // The point of every stored row.
  std::vector<Goldilocks> points(rows.size());
  for (std::size_t q = 0; q < rows.size(); ++q)
    points[q] = shift * g.exp_u64(reverse_bits_len(rows[q], n + added_bits));

  // Per block, the parts its rows are read from: 2^t parts with t near log2(1.4 * rows there),
  // where t stages (t h / 2 butterflies a column) and one remainder of m terms per row cost least.
  struct Block {
    std::size_t c, t;
    std::vector<std::size_t> asked;  // indices into rows
  };
  std::vector<Block> blocks;
  for (std::size_t q = 0; q < rows.size(); ++q) {
    const std::size_t c = rows[q] >> n;
    auto it = std::find_if(blocks.begin(), blocks.end(), [&](const Block& b) { return b.c == c; });
    if (it == blocks.end()) it = blocks.insert(blocks.end(), Block{c, 0, {}});
    it->asked.push_back(q);
  }
  for (Block& b : blocks) {
    const std::size_t target = (b.asked.size() * 7 + 2) / 5;
    b.t = std::min<std::size_t>(n, static_cast<std::size_t>(std::bit_width(target)) - 1);
  }

  // The powers of each row's point, as far as its part's remainder goes.
  std::vector<std::vector<std::uint64_t>> powers(rows.size());
  for (const Block& b : blocks) {
    for (std::size_t q : b.asked) {
      powers[q].resize(h >> b.t);
      Goldilocks x = Goldilocks::one();
      for (std::uint64_t& p : powers[q]) {
        p = x.word();
        x *= points[q];
      }
    }
  }
  // Tasks: ranges of columns, each taken in bands: a band is gathered once and serves every block.
  constexpr std::size_t band = 16;
  const std::size_t ranges = std::max<std::size_t>(1, std::min((w + band - 1) / band, 2 * platform::worker_count()));
  const std::size_t range_cols = ((w + ranges - 1) / ranges + band - 1) / band * band;
  platform::parallel_for(0, ranges, [&](std::size_t task) {
    const std::size_t c_lo = task * range_cols;
    const std::size_t c_hi = std::min(w, c_lo + range_cols);
    if (c_lo >= c_hi) return;
    std::vector<Goldilocks> gathered(h * band), work(h * band);
    for (std::size_t col0 = c_lo; col0 < c_hi; col0 += band) {
      const std::size_t cols = std::min(band, c_hi - col0);
      for (std::size_t i = 0; i < h; ++i)
        std::copy(coefficients.values().begin() + i * w + col0, coefficients.values().begin() + i * w + col0 + cols,
                  gathered.begin() + i * cols);
      for (const Block& b : blocks) {
        const std::size_t t = b.t;
        const std::size_t m = h >> t;
        const Goldilocks* parts = gathered.data();
        if (t > 0) {
          std::copy(gathered.begin(), gathered.begin() + h * cols, work.begin());
          top_stages(work.data(), t, m * cols, (shift * g.exp_u64(reverse_bits_len(b.c, added_bits))).exp_u64(m));
          parts = work.data();
        }
        for (std::size_t q : b.asked) {
          const Goldilocks* p = parts + ((rows[q] & (h - 1)) >> (n - t)) * m * cols;
          const std::uint64_t* x = powers[q].data();
          std::array<Sum192, band> sums{};
          for (std::size_t i = 0; i < m; ++i)
            for (std::size_t k = 0; k < cols; ++k) sums[k].add(static_cast<u128>(x[i]) * p[i * cols + k].word());
          for (std::size_t k = 0; k < cols; ++k) out[q][col0 + k] = sums[k].reduce();
        }
      }
    }
  });
  return out;
}

void remainder_mod_binomial(MatrixView<Goldilocks> m, Goldilocks z, MatrixViewMut<Goldilocks> dst) {
  GQ_SPAN(Debug, "qn_matrix", "remainder_mod_binomial");
  const std::size_t h = m.height();
  const std::size_t k = dst.height();
  const std::size_t w = m.width();
  GQ_CHECK(k != 0 && h % k == 0 && dst.width() >= w, "remainder_mod_binomial: the divisor's degree divides the height");
  const std::size_t parts = h / k;
  std::vector<Goldilocks> powers(parts);
  Goldilocks zq = Goldilocks::one();
  for (Goldilocks& x : powers) {
    x = zq;
    zq *= z;
  }
  std::vector<Lanes> packed_powers(powers.begin(), powers.end());
  platform::parallel_for_ranges(0, k, rows_for_cells(w * parts, std::size_t{1} << 15), [&](std::size_t lo, std::size_t hi) {
    std::vector<const Goldilocks*> in(parts);
    for (std::size_t i = lo; i < hi; ++i) {
      for (std::size_t q = 0; q < parts; ++q) in[q] = m.values().data() + (i + q * k) * w;
      Goldilocks* out = dst.values().data() + i * dst.width();
      // A register of the sum is kept across the rows i + q k and stored once: adding row after
      // row into the destination costs a load and a store of it per row, and measured slower than
      // the memory the pass reads.
      std::size_t c = 0;
      for (; c + bulk_lanes <= w; c += bulk_lanes) {
        Lanes acc = Lanes::load(in[0] + c);
        for (std::size_t q = 1; q < parts; ++q) acc += Lanes::load(in[q] + c) * packed_powers[q];
        acc.store(out + c);
      }
      for (; c < w; ++c) {
        Goldilocks acc = in[0][c];
        for (std::size_t q = 1; q < parts; ++q) acc += in[q][c] * powers[q];
        out[c] = acc;
      }
    }
  });
}

std::vector<BinomialExtension> rowwise_dot_product(MatrixView<Goldilocks> m, std::span<const BinomialExtension> v) {
  const std::size_t w = m.width();
  GQ_CHECK(v.size() >= w, "assertion failed: vec.len() >= self.width().div_ceil(T::Packing::WIDTH)");
  // The vector split into coefficient planes so that a register of columns loads at once.
  std::vector<Goldilocks> v0(w), v1(w);
  for (std::size_t c = 0; c < w; ++c) {
    v0[c] = v[c].c0;
    v1[c] = v[c].c1;
  }
  const std::size_t h = m.height();
  std::vector<BinomialExtension> out(h);
  const std::size_t grain = rows_for_cells(w, std::size_t{1} << 14);
  platform::parallel_for_ranges(0, h, grain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t r = lo; r < hi; ++r) {
      const Goldilocks* row = m.values().data() + r * w;
      Lanes s0 = Lanes::zero(), s1 = Lanes::zero();
      std::size_t c = 0;
      for (; c + bulk_lanes <= w; c += bulk_lanes) {
        const Lanes x = Lanes::load(row + c);
        s0 += x * Lanes::load(&v0[c]);
        s1 += x * Lanes::load(&v1[c]);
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
      out[r] = {a0, a1};
    }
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
