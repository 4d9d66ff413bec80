#pragma once
// The DFT kernels: the butterflies of a strip transform's passes, one table per instruction set,
// chosen at run time once per transform (`dft_kernels.active()`).
//
//   portable  DftButterflyPortable, plain scalar field arithmetic (the oracle); field/dft_portable.cpp
//   avx2      DftButterflyAvx2, four lanes per register (x86-64-v3); field/dft_avx2.cpp
//   avx512    DftButterflyAvx512, eight lanes (AVX-512 F and DQ); field/dft_avx512.cpp
//
// Granularity: the transform plans its passes in baseline code (detail/strip_transform.h, with
// the pool, the scratch and the strips of parallel_dft.cpp); a kernel runs one range of a pass's
// sub-problems, serially, on the rows the pass names. Every kernel returns canonical words, so
// all give the very words of the portable one (detail/dft_butterfly_portable.h).
//
// Each table is defined in its kernel file, in the namespace of its instruction set; the choice
// is in field/kernels.cpp. Tests run each through platform::ScopedKernelForTesting.

#include <cstddef>
#include <span>
#include <string_view>

#include "field/detail/strip_transform.h"
#include "field/goldilocks.h"
#include "platform/isa.h"
#include "platform/kernel_choice.h"

namespace gq::field::detail {

struct DftStripKernel {
  std::string_view name;
  platform::Isa isa;
  // Sub-problems [lo, hi) of one forward (ct) or inverse (gs) pass.
  void (*forward_pass)(const StripPass& pass, std::size_t lo, std::size_t hi);
  void (*inverse_pass)(const StripPass& pass, std::size_t lo, std::size_t hi);
  // `rows` rows of `cols` values, contiguous at `src`, to rows `dst_stride` apart at `dst`: a
  // finished strip into its matrix. The vector kernels write whole cache lines past the cache
  // where every row segment is whole lines (then the copy ends with a store fence); the words
  // are the same.
  void (*store_rows)(const Goldilocks* src, std::size_t cols, std::size_t rows, Goldilocks* dst,
                     std::size_t dst_stride);
};

extern const platform::KernelChoice<DftStripKernel> dft_kernels;

}  // namespace gq::field::detail

namespace gq::field::portable {
extern const detail::DftStripKernel dft_kernel;
}  // namespace gq::field::portable

namespace gq::field::avx2 {
extern const detail::DftStripKernel dft_kernel;
}  // namespace gq::field::avx2

namespace gq::field::avx512 {
extern const detail::DftStripKernel dft_kernel;
}  // namespace gq::field::avx512
