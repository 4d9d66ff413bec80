#pragma once
// The matrix kernels (detail/matrix_kernels.h), written once over a lane type L
// (`PackedGoldilocksPortable`, `PackedGoldilocksAvx2`, `PackedGoldilocksAvx512`) and, for the
// radix-8 top stages of extension_rows, the DFT butterflies B of the same instruction set.
// Included by the matrix kernel files (field/matrix_<isa>.cpp) only, after the lane headers of
// their instruction set; `MatrixKernels<L, B>::table(name, isa)` is their table. Every function
// here is a member of that template, so that each instruction set's files compile copies of
// their own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "field/binomial_extension.h"
#include "field/detail/matrix_kernels.h"
#include "field/goldilocks.h"
#include "field/packed_dot_product.h"
#include "platform/inline.h"
#include "platform/isa.h"

namespace gq::field::detail {

template <class L, class B>
struct MatrixKernels {
  static constexpr std::size_t W = L::WIDTH;
  static_assert(points_band % W == 0 && rows_band % W == 0);
  // Whether L is a vector type with the dot-product operations (packed_goldilocks_vector.h).
  static constexpr bool vector = requires { typename L::Operations::DotState; };

  // acc[c] += row[c] * s for every column, a register of columns at a time.
  GQ_ALWAYS_INLINE static void axpy_row(Goldilocks* acc, const Goldilocks* row, Goldilocks s, std::size_t w) {
    const L ps(s);
    std::size_t c = 0;
    for (; c + W <= w; c += W) (L::load(acc + c) + L::load(row + c) * ps).store(acc + c);
    for (; c < w; ++c) acc[c] += row[c] * s;
  }

  // The same for both coefficients of an extension weight s at once (acc0 and acc1 their planes),
  // each row value read once.
  GQ_ALWAYS_INLINE static void axpy_row_ext(Goldilocks* acc0, Goldilocks* acc1, const Goldilocks* row,
                                            const BinomialExtension& s, std::size_t w) {
    const L s0(s.c0), s1(s.c1);
    std::size_t c = 0;
    for (; c + W <= w; c += W) {
      const L x = L::load(row + c);
      (L::load(acc0 + c) + x * s0).store(acc0 + c);
      (L::load(acc1 + c) + x * s1).store(acc1 + c);
    }
    for (; c < w; ++c) {
      acc0[c] += row[c] * s.c0;
      acc1[c] += row[c] * s.c1;
    }
  }

  static void accumulate_rows(const Goldilocks* m, std::size_t w, const Goldilocks* weights, std::size_t lo,
                              std::size_t hi, Goldilocks* acc) {
    for (std::size_t r = lo; r < hi; ++r) axpy_row(acc, m + r * w, weights[r], w);
  }

  static void accumulate_rows_ext(const Goldilocks* m, std::size_t w, const BinomialExtension* weights,
                                  std::size_t lo, std::size_t hi, Goldilocks* acc) {
    for (std::size_t r = lo; r < hi; ++r) axpy_row_ext(acc, acc + w, m + r * w, weights[r], w);
  }

