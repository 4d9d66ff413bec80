#pragma once
// An AIR's constraints (and its lookups' LogUp constraints) at a group of points handed over as
// plain words, with one table per instruction set chosen at run time (platform/kernel_choice.h):
//
//   portable  PackedGoldilocksPortable, four points; always compiled
//   avx2      PackedGoldilocksAvx2, four points
//   avx512    PackedGoldilocksAvx512, eight points
//
// Each gives every lane the very words of the scalar prover folder at that point, which is the
// oracle. It serves the callers outside the quotient that compare or time an AIR's packed
// evaluation (the AIRs' tests, the constraint benchmarks), without the wide lane types, which
// baseline code cannot name. The wide tables of an AIR type are compiled in kernel files of the
// program that uses them:
//
//   // foo_eval_avx2.cpp
//   #include "air/air_eval_kernels_avx2.h"   // and Foo::eval's definition
//   GQ_AIR_EVAL_KERNEL(avx2, Foo);
//
// Words: value v of a group of W lanes is words [v W, v W + W), lane l the point l; an extension
// value is its c0 lanes, then its c1 lanes. Every buffer must be 64-byte aligned
// (field::FieldVector). `evaluate_points` packs points given one by one (the scalar folder's
// inputs) into groups and unpacks the values point by point.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "air/lane_types.h"
#include "air/logup_constraints.h"
#include "air/lookup.h"
#include "air/prover_folder.h"
#include "field/binomial_extension.h"
#include "field/field_vector.h"
#include "field/goldilocks.h"
#include "field/packed_goldilocks.h"
#include "platform/check.h"
#include "platform/isa.h"
#include "platform/kernel_choice.h"

