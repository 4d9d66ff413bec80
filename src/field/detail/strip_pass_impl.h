#pragma once
// The butterflies of one pass of a strip transform (detail/strip_transform.h), written once over a
// butterfly kernel K (`DftButterflyPortable`, or `DftButterflyVector<L>` over a lane set, see
// detail/dft_butterfly_vector.h): included by the DFT kernel files (field/dft_<isa>.cpp), whose
// table is `DftPasses<K>::table(name, isa)`. Serial, on the rows the pass names; every template
// here takes K among its parameters, so that each instruction set's files compile copies of
// their own.

#include <cstddef>
#include <string_view>

#include "field/bit_reverse.h"
#include "field/detail/dft_kernels.h"
#include "field/detail/strip_transform.h"
#include "field/goldilocks.h"
#include "platform/inline.h"
#include "platform/isa.h"

namespace gq::field::detail {

// Where one strip transform reads and writes, and the steps' shared loop over row groups.
template <class K, bool Inverse>
struct StripStep {
  std::size_t n;
  std::size_t cols;
  StripIn in;
  Goldilocks* work;
  StripOut out;
  const StageTwiddles* twiddles;
  Goldilocks scale;

  const Goldilocks* in_row(std::size_t r) const {
    return in.base + (in.bit_reversed ? reverse_bits_len(r, n) : r) * in.stride;
  }

  // One step of R = 2^count stages, the lowest e (first: reading the source; last: writing the
  // destination, scaled when S), on the groups of R quarters of rows at distance 2^e: group g
  // starts at row0 + g * R * 2^e * d_over (d_over = 1 when the step's sub-problem is contiguous),
  // and each quarter holds `runs` runs of `run` consecutive rows, d rows apart.
  template <std::size_t R, bool C, bool S>
  void apply(std::size_t e, bool first, bool last, std::size_t row0, std::size_t groups,
             std::size_t group_rows, std::size_t runs, std::size_t run, std::size_t d) const {
    const std::size_t dist = std::size_t{1} << e;
    const std::size_t top = e + (R == 8 ? 2 : R == 4 ? 1 : 0);
    const Goldilocks* tw_lo = twiddles->stage[e];
    const Goldilocks* tw_mid = twiddles->stage[R == 8 ? e + 1 : e];  // radix 8 only
    const Goldilocks* tw_hi = twiddles->stage[top];
    const Goldilocks* ibase = first ? in.base : work;
    const bool in_flat = !first || (in.stride == cols && !in.bit_reversed);
    Goldilocks* obase = last ? out.base : work;
    const std::size_t ostride = last ? out.stride : cols;
    const bool flat = in_flat && ostride == cols;
    // Rows of another matrix (the destination of a last stage with its own stride) are
    // mostly not in cache: ask for the lines of the group after next before writing them.
    const bool prefetch = last && ostride != cols && runs == 1 && run == 1;
    constexpr std::size_t ahead = 2;
    // A first stage gathering rows in bit-reversed order reads one short segment of a row here
    // and there across the whole source: no hardware prefetcher follows that, and each segment
    // would be a full memory latency. Ask for the rows of a later group instead.
    const bool prefetch_in = first && in.bit_reversed && runs == 1 && run == 1;
    constexpr std::size_t ahead_in = 4;
    for (std::size_t g = 0; g < groups; ++g) {
      const std::size_t group_row = row0 + g * group_rows;
      const std::size_t block = group_row >> (top + 1);
      if (prefetch && g + ahead < groups) {
        for (std::size_t k = 0; k < R; ++k)
          prefetch_segment<1, K>(obase + (group_row + ahead * group_rows + k * dist) * ostride, cols);
      }
      if (prefetch_in && g + ahead_in < groups) {
        for (std::size_t k = 0; k < R; ++k)
          prefetch_segment<0, K>(in_row(group_row + ahead_in * group_rows + k * dist), cols);
      }
      Goldilocks t[7];
      if constexpr (R == 2) {
        t[0] = tw_lo[block];
      } else if constexpr (R == 4) {
        t[0] = tw_lo[2 * block];
        t[1] = tw_hi[block];
        t[2] = t[0] * t[1];
      } else {
        // t^1 .. t^7 from the three stages' entries t, t^2 and t^4.
        t[0] = tw_lo[4 * block];
        t[1] = tw_mid[2 * block];
        t[3] = tw_hi[block];
        t[2] = t[0] * t[1];
        t[4] = t[0] * t[3];
        t[5] = t[1] * t[3];
        t[6] = t[2] * t[3];
      }
      if constexpr (S) {
        for (std::size_t k = 0; k < R - 1; ++k) t[k] *= scale;
      }
      for (std::size_t q = 0; q < runs; ++q) {
        const std::size_t r = group_row + q * d;
        const Goldilocks* x[R];
        Goldilocks* y[R];
        if (flat) {
          for (std::size_t k = 0; k < R; ++k) {
            x[k] = ibase + (r + k * dist) * cols;
            y[k] = obase + (r + k * dist) * cols;
          }
          call<R, C, S>(x, y, run * cols, t);
          continue;
        }
        for (std::size_t j = r; j < r + run; ++j) {
          for (std::size_t k = 0; k < R; ++k) {
            x[k] = first ? in_row(j + k * dist) : work + (j + k * dist) * cols;
            y[k] = obase + (j + k * dist) * ostride;
          }
          call<R, C, S>(x, y, cols, t);
        }
      }
    }
  }

