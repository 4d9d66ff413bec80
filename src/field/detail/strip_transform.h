#pragma once
// One transform of a strip of columns, written once over a butterfly kernel K
// (`DftButterfly`, or `DftButterflyPortable` as the test oracle; see detail/dft_butterfly.h).
//
// A strip is `cols` consecutive columns of a matrix of height h = 2^n: every butterfly combines
// two whole strip rows. The work rows are contiguous (row r at work + r * cols); the first stage
// may read another source instead (any row stride, optionally in bit-reversed row order) and the
// last stage may write elsewhere (any row stride), so a transform gathers its strip, transforms
// it and stores it without separate copies.
//
// Stage e pairs rows r and r + 2^e inside blocks of 2^(e+1) rows; every butterfly of block B
// uses the twiddle stage[e][B]. With stage[e][B] = s^(2^e) w^(2^e rev(B)) (w of order h, rev
// over n - 1 - e bits), the forward network (`ct` butterflies, stages n - 1 down to 0) takes the
// coefficients of a polynomial in natural order to its values on the coset s <w> in
// bit-reversed order; recursively, block B of stage e holds a polynomial of degree below
// 2^(e+1) to be evaluated on the coset s w^rev(B) <w^(h / 2^(e+1))>, and splitting it into
// low + x^(2^e) high halves gives low +- s^(2^e) w^(2^e rev(B)) high for its two children. The
// coset shift costs nothing beyond the twiddles. The inverse network (`gs` butterflies with the
// inverse twiddles, stages 0 up to n - 1) undoes it up to the factor h, which the last stage
// can apply.
//
// Values are canonical throughout: the first stage canonicalises what it reads when the source
// may hold any word, and every butterfly returns canonical values.
//
// Cache blocking: the stages are cut into ranges; one pass applies a whole range to
// sub-problems of at most about 256 KiB (rows t * 2^e0 + j of a super-block, for a run of
// consecutive j), so each sub-problem stays in cache for all stages of its range. Sub-problems
// of a pass are independent and may run on the shared pool.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <utility>
#include <vector>

#include "field/bit_reverse.h"
#include "field/goldilocks.h"
#include "platform/check.h"
#include "platform/inline.h"
#include "platform/pool.h"

