#pragma once
// Test-side kernels of the field's lane types: the packed Goldilocks types and the DFT
// butterflies of each instruction set, instantiated in files compiled for that set
// (lane_kernels_<isa>.cpp, from lane_kernels_impl.h) and exported as plain functions on word
// arrays, so that the baseline test files hold every lane type to the scalar words without
// compiling a wider instruction themselves. `lane_kernels` lists them narrowest first; the tests
// compare those the processor runs (the AVX-512 emulated program the avx512 one alone, on AVX2).

#include <cstddef>
#include <string_view>

#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "platform/isa.h"
#include "platform/kernel_choice.h"

namespace gq::field::test {

struct LaneKernels {
  std::string_view name;
  platform::Isa isa;
  std::size_t width;  // W, the lanes of one register
  // Of W-word operands: out holds x + y, x - y, x * y, -x, x^2, x / 2 and 2 x, W words each.
  void (*arithmetic)(const Goldilocks* x, const Goldilocks* y, Goldilocks* out);
  // W words of x0 y0 + x1 y1 (`sum_of_two_products`).
  void (*sum_of_two_products)(const Goldilocks* x0, const Goldilocks* y0, const Goldilocks* x1,
                              const Goldilocks* y1, Goldilocks* out);
  // A load from `src` stored to `dst`, and the same register's lanes one by one into `lanes`.
  void (*load_store)(const Goldilocks* src, Goldilocks* dst, Goldilocks* lanes);
  // x broadcast, its lanes one by one.
  void (*broadcast)(Goldilocks x, Goldilocks* lanes);
  // Whether two registers are equal (canonically, every lane); whether one equals zero().
  bool (*equal)(const Goldilocks* a, const Goldilocks* b);
  bool (*equal_zero)(const Goldilocks* a);
  // packed_dot_product over `length` registers (register k at values + k W) and coefficients.
  void (*dot_product)(const Goldilocks* values, const Goldilocks* coefficients, std::size_t length,
                      Goldilocks* out);
  // The extension over the lane type, one value per lane (a, b: W values; s: W base values): out
  // holds a b, a^2, a + b, a - b, a s, a^3 and b[0] a, W values each.
  void (*extension)(const BinomialExtension* a, const BinomialExtension* b, const Goldilocks* s,
                    BinomialExtension* out);
  // The DFT butterflies (field/detail/dft_butterfly_portable.h) with their template flags as
  // arguments.
  void (*ct2)(bool canon_in, const Goldilocks* const* in, Goldilocks* const* out, std::size_t len,
              Goldilocks t);
  void (*gs2)(bool canon_in, bool scaled, const Goldilocks* const* in, Goldilocks* const* out,
              std::size_t len, Goldilocks t, Goldilocks c);
  void (*ct4)(bool canon_in, const Goldilocks* const* in, Goldilocks* const* out, std::size_t len,
              Goldilocks t1, Goldilocks t2, Goldilocks t3);
  void (*gs4)(bool canon_in, bool scaled, const Goldilocks* const* in, Goldilocks* const* out,
              std::size_t len, Goldilocks t1, Goldilocks t2, Goldilocks t3, Goldilocks c);
  void (*ct8)(bool canon_in, const Goldilocks* const* in, Goldilocks* const* out, std::size_t len,
              const Goldilocks* tk);
  void (*gs8)(bool canon_in, bool scaled, const Goldilocks* const* in, Goldilocks* const* out,
              std::size_t len, const Goldilocks* tk, Goldilocks c);
  void (*store_rows)(const Goldilocks* src, std::size_t cols, std::size_t rows, Goldilocks* dst,
                     std::size_t dst_stride);
};

extern const platform::KernelChoice<LaneKernels> lane_kernels;

namespace portable {
extern const LaneKernels lanes;
}  // namespace portable
namespace avx2 {
extern const LaneKernels lanes;
}  // namespace avx2
namespace avx512 {
extern const LaneKernels lanes;
}  // namespace avx512

}  // namespace gq::field::test