  template <std::size_t R, bool C, bool S>
  GQ_ALWAYS_INLINE void call(const Goldilocks* const* x, Goldilocks* const* y, std::size_t len,
                             const Goldilocks* t) const {
    if constexpr (R == 8 && Inverse) {
      K::template gs8<C, S>(x, y, len, t, scale);
    } else if constexpr (R == 8) {
      K::template ct8<C>(x, y, len, t);  // forward steps are never scaled
    } else if constexpr (R == 2 && Inverse) {
      K::template gs2<C, S>(x, y, len, t[0], scale);
    } else if constexpr (R == 2) {
      K::template ct2<C>(x, y, len, t[0]);
    } else if constexpr (Inverse) {
      K::template gs4<C, S>(x, y, len, t[0], t[1], t[2], scale);
    } else {
      K::template ct4<C>(x, y, len, t[0], t[1], t[2]);
    }
  }

  template <std::size_t R>
  void dispatch(bool canon_in, bool scaled, std::size_t e, bool first, bool last, std::size_t row0,
                std::size_t groups, std::size_t group_rows, std::size_t runs, std::size_t run,
                std::size_t d) const {
    if (canon_in) {
      if (scaled) {
        apply<R, true, true>(e, first, last, row0, groups, group_rows, runs, run, d);
      } else {
        apply<R, true, false>(e, first, last, row0, groups, group_rows, runs, run, d);
      }
    } else if (scaled) {
      apply<R, false, true>(e, first, last, row0, groups, group_rows, runs, run, d);
    } else {
      apply<R, false, false>(e, first, last, row0, groups, group_rows, runs, run, d);
    }
  }
};

// Sub-problems [lo, hi) of one pass (see StripPass): every step of the pass on each sub-problem
// in turn, so that the sub-problem stays in cache for the whole range of stages.
template <class K, bool Inverse>
void run_strip_pass(const StripPass& pass, std::size_t lo, std::size_t hi) {
  const StripStep<K, Inverse> ctx{pass.n, pass.cols, pass.in, pass.work, pass.out, pass.twiddles, pass.scale};
  const std::size_t n = pass.n;
  const std::size_t e0 = pass.e0;
  const std::size_t d = std::size_t{1} << e0;
  const std::size_t run = pass.run;
  for (std::size_t sp = lo; sp < hi; ++sp) {
    const std::size_t row0 = (sp / pass.runs_per_super) * pass.super + (sp % pass.runs_per_super) * run;
    for (std::size_t s = 0; s < pass.steps; ++s) {
      const std::size_t e = pass.step_lower[s], count = pass.step_count[s];
      const std::size_t top = e + count - 1;
      const bool first = Inverse ? e == 0 : top == n - 1;
      const bool last = Inverse ? top == n - 1 : e == 0;
      const bool canon_in = first && !pass.in.canonical;
      const bool last_scaled = last && pass.scaled;
      const std::size_t half_t = std::size_t{1} << (e - e0);
      const std::size_t group_t = half_t << count;
      const std::size_t groups = (std::size_t{1} << pass.span) / group_t;
      // A contiguous sub-problem makes each quarter one run of half_t * d rows.
      const std::size_t runs = run == d ? 1 : half_t;
      const std::size_t run_rows = run == d ? half_t * d : run;
      if (count == 1) {
        ctx.template dispatch<2>(canon_in, last_scaled, e, first, last, row0, groups, group_t * d, runs,
                                 run_rows, d);
      } else if (count == 3) {
        ctx.template dispatch<8>(canon_in, last_scaled, e, first, last, row0, groups, group_t * d, runs,
                                 run_rows, d);
      } else {
        ctx.template dispatch<4>(canon_in, last_scaled, e, first, last, row0, groups, group_t * d, runs,
                                 run_rows, d);
      }
    }
  }
}

// The table of the kernel K: its forward and inverse passes and its copy of finished strips.
template <class K>
struct DftPasses {
  static void forward_pass(const StripPass& pass, std::size_t lo, std::size_t hi) {
    run_strip_pass<K, false>(pass, lo, hi);
  }
  static void inverse_pass(const StripPass& pass, std::size_t lo, std::size_t hi) {
    run_strip_pass<K, true>(pass, lo, hi);
  }
  static void store_rows(const Goldilocks* src, std::size_t cols, std::size_t rows, Goldilocks* dst,
                         std::size_t dst_stride) {
    K::store_rows(src, cols, rows, dst, dst_stride);
  }
  static constexpr DftStripKernel table(std::string_view name, platform::Isa isa) {
    return {name, isa, forward_pass, inverse_pass, store_rows};
  }
};

}  // namespace gq::field::detail