  // K points from weights[0 .. K), into acc planes 0 .. 2K.
  template <std::size_t K>
  static void points_rows(const Goldilocks* m, std::size_t w, const BinomialExtension* const* weights,
                          std::size_t lo, std::size_t hi, std::size_t col0, std::size_t cols,
                          Goldilocks* acc) {
    const std::size_t full = cols - cols % W;
    for (std::size_t r = lo; r < hi; ++r) {
      const Goldilocks* row = m + r * w + col0;
      L s0[K], s1[K];
      for (std::size_t p = 0; p < K; ++p) {
        s0[p] = L(weights[p][r].c0);
        s1[p] = L(weights[p][r].c1);
      }
      for (std::size_t c = 0; c < full; c += W) {
        const L x = L::load(row + c);
        for (std::size_t p = 0; p < K; ++p) {
          Goldilocks* acc0 = acc + 2 * p * points_band + c;
          Goldilocks* acc1 = acc0 + points_band;
          (L::load(acc0) + x * s0[p]).store(acc0);
          (L::load(acc1) + x * s1[p]).store(acc1);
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

  // Any number of points: two at a time (an opening's zeta and zeta * g), then one.
  static void accumulate_rows_points(const Goldilocks* m, std::size_t w,
                                     const BinomialExtension* const* weights, std::size_t points,
                                     std::size_t lo, std::size_t hi, std::size_t col0, std::size_t cols,
                                     Goldilocks* acc) {
    std::size_t p = 0;
    for (; p + 2 <= points; p += 2)
      points_rows<2>(m, w, weights + p, lo, hi, col0, cols, acc + 2 * p * points_band);
    if (p < points) points_rows<1>(m, w, weights + p, lo, hi, col0, cols, acc + 2 * p * points_band);
  }

  // Coefficient rows read ahead of the one in use: the runs of a band lie a whole matrix row
  // apart (pages apart at the widths that matter), where the hardware does not look ahead by
  // itself.
  static constexpr std::size_t rows_read_ahead = 4;
  // Values of a cache line: a prefetch per line of a run.
  static constexpr std::size_t line_values = 64 / sizeof(Goldilocks);

  // Asks for the runs of the band (`cols` values from `base`, rows `w` values apart) in the
  // coefficient rows i + rows_read_ahead + j m, j < parts, where they lie inside the parts.
  GQ_ALWAYS_INLINE static void read_ahead(const Goldilocks* base, std::size_t w, std::size_t m, std::size_t parts,
                                          std::size_t i, std::size_t cols) {
    if (i + rows_read_ahead >= m) return;
    for (std::size_t j = 0; j < parts; ++j) {
      const Goldilocks* ahead = base + (i + rows_read_ahead + j * m) * w;
      for (std::size_t k = 0; k < cols; k += line_values) __builtin_prefetch(ahead + k);
    }
  }

  // After coefficient i: power[q] becomes point_q^(i + 1).
  GQ_ALWAYS_INLINE static void next_powers(const PartsJob& job, Goldilocks* power) {
    for (std::size_t q = 0; q < job.asked; ++q) power[q] *= job.points[q];
  }

  // Eight parts (t = 3): the DFT's radix-8 butterfly makes them for a whole band at once, the
  // coefficient j scaled by s^j and the stages' own factors then roots of unity of order 8, which
  // cost shifts (seven products a column instead of twelve). The words past `cols` of a part are
  // never written and stay zero, so the asked rows add whole registers.
  static void parts_rows_radix8(const PartsJob& job, std::size_t col0, std::size_t cols, std::size_t i_lo,
                                std::size_t i_hi, Goldilocks* power, Goldilocks* acc) {
    constexpr std::size_t P = 8;
    const std::size_t w = job.width;
    const std::size_t m = job.height / P;
    const Goldilocks* base = job.coefficients + col0;
    const std::size_t padded = (cols + W - 1) / W * W;
    Goldilocks parts[P * rows_band] = {};
    Goldilocks* out[P];
    for (std::size_t j = 0; j < P; ++j) out[j] = parts + j * rows_band;
    for (std::size_t i = i_lo; i < i_hi; ++i) {
      read_ahead(base, w, m, P, i, cols);
      const Goldilocks* in[P];
      for (std::size_t j = 0; j < P; ++j) in[j] = base + (i + j * m) * w;
      for (std::size_t bi = 0; bi < job.block_count; ++bi) {
        const PartsBlock& b = job.blocks[bi];
        B::template ct8<true>(in, out, cols, b.scales);
        for (std::size_t a = 0; a < b.asked_count; ++a) {
          const std::size_t q = b.asked[a];
          const Goldilocks* part = out[job.parts[q]];
          Goldilocks* dst = acc + q * rows_band;
          const L pq(power[q]);
          for (std::size_t k = 0; k < padded; k += W) (L::load(dst + k) + L::load(part + k) * pq).store(dst + k);
        }
      }
      next_powers(job, power);
    }
  }

  // x[j] <- the register of columns at `col` of coefficient row i + j m (`rows` its first value,
  // `part_step` = m w values between the parts' rows), padded with zeros past `cols` columns.
  template <std::size_t P>
  GQ_ALWAYS_INLINE static void load_parts(const Goldilocks* rows, std::size_t part_step, std::size_t col,
                                          std::size_t cols, L (&x)[P]) {
    for (std::size_t j = 0; j < P; ++j) {
      const Goldilocks* src = rows + j * part_step + col;
      if (col + W <= cols) {
        x[j] = L::load(src);
      } else {
        Goldilocks padded[W] = {};
        for (std::size_t c = 0; c < cols - col; ++c) padded[c] = src[c];
        x[j] = L::load(padded);
      }
    }
  }

  // The top T stages of a block on a register of each of its 2^T parts, with the block's factors
  // in the order they are applied: stage e pairs parts r and r + 2^e inside runs of 2^(e+1).
  template <std::size_t T>
  GQ_ALWAYS_INLINE static void top_stages(const Goldilocks* factor, L (&y)[std::size_t{1} << T]) {
    constexpr std::size_t P = std::size_t{1} << T;
    for (std::size_t e = T; e-- > 0;) {
      const std::size_t half = std::size_t{1} << e;
      for (std::size_t start = 0; start < P; start += 2 * half) {
        const L f(*factor++);
        for (std::size_t r = start; r < start + half; ++r) {
          const L u = y[r], v = y[r + half] * f;
          y[r] = u + v;
          y[r + half] = u - v;
        }
      }
    }
  }

  // Any other 2^T parts: a register of columns of every part at a time, through the top stages of
  // each block in turn.
  template <std::size_t T>
  static void parts_rows_by_stages(const PartsJob& job, std::size_t col0, std::size_t cols, std::size_t i_lo,
                                   std::size_t i_hi, Goldilocks* power, Goldilocks* acc) {
    constexpr std::size_t P = std::size_t{1} << T;
    const std::size_t w = job.width;
    const std::size_t m = job.height >> T;
    const Goldilocks* base = job.coefficients + col0;
    for (std::size_t i = i_lo; i < i_hi; ++i) {
      read_ahead(base, w, m, P, i, cols);
      for (std::size_t col = 0; col < cols; col += W) {
        L x[P];
        load_parts<P>(base + i * w, m * w, col, cols, x);
        for (std::size_t bi = 0; bi < job.block_count; ++bi) {
          const PartsBlock& b = job.blocks[bi];
          L y[P];
          for (std::size_t j = 0; j < P; ++j) y[j] = x[j];
          top_stages<T>(b.factors, y);
          for (std::size_t a = 0; a < b.asked_count; ++a) {
            const std::size_t q = b.asked[a];
            Goldilocks* dst = acc + q * rows_band + col;
            (L::load(dst) + y[job.parts[q]] * L(power[q])).store(dst);
          }
        }
      }
      next_powers(job, power);
    }
  }

  // rows_from_parts with 2^T parts. Part v of a block, the remainder of its columns modulo
  // x^m - s w^rev(v), is made at each i from the coefficients i + j m (j < 2^T) by the top T
  // stages of the block, so that no more of a part than its values at one i is ever stored.
  template <std::size_t T>
  static void parts_rows(const PartsJob& job, std::size_t col0, std::size_t cols, std::size_t i_lo,
                         std::size_t i_hi, Goldilocks* power, Goldilocks* acc) {
    if constexpr (T == 3) {
      parts_rows_radix8(job, col0, cols, i_lo, i_hi, power, acc);
    } else {
      parts_rows_by_stages<T>(job, col0, cols, i_lo, i_hi, power, acc);
    }
  }

  template <std::size_t... T>
  static void parts_rows_of(std::index_sequence<T...>, const PartsJob& job, std::size_t col0,
                            std::size_t cols, std::size_t i_lo, std::size_t i_hi, Goldilocks* power,
                            Goldilocks* acc) {
    ((job.t == T ? parts_rows<T>(job, col0, cols, i_lo, i_hi, power, acc) : void()), ...);
  }

  static void rows_from_parts(const PartsJob& job, std::size_t col0, std::size_t cols, std::size_t i_lo,
                              std::size_t i_hi, Goldilocks* power, Goldilocks* acc) {
    parts_rows_of(std::make_index_sequence<max_part_bits + 1>{}, job, col0, cols, i_lo, i_hi, power, acc);
  }

  // The remainder's sum for a register of columns, sum_q in[q][..] z_j^q with z_j^0 = 1 for the
  // divisor j, rows `step` values apart from `in`: the products of a sum are taken as their
  // 32 x 32-bit partial products (ll, lh, hl, hh, of weights 1, 2^32, 2^32, 2^64) added into
  // wrapping 64-bit sums whose carries are counted, and only the sums are reduced; a reduction per
  // product cost most of the pass. Each power is broadcast from its word (and its high half from
  // another).
  GQ_ALWAYS_INLINE static void remainder_register(const RemainderJob& job, std::size_t j, const Goldilocks* in,
                                                  std::size_t step, Goldilocks* out) {
    using Ops = typename L::Operations;
    using V = typename Ops::V;
    typename Ops::DotState st = Ops::dot_start();
    Ops::add_count_carry(st.ll, st.carries_ll, Ops::load(in));
    const Goldilocks* powers = job.powers[j];
    const std::uint64_t* highs = job.highs[j];
    for (std::size_t q = 1; q < job.parts; ++q) {
      const V v = Ops::load(in + q * step);
      const V vh = Ops::high32(v);
      const V zl = Ops::broadcast(powers[q].word()), zh = Ops::broadcast(highs[q]);
      Ops::add_count_carry(st.ll, st.carries_ll, Ops::mul_low32(v, zl));
      Ops::add_count_carry(st.lh, st.carries_mid, Ops::mul_low32(v, zh));
      Ops::add_count_carry(st.hl, st.carries_mid, Ops::mul_low32(vh, zl));
      Ops::add_count_carry(st.hh, st.carries_hh, Ops::mul_low32(vh, zh));
    }
    Ops::store(out, finish_dot_lanes<Ops>(st));
  }

  template <std::size_t N>
  static void remainder_rows_of(const RemainderJob& job, std::size_t lo, std::size_t hi) {
    const std::size_t w = job.width;
    const std::size_t parts = job.parts;
    const std::size_t step = job.k * w;  // from row i + q k to row i + (q + 1) k
    for (std::size_t i = lo; i < hi; ++i) {
      const Goldilocks* in = job.m + i * w;
      Goldilocks* out[N];
      for (std::size_t j = 0; j < N; ++j) out[j] = job.out[j] + i * job.out_stride[j];
      std::size_t c = 0;
      if constexpr (vector) {
        // One divisor after the other on a register of columns: the second reads the same
        // `parts` registers again from the first-level cache. Both at once keep two states of
        // seven registers live beside the powers and constants, more than AVX2's sixteen; on
        // coefficients read from memory the pair measured about 15 % faster this way (on
        // coefficients in cache the same).
        for (; c + W <= w; c += W)
          for (std::size_t j = 0; j < N; ++j) remainder_register(job, j, in + c, step, out[j] + c);
      } else {
        // A register of the sum is kept across the rows i + q k and stored once: adding row after
        // row into the destination costs a load and a store of it per row, and measured slower
        // than the memory the pass reads. As in the vector kernels, each register of a row is
        // loaded once for all N divisors.
        for (; c + W <= w; c += W) {
          L acc[N];
          const L first = L::load(in + c);
          for (std::size_t j = 0; j < N; ++j) acc[j] = first;
          for (std::size_t q = 1; q < parts; ++q) {
            const L v = L::load(in + q * step + c);
            for (std::size_t j = 0; j < N; ++j) acc[j] += v * L(job.powers[j][q]);
          }
          for (std::size_t j = 0; j < N; ++j) acc[j].store(out[j] + c);
        }
      }
      for (; c < w; ++c) {
        for (std::size_t j = 0; j < N; ++j) {
          Goldilocks acc = in[c];
          for (std::size_t q = 1; q < parts; ++q) acc += in[q * step + c] * job.powers[j][q];
          out[j][c] = acc;
        }
      }
    }
  }

  static void remainder_rows(const RemainderJob& job, std::size_t lo, std::size_t hi) {
    if (job.divisors == 2) {
      remainder_rows_of<2>(job, lo, hi);
    } else {
      remainder_rows_of<1>(job, lo, hi);
    }
  }

  // sum over c < w of row[c] * v[c], canonical, for the vector lanes: each product taken as its
  // four 32 x 32-bit partial products added into wrapping sums whose carries are counted
  // (packed_dot_product.h), lane by lane, and only the sums reduced, all lanes in registers at
  // once, then added across; a reduction per product cost most of the row, and the lanes reduced
  // one at a time most of a short row. One coefficient plane at a time, so that the seven sums
  // stay in registers; the row is read again from the first-level cache.
  GQ_ALWAYS_INLINE static Goldilocks row_dot_lazy(const Goldilocks* row, const Goldilocks* v, std::size_t w) {
    using Ops = typename L::Operations;
    using V = typename Ops::V;
    typename Ops::DotState st = Ops::dot_start();
    std::size_t c = 0;
    for (; c + W <= w; c += W) {
      const V x = Ops::load(row + c), a = Ops::load(v + c);
      const V xh = Ops::high32(x), ah = Ops::high32(a);
      Ops::add_count_carry(st.ll, st.carries_ll, Ops::mul_low32(x, a));
      Ops::add_count_carry(st.lh, st.carries_mid, Ops::mul_low32(x, ah));
      Ops::add_count_carry(st.hl, st.carries_mid, Ops::mul_low32(xh, a));
      Ops::add_count_carry(st.hh, st.carries_hh, Ops::mul_low32(xh, ah));
    }
    Goldilocks lanes[W];
    Ops::store(lanes, finish_dot_lanes<Ops>(st));
    Goldilocks total = lanes[0];
    for (std::size_t l = 1; l < W; ++l) total += lanes[l];
    for (; c < w; ++c) total += row[c] * v[c];
    return total.canonical();
  }

  static void rowwise(const Goldilocks* m, std::size_t w, const Goldilocks* v0, const Goldilocks* v1,
                      std::size_t lo, std::size_t hi, BinomialExtension* out) {
    if constexpr (vector) {
      for (std::size_t r = lo; r < hi; ++r) {
        const Goldilocks* row = m + r * w;
        out[r - lo] = {row_dot_lazy(row, v0, w), row_dot_lazy(row, v1, w)};
      }
      return;
    }
    for (std::size_t r = lo; r < hi; ++r) {
      const Goldilocks* row = m + r * w;
      L s0 = L::zero(), s1 = L::zero();
      std::size_t c = 0;
      for (; c + W <= w; c += W) {
        const L x = L::load(row + c);
        s0 += x * L::load(v0 + c);
        s1 += x * L::load(v1 + c);
      }
      Goldilocks a0 = Goldilocks::zero(), a1 = Goldilocks::zero();
      Goldilocks l0[W], l1[W];
      s0.store(l0);
      s1.store(l1);
      for (std::size_t l = 0; l < W; ++l) {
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

  static constexpr MatrixKernel table(std::string_view name, platform::Isa isa) {
    return {
        name,           isa,    accumulate_rows, accumulate_rows_ext, accumulate_rows_points, rows_from_parts,
        remainder_rows, rowwise};
  }
};

}  // namespace gq::field::detail