namespace gq::field::detail {

struct StripIn {
  const Goldilocks* base = nullptr;  // null: the first stage reads the work rows in place
  std::size_t stride = 0;
  bool bit_reversed = false;  // work row i comes from source row rev_n(i)
  bool canonical = true;      // false: the source may hold any word
};

struct StripOut {
  Goldilocks* base = nullptr;  // null: the last stage writes the work rows
  std::size_t stride = 0;
};

// stage[e][B]: the twiddle of block B of stage e.
struct StageTwiddles {
  std::array<const Goldilocks*, Goldilocks::TWO_ADICITY> stage{};
};

// Exponent ranges [e0, e1) covering [0, n): the lowest range as large as the cache budget allows
// with contiguous rows, the others leaving runs of at least 8 consecutive rows.
inline std::vector<std::pair<std::size_t, std::size_t>> strip_pass_ranges(std::size_t n,
                                                                          std::size_t budget_log) {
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

// The columns of one strip of a wide matrix of height h: the widest strip whose scratch (h rows
// of it) stays near 1 MiB, 8 to 32 columns (narrower strips spend more per row pair than they
// save in cache).
inline std::size_t strip_width(std::size_t h) {
  const std::size_t cols = (std::size_t{1} << 17) / h;
  return std::clamp<std::size_t>(cols / 4 * 4, 8, 32);
}

// log2 of the rows whose strip segments fit in about 256 KiB.
inline std::size_t strip_budget_log(std::size_t cols) {
  const std::size_t rows = std::max<std::size_t>(2, (std::size_t{1} << 15) / std::max<std::size_t>(cols, 1));
  return static_cast<std::size_t>(std::bit_width(rows) - 1);
}

// Asks for the lines of one row segment of `cols` values, to read (RW 0) or to write (RW 1).
template <int RW>
inline void prefetch_segment(const Goldilocks* row, std::size_t cols) {
  const auto* p = reinterpret_cast<const unsigned char*>(row);
  for (std::size_t off = 0; off < cols * sizeof(Goldilocks); off += 64) __builtin_prefetch(p + off, RW, 0);
  __builtin_prefetch(p + cols * sizeof(Goldilocks) - 1, RW, 0);
}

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
          prefetch_segment<1>(obase + (group_row + ahead * group_rows + k * dist) * ostride, cols);
      }
      if (prefetch_in && g + ahead_in < groups) {
        for (std::size_t k = 0; k < R; ++k)
          prefetch_segment<0>(in_row(group_row + ahead_in * group_rows + k * dist), cols);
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

// The transform of one strip of height 2^n. Forward (Inverse = false): ct butterflies, stages
// n - 1 down to 0. Inverse: gs butterflies, stages 0 up to n - 1, the last one multiplying
// every output by `scale` (when it is not one). Both go three stages at a time (ct8 / gs8),
// with two-stage steps (ct4 / gs4) for what is left over and a single stage only when a pass
// holds one. `parallel` spreads each pass's sub-problems
// over the pool. The source must not overlap the work rows unless it is them (base null).
template <class K, bool Inverse>
void strip_transform(std::size_t n, std::size_t cols, StripIn in, Goldilocks* work, StripOut out,
                     const StageTwiddles& twiddles, Goldilocks scale, bool parallel) {
  const std::size_t h = std::size_t{1} << n;
  if (out.base == nullptr) out = {work, cols};
  if (in.base == nullptr) in = {work, cols, false, in.canonical};
  const bool scaled = Inverse && scale.as_canonical_u64() != 1;
  if (n == 0) {
    for (std::size_t c = 0; c < cols; ++c)
      out.base[c] = (scaled ? in.base[c] * scale : in.base[c]).canonical();
    return;
  }
  const StripStep<K, Inverse> ctx{n, cols, in, work, out, &twiddles, scale};

  const std::size_t budget_log = strip_budget_log(cols);
  auto ranges = strip_pass_ranges(n, budget_log);
  if constexpr (!Inverse) std::reverse(ranges.begin(), ranges.end());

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
    // Steps of one to three stages, by their lower stage, from the top down: two stages while
    // what is left is not a multiple of three (at most twice), then three at a time; a single
    // stage only for a span of one. The inverse runs them from the bottom up.
    std::vector<std::pair<std::size_t, std::size_t>> steps;  // (lower stage, stage count)
    for (std::size_t e = e1; e > e0;) {
      const std::size_t left = e - e0;
      const std::size_t count = left == 1 ? 1 : left % 3 == 0 ? 3 : 2;
      steps.emplace_back(e - count, count);
      e -= count;
    }
    if constexpr (Inverse) std::reverse(steps.begin(), steps.end());

    auto run_range = [&](std::size_t lo, std::size_t hi) {
      for (std::size_t sp = lo; sp < hi; ++sp) {
        const std::size_t row0 = (sp / runs_per_super) * super + (sp % runs_per_super) * run;
        for (const auto& [e, count] : steps) {
          const std::size_t top = e + count - 1;
          const bool first = Inverse ? e == 0 : top == n - 1;
          const bool last = Inverse ? top == n - 1 : e == 0;
          const bool canon_in = first && !in.canonical;
          const bool last_scaled = last && scaled;
          const std::size_t half_t = std::size_t{1} << (e - e0);
          const std::size_t group_t = half_t << count;
          const std::size_t groups = (std::size_t{1} << span) / group_t;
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
    };
    if (parallel) {
      platform::parallel_for_ranges(0, subproblems, grain, run_range);
    } else {
      run_range(0, subproblems);
    }
  }
}

}  // namespace gq::field::detail
