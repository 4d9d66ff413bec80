#pragma once
// One transform of a strip of columns: the passes, planned here in baseline code, and each pass's
// butterflies, run by a kernel of the DFT family (detail/dft_kernels.h, generic code in
// detail/strip_pass_impl.h).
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
// of a pass are independent: the caller may run them on the shared pool, each range of them one
// call of the kernel.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "field/goldilocks.h"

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

// One pass of a strip transform, as its kernel runs it: the stages [e0, e0 + span) applied to
// sub-problems of `run` consecutive rows in `2^span` quarters, each super-block of 2^(e0 + span)
// rows holding `runs_per_super` of them; sub-problem sp starts at row
// (sp / runs_per_super) * super + (sp % runs_per_super) * run. The steps, in the order they run,
// are `steps` pairs (lowest stage, stage count) of one to three stages. The source and the
// destination are complete (never null), and `scaled` says whether the last stage multiplies by
// `scale`.
struct StripPass {
  static constexpr std::size_t max_steps = Goldilocks::TWO_ADICITY;

  std::size_t n = 0;
  std::size_t cols = 0;
  StripIn in;
  Goldilocks* work = nullptr;
  StripOut out;
  const StageTwiddles* twiddles = nullptr;
  Goldilocks scale;
  bool scaled = false;
  std::size_t e0 = 0;
  std::size_t span = 0;
  std::size_t run = 0;
  std::size_t runs_per_super = 0;
  std::size_t super = 0;
  std::size_t steps = 0;
  std::uint8_t step_lower[max_steps] = {};
  std::uint8_t step_count[max_steps] = {};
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

// Asks for the lines of one row segment of `cols` values, to read (RW 0) or to write (RW 1). `Tag`
// names the kernel that asks, so that each instruction set's files have a copy of their own.
template <int RW, class Tag = void>
inline void prefetch_segment(const Goldilocks* row, std::size_t cols) {
  const auto* p = reinterpret_cast<const unsigned char*>(row);
  for (std::size_t off = 0; off < cols * sizeof(Goldilocks); off += 64) __builtin_prefetch(p + off, RW, 0);
  __builtin_prefetch(p + cols * sizeof(Goldilocks) - 1, RW, 0);
}

struct DftStripKernel;

// The transform of one strip of height 2^n with the kernel `kernel`. Forward (inverse false): ct
// butterflies, stages n - 1 down to 0. Inverse: gs butterflies, stages 0 up to n - 1, the last one
// multiplying every output by `scale` (when it is not one). Both go three stages at a time
// (ct8 / gs8), with two-stage steps (ct4 / gs4) for what is left over and a single stage only when
// a pass holds one. `parallel` spreads each pass's sub-problems over the pool. The source must not
// overlap the work rows unless it is them (base null).
void strip_transform(const DftStripKernel& kernel, bool inverse, std::size_t n, std::size_t cols, StripIn in,
                     Goldilocks* work, StripOut out, const StageTwiddles& twiddles, Goldilocks scale,
                     bool parallel);

}  // namespace gq::field::detail
