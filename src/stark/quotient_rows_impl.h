#pragma once
// The quotient's row kernel (stark/quotient_kernels.h), written once over the lane type P and
// the AIR type: included by the quotient itself (for the portable kernel and the scalar oracle)
// and by the kernel headers of each instruction set.
//
// Points are evaluated lanes_of<P>() at a time, one point per lane. Each matrix is read as a
// stream of windows (detail/quotient_row_stream.h); the constraint values go to slots of the
// scratch, sized once from the constraint layout; the base constraints fold in
// `packed_dot_product` (one reduction per coordinate and point), so every lane type writes the
// same words.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "air/logup_constraints.h"
#include "air/prover_folder.h"
#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "field/packed_dot_product.h"
#include "platform/check.h"
#include "platform/isa.h"
#include "stark/detail/quotient_row_stream.h"
#include "stark/quotient_kernels.h"

namespace gq::stark::detail {

// The lane values one call of the kernel over P works in, cut from its scratch in this order.
template <class P>
struct QuotientRowScratch {
  using PE = field::BinomialExtensionOf<P>;
  std::span<P> main, preprocessed, permutation_rows;  // the streams' windows
  std::span<PE> permutation;                          // the permutation window, as extension values
  std::span<P> periodic;
  std::span<P> base_values;
  std::span<PE> ext_values;
};

template <class P, class Air>
QuotientRowScratch<P> carve_quotient_scratch(const QuotientRowContext<Air>& ctx, ScratchCarver<P>& carver) {
  using Stream = WindowStream<P>;
  QuotientRowScratch<P> s;
  s.main = carver.template take<P>(Stream::scratch_size(ctx.main.width, ctx.next_step));
  if (ctx.preprocessed.width != 0)
    s.preprocessed = carver.template take<P>(Stream::scratch_size(ctx.preprocessed.width, ctx.next_step));
  if (ctx.permutation.width != 0)
    s.permutation_rows = carver.template take<P>(Stream::scratch_size(ctx.permutation.width, ctx.next_step));
  s.permutation = carver.template take<typename QuotientRowScratch<P>::PE>(ctx.permutation.width);
  s.periodic = carver.template take<P>(ctx.periodic.width);
  s.base_values = carver.template take<P>(ctx.alpha_base_c0.size());
  s.ext_values = carver.template take<typename QuotientRowScratch<P>::PE>(ctx.alpha_ext.size());
  return s;
}

template <class P, class Air>
std::size_t quotient_scratch_words(const QuotientRowContext<Air>& ctx) {
  ScratchCarver<P> counter({});
  carve_quotient_scratch<P>(ctx, counter);
  return counter.used();
}

// All columns of the periodic table at the given points (one per lane), rows read cyclically.
template <class P>
void gather_periodic(const PeriodicRows& table, const std::array<std::size_t, lanes_of<P>()>& rows, P* out) {
  constexpr std::size_t W = lanes_of<P>();
  std::array<field::Goldilocks, W> lanes;
  for (std::size_t c = 0; c < table.width; ++c) {
    for (std::size_t l = 0; l < W; ++l) lanes[l] = table.values[(rows[l] % table.height) * table.width + c];
    if constexpr (W == 1) {
      out[c] = lanes[0];
    } else {
      out[c] = P::from_lanes(lanes);
    }
  }
}

template <class P>
P load_lanes(std::span<const field::Goldilocks> v, std::size_t j) {
  if constexpr (lanes_of<P>() == 1) {
    return v[j];
  } else {
    return P::load(v.data() + j);
  }
}

// Evaluates the points [lo, hi) of the window, lanes_of<P>() at a time; lo and hi are multiples
// of the lane count. Slot j of `out` receives the quotient value at x_j, as a canonical word.
template <class P, class Air>
void evaluate_quotient_rows(const QuotientRowContext<Air>& ctx, std::size_t lo, std::size_t hi,
                            std::span<field::BinomialExtension> out, std::span<std::uint64_t> scratch) {
  constexpr std::size_t W = lanes_of<P>();
  using PE = field::BinomialExtensionOf<P>;
  if (lo >= hi) return;
  const std::size_t wm = ctx.main.width;
  const std::size_t wp = ctx.preprocessed.width;
  const std::size_t h = ctx.permutation.width / 2;

  ScratchCarver<P> carver(scratch);
  const QuotientRowScratch<P> s = carve_quotient_scratch<P>(ctx, carver);
  // Each matrix is read as a stream of windows: the rows of consecutive groups are transposed
  // once and serve as the next rows of earlier groups as well.
  WindowStream<P> main(ctx.main, ctx.next_step, s.main);
  std::optional<WindowStream<P>> preprocessed, permutation;
  if (wp != 0) preprocessed.emplace(ctx.preprocessed, ctx.next_step, s.preprocessed);
  if (h != 0) permutation.emplace(ctx.permutation, ctx.next_step, s.permutation_rows);

  air::ProverFolderInputs<P> in;
  in.main_width = wm;
  in.preprocessed_width = wp;
  in.periodic_values = s.periodic;
  in.public_values = ctx.public_values;
  in.permutation_view = s.permutation;
  in.permutation_width = h;
  in.permutation_challenges = ctx.challenges;
  in.permutation_values = ctx.permutation_values;

  std::array<std::size_t, W> local_rows;
  for (std::size_t j = lo; j < hi; j += W) {
    if (j == lo) {
      main.start(j);
      if (preprocessed) preprocessed->start(j);
      if (permutation) permutation->start(j);
    } else {
      main.advance();
      if (preprocessed) preprocessed->advance();
      if (permutation) permutation->advance();
    }
    in.main_view = main.local();
    in.main_next = main.next();
    if (preprocessed) {
      in.preprocessed_view = preprocessed->local();
      in.preprocessed_next = preprocessed->next();
    }
    if (permutation) {
      const std::span<const P> local = permutation->local(), next = permutation->next();
      for (std::size_t k = 0; k < h; ++k) {
        s.permutation[k] = PE(local[2 * k], local[2 * k + 1]);
        s.permutation[h + k] = PE(next[2 * k], next[2 * k + 1]);
      }
    }
    if (!s.periodic.empty()) {
      for (std::size_t l = 0; l < W; ++l) local_rows[l] = j + l;
      gather_periodic<P>(ctx.periodic, local_rows, s.periodic.data());
    }
    in.is_first_row = load_lanes<P>(ctx.is_first_row, j);
    in.is_last_row = load_lanes<P>(ctx.is_last_row, j);
    in.is_transition = load_lanes<P>(ctx.is_transition, j);

    air::ProverFolder<P> folder(in, s.base_values, s.ext_values);
    air::eval_air_with_lookups(*ctx.air, folder, ctx.lookups);
    GQ_CHECK(folder.base_count() == s.base_values.size() && folder.ext_count() == s.ext_values.size(),
             "constraint evaluation pushed a different number of values than the layout counts");

    // Base constraints fold with two base-field dot products, reduced once each; only the
    // extension constraints pay for extension multiplications.
    const std::span<const P> base(s.base_values);
    P a0 = field::packed_dot_product<P>(base, ctx.alpha_base_c0);
    P a1 = field::packed_dot_product<P>(base, ctx.alpha_base_c1);
    for (std::size_t k = 0; k < s.ext_values.size(); ++k) {
      const PE e = s.ext_values[k] * PE(ctx.alpha_ext[k]);
      a0 += e.c0;
      a1 += e.c1;
    }
    const P inv_z = load_lanes<P>(ctx.inv_vanishing, j);
    std::array<field::Goldilocks, W> q0, q1;
    if constexpr (W == 1) {
      q0[0] = a0 * inv_z;
      q1[0] = a1 * inv_z;
    } else {
      q0 = (a0 * inv_z).to_lanes();
      q1 = (a1 * inv_z).to_lanes();
    }
    for (std::size_t l = 0; l < W; ++l) {
      out[j + l] = field::BinomialExtension(field::Goldilocks(q0[l].as_canonical_u64()),
                                            field::Goldilocks(q1[l].as_canonical_u64()));
    }
  }
}

// The table of the kernel over P, named after its instruction set.
template <class P, class Air>
constexpr QuotientRowKernel<Air> quotient_row_kernel_over(std::string_view name, platform::Isa isa) {
  return {name, isa, lanes_of<P>(), &quotient_scratch_words<P, Air>, &evaluate_quotient_rows<P, Air>};
}

}  // namespace gq::stark::detail

namespace gq::stark::portable {

template <class Air>
const QuotientRowKernel<Air>& quotient_row_kernel() {
  static constexpr QuotientRowKernel<Air> table =
      detail::quotient_row_kernel_over<field::PackedGoldilocksPortable, Air>("portable", platform::Isa::Portable);
  return table;
}

}  // namespace gq::stark::portable
