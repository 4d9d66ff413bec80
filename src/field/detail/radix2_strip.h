#pragma once
// The radix-2 kernels of the DFT engine, written once over a packed lane type P
// (`PackedGoldilocks`, or `PackedGoldilocksPortable` as the test oracle).
//
// A strip is `cols` consecutive columns of a row-major matrix of height h = 2^n: every butterfly
// combines two whole strip rows, so one pass serves all its columns, four per packed step. Two
// networks:
// - DIT (decimation in time) takes its input rows in bit-reversed order and leaves the output in
//   natural order; with inverse twiddles it computes an inverse DFT (times h);
// - DIF (decimation in frequency) takes natural input and leaves bit-reversed output, which is
//   the stored order of evaluations.
// In both, the butterfly of exponent e pairs rows k and k + 2^e inside blocks of 2^(e+1) rows
// and uses twiddle table[k << (n - 1 - e)] (k the offset in the block), where `table` holds the
// h/2 natural powers of the root. DIT runs exponents upward, DIF downward.
//
// Cache blocking: the exponents are cut into ranges; one pass applies a whole range to
// sub-problems of at most about 256 KiB (rows t * 2^e0 + j of a super-block, for a run of J
// consecutive j), so each sub-problem stays in cache for all layers of its range. Sub-problems
// of a pass are independent and run on the shared pool.
//
// The first layer may read from a separate source (optionally in bit-reversed row order), so a
// transform can gather and transform in one go; DIF may scale each input row by a factor as it
// reads it (coset shifts, 1/h), DIT may scale each output row as it writes it.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "field/bit_reverse.h"
#include "field/goldilocks.h"
#include "platform/pool.h"

namespace gq::field::detail {

struct StripOut {
  Goldilocks* base;
  std::size_t stride;  // elements between rows
};

struct StripIn {
  const Goldilocks* base = nullptr;  // null: the first layer reads the output rows in place
  std::size_t stride = 0;
  bool bit_reversed = false;  // buffer row i comes from source row rev_n(i)
};

// Exponent ranges [e0, e1) covering [0, n): the lowest range as large as the cache budget allows
// with contiguous rows, the others leaving runs of at least 8 consecutive rows.
inline std::vector<std::pair<std::size_t, std::size_t>> strip_pass_ranges(std::size_t n, std::size_t budget_log) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  const std::size_t first = std::max<std::size_t>(1, budget_log);
  const std::size_t later = std::max<std::size_t>(1, budget_log > 3 ? budget_log - 3 : 1);
  std::size_t e = 0;
  while (e < n) {
    const std::size_t span = std::min(n - e, e == 0 ? first : later);
    ranges.emplace_back(e, e + span);
    e += span;
  }
  return ranges;
}

// log2 of the rows whose strip segments fit in about 256 KiB.
inline std::size_t strip_budget_log(std::size_t cols) {
  const std::size_t rows = std::max<std::size_t>(2, (std::size_t{1} << 15) / std::max<std::size_t>(cols, 1));
  return static_cast<std::size_t>(std::bit_width(rows) - 1);
}

template <class P>
struct StripKernels {
  static constexpr std::size_t W = P::WIDTH;

  // DIT: x = a + b * t, y = a - b * t (t = 1 skips the product); optional output scales.
  template <bool Unit, bool Scale>
  static void dit(const Goldilocks* a, const Goldilocks* b, Goldilocks* x, Goldilocks* y, std::size_t cols,
                  Goldilocks t, Goldilocks ga, Goldilocks gb) {
    const std::size_t vec_end = cols - cols % W;
    const P pt(t), pga(ga), pgb(gb);
    for (std::size_t c = 0; c < vec_end; c += W) {
      const P va = P::load(a + c);
      P vb = P::load(b + c);
      if constexpr (!Unit) vb = vb * pt;
      P vx = va + vb, vy = va - vb;
      if constexpr (Scale) {
        vx = vx * pga;
        vy = vy * pgb;
      }
      vx.store(x + c);
      vy.store(y + c);
    }
    for (std::size_t c = vec_end; c < cols; ++c) {
      const Goldilocks va = a[c];
      Goldilocks vb = b[c];
      if constexpr (!Unit) vb = vb * t;
      Goldilocks vx = va + vb, vy = va - vb;
      if constexpr (Scale) {
        vx = vx * ga;
        vy = vy * gb;
      }
      x[c] = vx;
      y[c] = vy;
    }
  }

