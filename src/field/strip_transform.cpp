#include "field/detail/strip_transform.h"

#include <algorithm>

#include "field/bit_reverse.h"
#include "field/detail/dft_kernels.h"
#include "platform/check.h"
#include "platform/pool.h"

namespace gq::field::detail {

namespace {

// The 2^n source rows of a strip (row stride in.stride) to its contiguous work rows in
// bit-reversed order, source row r to work row rev_n(r), as they are. Read by the transform's
// first step instead, the rows would come in bit-reversed order, each a short segment of a long
// row far from the one before, and the loads wait for memory one row at a time; read in order
// and asked for `ahead` rows early, the source streams. Rows [lo, hi).
void gather_reversed(std::size_t n, std::size_t cols, const StripIn& in, Goldilocks* work, std::size_t lo,
                     std::size_t hi) {
  constexpr std::size_t ahead = 16;
  for (std::size_t r = lo; r < hi; ++r) {
    if (r + ahead < hi) prefetch_segment<0>(in.base + (r + ahead) * in.stride, cols);
    const Goldilocks* from = in.base + r * in.stride;
    std::copy(from, from + cols, work + reverse_bits_len(r, n) * cols);
  }
}

}  // namespace

void strip_transform(const DftStripKernel& kernel, bool inverse, std::size_t n, std::size_t cols, StripIn in,
                     Goldilocks* work, StripOut out, const StageTwiddles& twiddles, Goldilocks scale,
                     bool parallel) {
  const std::size_t h = std::size_t{1} << n;
  if (out.base == nullptr) out = {work, cols};
  if (in.base == nullptr) in = {work, cols, false, in.canonical};
  // The inverse's source in bit-reversed order is gathered first (see gather_reversed), and the
  // transform runs on the work rows in place.
  if (inverse && in.bit_reversed && n > 0) {
    if (parallel) {
      const std::size_t grain = std::max<std::size_t>(1, (std::size_t{1} << 14) / std::max<std::size_t>(cols, 1));
      platform::parallel_for_ranges(0, h, grain,
                                    [&](std::size_t lo, std::size_t hi) { gather_reversed(n, cols, in, work, lo, hi); });
    } else {
      gather_reversed(n, cols, in, work, 0, h);
    }
    in = {work, cols, false, in.canonical};
  }
  const bool scaled = inverse && scale.as_canonical_u64() != 1;
  if (n == 0) {
    for (std::size_t c = 0; c < cols; ++c)
      out.base[c] = (scaled ? in.base[c] * scale : in.base[c]).canonical();
    return;
  }
  const std::size_t budget_log = strip_budget_log(cols);
  auto ranges = strip_pass_ranges(n, budget_log);
  if (!inverse) std::reverse(ranges.begin(), ranges.end());
  void (*const pass_kernel)(const StripPass&, std::size_t, std::size_t) =
      inverse ? kernel.inverse_pass : kernel.forward_pass;

  for (const auto& [e0, e1] : ranges) {
    StripPass pass;
    pass.n = n;
    pass.cols = cols;
    pass.in = in;
    pass.work = work;
    pass.out = out;
    pass.twiddles = &twiddles;
    pass.scale = scale;
    pass.scaled = scaled;
    pass.e0 = e0;
    pass.span = e1 - e0;
    const std::size_t d = std::size_t{1} << e0;
    pass.super = std::size_t{1} << e1;
    const std::size_t budget_rows = std::size_t{1} << budget_log;
    pass.run = std::clamp<std::size_t>(budget_rows >> pass.span, 1, d);
    pass.runs_per_super = d / pass.run;
    const std::size_t subproblems = (h / pass.super) * pass.runs_per_super;
    const std::size_t cells = (std::size_t{1} << pass.span) * pass.run * std::max<std::size_t>(cols, 1);
    const std::size_t grain = std::max<std::size_t>(1, (std::size_t{1} << 15) / cells);
    // Steps of one to three stages, by their lower stage, from the top down: two stages while
    // what is left is not a multiple of three (at most twice), then three at a time; a single
    // stage only for a span of one. The inverse runs them from the bottom up.
    for (std::size_t e = e1; e > e0;) {
      const std::size_t left = e - e0;
      const std::size_t count = left == 1 ? 1 : left % 3 == 0 ? 3 : 2;
      GQ_CHECK(pass.steps < StripPass::max_steps, "strip transform: too many steps in a pass");
      pass.step_lower[pass.steps] = static_cast<std::uint8_t>(e - count);
      pass.step_count[pass.steps] = static_cast<std::uint8_t>(count);
      ++pass.steps;
      e -= count;
    }
    if (inverse) {
      std::reverse(pass.step_lower, pass.step_lower + pass.steps);
      std::reverse(pass.step_count, pass.step_count + pass.steps);
    }
    if (parallel) {
      platform::parallel_for_ranges(0, subproblems, grain,
                                    [&](std::size_t lo, std::size_t hi) { pass_kernel(pass, lo, hi); });
    } else {
      pass_kernel(pass, 0, subproblems);
    }
  }
}

}  // namespace gq::field::detail
