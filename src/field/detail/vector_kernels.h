#pragma once
// The vector kernels: element-wise products over runs of values (vector_ops.h, the small-batch
// inverse DFT) and Montgomery batch inversion (batch_inverse.h), one table per instruction set,
// chosen at run time once per call of the public function (`vector_kernels.active()`).
//
//   portable  PackedGoldilocksPortable, four lanes (the oracle); field/vector_portable.cpp
//   avx2      PackedGoldilocksAvx2, four lanes (x86-64-v3); field/vector_avx2.cpp
//   avx512    PackedGoldilocksAvx512, eight lanes (AVX-512 F and DQ), and the avx2 batch
//             inversion; field/vector_avx512.cpp
//
// Granularity: the public functions split the values into chunks on the pool; a kernel is one
// chunk's serial work on raw pointers. Every kernel gives the very words of the portable one:
// the element-wise products are one product per value, and the batch inversion keeps four lanes
// (value 4g + l in lane l, one chain of prefix products per lane) in every kernel, so that its
// words do not depend on the processor.
//
// Generic code: detail/vector_kernels_impl.h, instantiated by each kernel file with its lane type.

#include <cstddef>
#include <string_view>

#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "platform/isa.h"
#include "platform/kernel_choice.h"

namespace gq::field::detail {

struct VectorKernel {
  std::string_view name;
  platform::Isa isa;
  // x[i] *= s for i < n.
  void (*scale)(Goldilocks* x, std::size_t n, Goldilocks s);
  // The row pairs p in [lo, hi) of one layer of the small-batch inverse DFT: with
  // b = p / half, j = p % half and row = 2 half b + j (rows `width` values apart from `data`),
  // row <- row + row', row' <- (row - row') root[b] for row' = row + half, the product left out
  // for b = 0 (whose root is one).
  void (*dif_pairs)(Goldilocks* data, std::size_t width, std::size_t half, const Goldilocks* root,
                    std::size_t lo, std::size_t hi);
  // result[i] = x[i]^-1 for i < n; a zero aborts with "Tried to invert zero".
  void (*inverse_chunk)(const Goldilocks* x, Goldilocks* result, std::size_t n);
  void (*inverse_chunk_ext)(const BinomialExtension* x, BinomialExtension* result, std::size_t n);
};

extern const platform::KernelChoice<VectorKernel> vector_kernels;

// The single inversion of a batch (baseline code, called by every kernel): x^-1, or the abort
// "Tried to invert zero".
Goldilocks invert_or_abort(Goldilocks x);
BinomialExtension invert_or_abort(const BinomialExtension& x);

}  // namespace gq::field::detail

namespace gq::field::portable {
extern const detail::VectorKernel vector_kernel;
}  // namespace gq::field::portable

namespace gq::field::avx2 {
extern const detail::VectorKernel vector_kernel;
// The four-lane batch inversion, which the avx512 table shares.
void inverse_chunk(const Goldilocks* x, Goldilocks* result, std::size_t n);
void inverse_chunk_ext(const BinomialExtension* x, BinomialExtension* result, std::size_t n);
}  // namespace gq::field::avx2

namespace gq::field::avx512 {
extern const detail::VectorKernel vector_kernel;
}  // namespace gq::field::avx512
