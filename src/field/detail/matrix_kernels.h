#pragma once
// The matrix kernels: the bulk products of matrix_ops.h, extension_rows.h and
// binomial_remainder.h on lanes, one table per instruction set, chosen at run time once per call
// of the public function (`matrix_kernels.active()`).
//
//   portable  PackedGoldilocksPortable, four lanes (the oracle); field/matrix_portable.cpp
//   avx2      PackedGoldilocksAvx2, four lanes (x86-64-v3); field/matrix_avx2.cpp
//   avx512    PackedGoldilocksAvx512, eight lanes (AVX-512 F and DQ); field/matrix_avx512.cpp
//
// Granularity: the public functions of those headers split the work into rows, bands of columns
// and row chunks on the pool, allocate every buffer and combine the partial sums in index order;
// each kernel is one task's serial work on raw pointers (rows of a matrix `width` values apart).
// Generic code: detail/matrix_kernels_impl.h, instantiated by each kernel file with its lane type.
//
// Values: every kernel gives the same field elements. The products that reduce each term
// (accumulate_rows, accumulate_rows_points, rows_from_parts) give the portable words exactly; the
// others give the same elements in other words: the vector `rowwise` and `remainder_rows` sum
// counted partial products and reduce once (packed_dot_product.h; `rowwise` to canonical words),
// the portable ones reduce every product. Callers canonicalise before anything is hashed or
// written.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "platform/isa.h"
#include "platform/kernel_choice.h"

namespace gq::field::detail {

// Columns a task of the several-point product sums at once: its accumulators (two planes per
// point) stay in the first-level cache for two points, and each row is read in runs of whole
// pages, which the hardware reads ahead by itself.
inline constexpr std::size_t points_band = 512;
// The most top stages the rows of an extension are read after (extension_rows): 2^6 parts of
// every block in flight for a register of columns.
inline constexpr std::size_t max_part_bits = 6;
// Columns a task of extension_rows takes at once: its accumulators (one row of them per row
// asked) stay in the first-level cache, and each coefficient row is read in runs of whole lines.
inline constexpr std::size_t rows_band = 64;

// A block of the extension with rows asked in it (extension_rows): the factors of its top
// `t` stages in the order they are applied, its scales s^1 .. s^(2^t - 1) (s the block's factor
// of the last stage), and the indices of the rows asked there.
struct PartsBlock {
  const Goldilocks* factors = nullptr;
  const Goldilocks* scales = nullptr;
  const std::size_t* asked = nullptr;
  std::size_t asked_count = 0;
};

// How the asked rows of an extension are read: from 2^t parts of m = height / 2^t coefficients
// of every block; `points` and `parts` hold, for every asked row, its point and the part it is
// read from.
struct PartsJob {
  const Goldilocks* coefficients = nullptr;
  std::size_t width = 0;
  std::size_t height = 0;
  std::size_t t = 0;
  const PartsBlock* blocks = nullptr;
  std::size_t block_count = 0;
  const Goldilocks* points = nullptr;
  const std::size_t* parts = nullptr;
  std::size_t asked = 0;
};

// The remainders of a matrix m (row i = coefficient of x^i, k * parts rows) modulo x^k - z_j for
// `divisors` (1 or 2) divisors: powers[j][q] = z_j^q and highs[j][q] its high 32 bits, for
// q < parts; row i of remainder j goes to out[j] + i * out_stride[j].
struct RemainderJob {
  const Goldilocks* m = nullptr;
  std::size_t width = 0;
  std::size_t k = 0;
  std::size_t parts = 0;
  std::size_t divisors = 0;
  const Goldilocks* powers[2] = {};
  const std::uint64_t* highs[2] = {};
  Goldilocks* out[2] = {};
  std::size_t out_stride[2] = {};
};

struct MatrixKernel {
  std::string_view name;
  platform::Isa isa;
  // acc[c] += sum over r in [lo, hi) of m[r][c] * weights[r], c < width.
  void (*accumulate_rows)(const Goldilocks* m, std::size_t width, const Goldilocks* weights, std::size_t lo,
                          std::size_t hi, Goldilocks* acc);
  // The same with extension weights, into the coefficient planes acc[0, width) and
  // acc[width, 2 width), each row value read once.
  void (*accumulate_rows_ext)(const Goldilocks* m, std::size_t width, const BinomialExtension* weights,
                              std::size_t lo, std::size_t hi, Goldilocks* acc);
  // For each point p < points, planes 2p and 2p + 1 of acc (each points_band wide) += sum over
  // rows [lo, hi) of weights[p][r] * m[r][col0 .. col0 + cols) (cols <= points_band), every row
  // value loaded once for two points.
  void (*accumulate_rows_points)(const Goldilocks* m, std::size_t width,
                                 const BinomialExtension* const* weights, std::size_t points, std::size_t lo,
                                 std::size_t hi, std::size_t col0, std::size_t cols, Goldilocks* acc);
  // acc[q][k] += sum over i in [i_lo, i_hi) of point_q^i * part_q[i][col0 + k] for the columns
  // [col0, col0 + cols) (cols <= rows_band; acc rows rows_band apart), part_q made at each i by
  // the top t stages of its block. power[q] holds point_q^i_lo on entry and point_q^i_hi on return.
  void (*rows_from_parts)(const PartsJob& job, std::size_t col0, std::size_t cols, std::size_t i_lo,
                          std::size_t i_hi, Goldilocks* power, Goldilocks* acc);
  // Rows [lo, hi) of the remainders: row i of each is sum over q < parts of z_j^q m[i + q k], in its
  // first `width` columns.
  void (*remainder_rows)(const RemainderJob& job, std::size_t lo, std::size_t hi);
  // out[r - lo] = sum over c < width of m[r][c] * (v0[c], v1[c]) for r in [lo, hi).
  void (*rowwise)(const Goldilocks* m, std::size_t width, const Goldilocks* v0, const Goldilocks* v1,
                  std::size_t lo, std::size_t hi, BinomialExtension* out);
};

extern const platform::KernelChoice<MatrixKernel> matrix_kernels;

}  // namespace gq::field::detail

namespace gq::field::portable {
extern const detail::MatrixKernel matrix_kernel;
}  // namespace gq::field::portable

namespace gq::field::avx2 {
extern const detail::MatrixKernel matrix_kernel;
}  // namespace gq::field::avx2

namespace gq::field::avx512 {
extern const detail::MatrixKernel matrix_kernel;
}  // namespace gq::field::avx512