namespace gq::air {

// One group of points, as words (see above).
struct PointGroup {
  std::span<const std::uint64_t> main;  // 2 * main_width values: the local row, then the next row
  std::size_t main_width = 0;
  std::span<const std::uint64_t> preprocessed;  // 2 * preprocessed_width values
  std::size_t preprocessed_width = 0;
  std::span<const std::uint64_t> periodic;   // one value per periodic column
  std::span<const std::uint64_t> selectors;  // is_first_row, is_last_row, is_transition
  std::span<const std::uint64_t> permutation;  // 2 * permutation_width extension values
  std::size_t permutation_width = 0;
  std::span<const field::Goldilocks> public_values;
  std::span<const field::BinomialExtension> permutation_challenges;
  std::span<const field::BinomialExtension> permutation_values;
  std::span<const Lookup> lookups;  // none: the AIR's own constraints alone
};

struct ConstraintCounts {
  std::size_t base = 0;
  std::size_t ext = 0;
  friend bool operator==(const ConstraintCounts&, const ConstraintCounts&) = default;
};

template <class A>
struct AirEvalKernel {
  std::string_view name;
  platform::Isa isa;
  std::size_t lanes;
  // Writes the base constraint values to `base` and the extension ones to `ext` (words, as
  // above), and returns their counts; more values than the buffers hold abort.
  ConstraintCounts (*eval)(const A& air, const PointGroup& points, std::span<std::uint64_t> base,
                           std::span<std::uint64_t> ext);
};

namespace detail {

// The words of `words` as values of T (a lane type or the extension over one).
template <class T, class Word>
std::span<T> words_as(std::span<Word> words) {
  constexpr std::size_t n = sizeof(T) / sizeof(std::uint64_t);
  GQ_CHECK(words.size() % n == 0 && reinterpret_cast<std::uintptr_t>(words.data()) % alignof(T) == 0,
           "a point group's words are whole values, 64-byte aligned");
  return std::span<T>(reinterpret_cast<T*>(words.data()), words.size() / n);
}

template <class P, class A>
ConstraintCounts evaluate_point_group(const A& air, const PointGroup& g, std::span<std::uint64_t> base,
                                      std::span<std::uint64_t> ext) {
  using PE = field::BinomialExtensionOf<P>;
  const std::span<const P> selectors = words_as<const P>(g.selectors);
  GQ_CHECK(selectors.size() == 3, "a point group has three selectors");
  ProverFolderInputs<P> in;
  in.main_view = words_as<const P>(g.main);
  in.main_width = g.main_width;
  in.preprocessed_view = words_as<const P>(g.preprocessed);
  in.preprocessed_width = g.preprocessed_width;
  in.periodic_values = words_as<const P>(g.periodic);
  in.public_values = g.public_values;
  in.is_first_row = selectors[0];
  in.is_last_row = selectors[1];
  in.is_transition = selectors[2];
  in.permutation_view = words_as<const PE>(g.permutation);
  in.permutation_width = g.permutation_width;
  in.permutation_challenges = g.permutation_challenges;
  in.permutation_values = g.permutation_values;
  ProverFolder<P> folder(in, words_as<P>(base), words_as<PE>(ext));
  eval_air_with_lookups(air, folder, g.lookups);
  return {folder.base_count(), folder.ext_count()};
}

// The table of the kernel over P.
template <class P, class A>
constexpr AirEvalKernel<A> air_eval_kernel_over(std::string_view name, platform::Isa isa) {
  return {name, isa, P::WIDTH, &evaluate_point_group<P, A>};
}

}  // namespace detail

namespace portable {
template <class A>
const AirEvalKernel<A>& air_eval_kernel() {
  static constexpr AirEvalKernel<A> table =
      detail::air_eval_kernel_over<field::PackedGoldilocksPortable, A>("portable", platform::Isa::Portable);
  return table;
}
}  // namespace portable
namespace avx2 {
template <class A>
const AirEvalKernel<A>& air_eval_kernel();
}  // namespace avx2
namespace avx512 {
template <class A>
const AirEvalKernel<A>& air_eval_kernel();
}  // namespace avx512

// One point's constraint values.
struct PointConstraintValues {
  std::vector<field::Goldilocks> base;
  std::vector<field::BinomialExtension> ext;
  friend bool operator==(const PointConstraintValues&, const PointConstraintValues&) = default;
};

namespace detail {

// The words of points.size() points (the lanes of one group) in `storage`, and the group over
// them. Every point has the same widths, public values, challenges and permutation values.
PointGroup pack_point_group(std::span<const ProverFolderInputs<field::Goldilocks>> points,
                            std::span<const Lookup> lookups, field::FieldVector<std::uint64_t>& storage);

// The values of each lane of a group, point by point, appended to `out`.
void unpack_point_values(std::span<const std::uint64_t> base, std::span<const std::uint64_t> ext,
                         ConstraintCounts counts, std::size_t lanes, std::vector<PointConstraintValues>& out);

}  // namespace detail

// The constraint values of every point through `kernel`, `kernel.lanes` points per group (the
// number of points a multiple of it); `capacity`: at least the AIR's counts.
template <class A>
std::vector<PointConstraintValues> evaluate_points(const AirEvalKernel<A>& kernel, const A& air,
                                                   std::span<const ProverFolderInputs<field::Goldilocks>> points,
                                                   std::span<const Lookup> lookups, ConstraintCounts capacity) {
  const std::size_t lanes = kernel.lanes;
  GQ_CHECK(points.size() % lanes == 0, "points come in whole groups of the kernel's lanes");
  std::vector<PointConstraintValues> out;
  field::FieldVector<std::uint64_t> storage, base(capacity.base * lanes), ext(2 * capacity.ext * lanes);
  for (std::size_t g = 0; g < points.size(); g += lanes) {
    const PointGroup group = detail::pack_point_group(points.subspan(g, lanes), lookups, storage);
    const ConstraintCounts counts = kernel.eval(air, group, base, ext);
    detail::unpack_point_values(base, ext, counts, lanes, out);
  }
  return out;
}

// The kernels of `A`, narrowest first.
template <class A>
const platform::KernelChoice<AirEvalKernel<A>>& air_eval_kernels() {
  static const AirEvalKernel<A>* const tables[] = {&portable::air_eval_kernel<A>(), &avx2::air_eval_kernel<A>(),
                                                   &avx512::air_eval_kernel<A>()};
  static const platform::KernelChoice<AirEvalKernel<A>> choice("air evaluation", tables);
  return choice;
}

}  // namespace gq::air

// The explicit instantiation of the kernel of instruction set `isa` for `A`, in a kernel file of
// that set that includes air/air_eval_kernels_<isa>.h.
#define GQ_AIR_EVAL_KERNEL(isa, A) \
  template const ::gq::air::AirEvalKernel<A>& ::gq::air::isa::air_eval_kernel<A>()