  // DIF: x = a + b, y = (a - b) * t, after optional input scales a *= fa, b *= fb.
  template <bool Unit, bool Scale>
  static void dif(const Goldilocks* a, const Goldilocks* b, Goldilocks* x, Goldilocks* y, std::size_t cols,
                  Goldilocks t, Goldilocks fa, Goldilocks fb) {
    const std::size_t vec_end = cols - cols % W;
    const P pt(t), pfa(fa), pfb(fb);
    for (std::size_t c = 0; c < vec_end; c += W) {
      P va = P::load(a + c), vb = P::load(b + c);
      if constexpr (Scale) {
        va = va * pfa;
        vb = vb * pfb;
      }
      P vy = va - vb;
      if constexpr (!Unit) vy = vy * pt;
      (va + vb).store(x + c);
      vy.store(y + c);
    }
    for (std::size_t c = vec_end; c < cols; ++c) {
      Goldilocks va = a[c], vb = b[c];
      if constexpr (Scale) {
        va = va * fa;
        vb = vb * fb;
      }
      Goldilocks vy = va - vb;
      if constexpr (!Unit) vy = vy * t;
      x[c] = va + vb;
      y[c] = vy;
    }
  }
};

// One full transform of a strip of height 2^n; `parallel` spreads each pass's sub-problems over
// the pool. `table` holds the h/2 natural powers of the root (forward root for DIF, inverse root
// for DIT). `scale` (may be null) holds one factor per row:
// DIF multiplies input row i by scale[i] as it reads it, DIT output row i as it writes it.
template <class P, bool Dif, std::size_t FixedCols>
void radix2_strip_impl(std::size_t n, std::size_t cols, StripIn in, StripOut out, const Goldilocks* table,
                       const Goldilocks* scale, bool parallel, StripOut final_out) {
  // The last layer writes to final_out when given (so a transform done in scratch lands in its
  // destination without a copy); all other layers work in out.
  if (final_out.base == nullptr) final_out = out;
  using K = StripKernels<P>;
  // A compile-time width lets the compiler unroll the column loop of the common strip widths.
  const std::size_t width = FixedCols != 0 ? FixedCols : cols;
  const std::size_t h = std::size_t{1} << n;
  auto src_row = [&](std::size_t r) -> const Goldilocks* {
    const std::size_t s = in.bit_reversed ? reverse_bits_len(r, n) : r;
    return in.base + s * in.stride;
  };
  if (n == 0) {
    const Goldilocks* a = in.base ? src_row(0) : out.base;
    const Goldilocks f = scale ? scale[0] : Goldilocks::one();
    for (std::size_t c = 0; c < cols; ++c) final_out.base[c] = a[c] * f;
    return;
  }
  const std::size_t budget_log = strip_budget_log(cols);
  auto ranges = strip_pass_ranges(n, budget_log);
  if constexpr (Dif) std::reverse(ranges.begin(), ranges.end());

  for (const auto& [e0, e1] : ranges) {
    const std::size_t span = e1 - e0;
    const std::size_t d = std::size_t{1} << e0;
    const std::size_t super = std::size_t{1} << e1;
    const std::size_t budget_rows = std::size_t{1} << budget_log;
    const std::size_t run = std::clamp<std::size_t>(budget_rows >> span, 1, d);
    const std::size_t runs_per_super = d / run;
    const std::size_t subproblems = (h / super) * runs_per_super;
    const std::size_t cells = (std::size_t{1} << span) * run * std::max<std::size_t>(cols, 1);
    const std::size_t grain = std::max<std::size_t>(1, (std::size_t{1} << 15) / cells);

    auto run_range = [&](std::size_t lo, std::size_t hi) {
      for (std::size_t sp = lo; sp < hi; ++sp) {
        const std::size_t row0 = (sp / runs_per_super) * super + (sp % runs_per_super) * run;
        for (std::size_t step = 0; step < span; ++step) {
          const std::size_t e = Dif ? e1 - 1 - step : e0 + step;
          const bool first = Dif ? e == n - 1 : e == 0;
          const bool last = Dif ? e == 0 : e == n - 1;
          const bool from_src = first && in.base != nullptr;
          const bool scaled = scale != nullptr && (Dif ? first : last);
          const std::size_t half_t = std::size_t{1} << (e - e0);
          const std::size_t dist = std::size_t{1} << e;
          const std::size_t tw_shift = n - 1 - e;
          for (std::size_t tb = 0; tb < (std::size_t{1} << span); tb += 2 * half_t) {
            for (std::size_t tt = 0; tt < half_t; ++tt) {
              const std::size_t rbase = row0 + (tb + tt) * d;
              if (!from_src && !scaled) {
                // Consecutive row pairs with consecutive twiddles: only pointers advance.
                const StripOut& dst = last ? final_out : out;
                const std::size_t k0 = tt * d + (rbase & (d - 1));
                const Goldilocks* a = out.base + rbase * out.stride;
                const Goldilocks* b = a + dist * out.stride;
                Goldilocks* x = dst.base + rbase * dst.stride;
                Goldilocks* y = x + dist * dst.stride;
                const Goldilocks* tw = table + (k0 << tw_shift);
                const std::size_t tw_step = std::size_t{1} << tw_shift;
                const Goldilocks one = Goldilocks::one();
                std::size_t j = 0;
                if (k0 == 0) {
                  if constexpr (Dif) {
                    K::template dif<true, false>(a, b, x, y, width, one, one, one);
                  } else {
                    K::template dit<true, false>(a, b, x, y, width, one, one, one);
                  }
                  a += out.stride, b += out.stride, x += dst.stride, y += dst.stride, tw += tw_step;
                  j = 1;
                }
                for (; j < run; ++j) {
                  if constexpr (Dif) {
                    K::template dif<false, false>(a, b, x, y, width, *tw, one, one);
                  } else {
                    K::template dit<false, false>(a, b, x, y, width, *tw, one, one);
                  }
                  a += out.stride, b += out.stride, x += dst.stride, y += dst.stride, tw += tw_step;
                }
                continue;
              }
              for (std::size_t j = 0; j < run; ++j) {
                const std::size_t r_lo = rbase + j;
                const std::size_t r_hi = r_lo + dist;
                const std::size_t k = tt * d + (r_lo & (d - 1));
                const Goldilocks* a = from_src ? src_row(r_lo) : out.base + r_lo * out.stride;
                const Goldilocks* b = from_src ? src_row(r_hi) : out.base + r_hi * out.stride;
                const StripOut& dst = last ? final_out : out;
                Goldilocks* x = dst.base + r_lo * dst.stride;
                Goldilocks* y = dst.base + r_hi * dst.stride;
                const Goldilocks f_lo = scaled ? scale[r_lo] : Goldilocks::one();
                const Goldilocks f_hi = scaled ? scale[r_hi] : Goldilocks::one();
                const Goldilocks t = table[k << tw_shift];
                if constexpr (Dif) {
                  if (scaled) {
                    K::template dif<false, true>(a, b, x, y, width, t, f_lo, f_hi);
                  } else if (k == 0) {
                    K::template dif<true, false>(a, b, x, y, width, t, f_lo, f_hi);
                  } else {
                    K::template dif<false, false>(a, b, x, y, width, t, f_lo, f_hi);
                  }
                } else {
                  if (scaled) {
                    K::template dit<false, true>(a, b, x, y, width, t, f_lo, f_hi);
                  } else if (k == 0) {
                    K::template dit<true, false>(a, b, x, y, width, t, f_lo, f_hi);
                  } else {
                    K::template dit<false, false>(a, b, x, y, width, t, f_lo, f_hi);
                  }
                }
              }
            }
          }
        }
      }
    };
    if (parallel) {
      platform::parallel_for_ranges(0, subproblems, grain, run_range);
    } else {
      run_range(0, subproblems);
    }
  }
}

template <class P, bool Dif>
void radix2_strip(std::size_t n, std::size_t cols, StripIn in, StripOut out, const Goldilocks* table,
                  const Goldilocks* scale, bool parallel, StripOut final_out = {nullptr, 0}) {
  switch (cols) {
    case 4:
      return radix2_strip_impl<P, Dif, 4>(n, cols, in, out, table, scale, parallel, final_out);
    case 8:
      return radix2_strip_impl<P, Dif, 8>(n, cols, in, out, table, scale, parallel, final_out);
    case 16:
      return radix2_strip_impl<P, Dif, 16>(n, cols, in, out, table, scale, parallel, final_out);
    default:
      return radix2_strip_impl<P, Dif, 0>(n, cols, in, out, table, scale, parallel, final_out);
  }
}

}  // namespace gq::field::detail
