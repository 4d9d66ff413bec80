#pragma once
// The quotient's kernels: the evaluation of a window of quotient-domain points [lo, hi) of one
// instance, every constraint of its AIR and of its lookups at each point, folded with the alpha
// powers and divided by the vanishing polynomial. One table per instruction set and AIR type,
// chosen at run time (platform/kernel_choice.h), once per window by the code that splits the
// window over the pool:
//
//   portable  PackedGoldilocksPortable, groups of four points; always compiled
//   avx2      PackedGoldilocksAvx2, groups of four points
//   avx512    PackedGoldilocksAvx512, groups of eight points
//
// Every kernel writes every point the very words of the scalar evaluation, one point at a time
// (the oracle, `quotient_values(in, false)`, which also takes the windows too small for a group),
// so the choice never shows in a proof.
//
// The kernels are templates over the AIR type, and each AIR type proved gets its wide kernels in
// two kernel files of the folder that owns it, which also compile the AIR's wide evaluation:
//
//   // foo_quotient_avx2.cpp            (gq_kernel_sources(<library> avx2 ...))
//   #include "foo_air_impl.h"           // Foo::eval, for ProverFolder<PackedGoldilocksAvx2>
//   #include "stark/quotient_kernels_avx2.h"
//   GQ_STARK_QUOTIENT_KERNEL(avx2, Foo);
//
// and the same with avx512. A program that proves an AIR type without them does not link. A type
// proved only by tests of another folder, where speed does not matter, may instead opt out with
// `template <> inline constexpr bool stark::portable_quotient_only<Foo> = true;` beside its
// definition: its quotient then runs on the portable kernel alone.
//
// Kernels are serial and allocate nothing: the caller hands each call `scratch_words(ctx)` words
// of 64-byte aligned scratch.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "air/lookup.h"
#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "platform/isa.h"
#include "platform/kernel_choice.h"
#include "stark/detail/quotient_row_stream.h"

namespace gq::stark {

// The periodic columns on the points of a window: point j reads row j mod height.
struct PeriodicRows {
  const field::Goldilocks* values = nullptr;  // row-major, `width` values a row
  std::size_t width = 0;
  std::size_t height = 0;
};

// Everything a window of quotient rows reads; shared read-only by every piece of the window.
template <class Air>
struct QuotientRowContext {
  const Air* air = nullptr;
  std::span<const air::Lookup> lookups;
  detail::QuotientMatrix main;
  detail::QuotientMatrix preprocessed;  // width 0 without
  detail::QuotientMatrix permutation;   // width 0 without; two base columns per extension column
  PeriodicRows periodic;                // width 0 without
  std::size_t log_n_quotient = 0;       // log2 N
  std::size_t next_step = 0;            // quotient_degree: x_j * g = x_(j + next_step)
  std::span<const field::Goldilocks> is_first_row;
  std::span<const field::Goldilocks> is_last_row;
  std::span<const field::Goldilocks> is_transition;
  std::span<const field::Goldilocks> inv_vanishing;
  // The alpha powers of the base constraints (c0 and c1 of each) and of the extension ones.
  std::span<const field::Goldilocks> alpha_base_c0;
  std::span<const field::Goldilocks> alpha_base_c1;
  std::span<const field::BinomialExtension> alpha_ext;
  std::span<const field::Goldilocks> public_values;
  std::span<const field::BinomialExtension> challenges;
  std::span<const field::BinomialExtension> permutation_values;
};

template <class Air>
struct QuotientRowKernel {
  std::string_view name;
  platform::Isa isa;
  // Points per group: lo and hi of a call are multiples of it.
  std::size_t lanes;
  // The words of scratch one call needs for windows of `ctx`.
  std::size_t (*scratch_words)(const QuotientRowContext<Air>& ctx);
  // Slot j of `out` receives the quotient value at point j of [lo, hi), as canonical words.
  void (*rows)(const QuotientRowContext<Air>& ctx, std::size_t lo, std::size_t hi,
               std::span<field::BinomialExtension> out, std::span<std::uint64_t> scratch);
};

namespace portable {
template <class Air>
const QuotientRowKernel<Air>& quotient_row_kernel();
}  // namespace portable
namespace avx2 {
template <class Air>
const QuotientRowKernel<Air>& quotient_row_kernel();
}  // namespace avx2
namespace avx512 {
template <class Air>
const QuotientRowKernel<Air>& quotient_row_kernel();
}  // namespace avx512

// Whether the quotient of `Air` runs on the portable kernel alone (see above).
template <class Air>
inline constexpr bool portable_quotient_only = false;

// The kernels of `Air`, narrowest first; defined in stark/quotient_impl.h.
template <class Air>
const platform::KernelChoice<QuotientRowKernel<Air>>& quotient_row_kernels();

}  // namespace gq::stark

// The explicit instantiation of the kernel of instruction set `isa` for `Air`, in a kernel file of
// that set that includes stark/quotient_kernels_<isa>.h.
#define GQ_STARK_QUOTIENT_KERNEL(isa, Air) \
  template const ::gq::stark::QuotientRowKernel<Air>& ::gq::stark::isa::quotient_row_kernel<Air>()
