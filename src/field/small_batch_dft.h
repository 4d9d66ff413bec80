#pragma once
// The inverse DFT for matrices with few columns (the final polynomial of FRI: one extension
// column on a subgroup). A radix-2 network of decimation-in-frequency butterflies on
// bit-reversed input with per-block twiddles from a `TwiddleCache`, run from small blocks to
// large ones on the coefficient columns of the extension values.

#include "field/binomial_extension.h"
#include "field/row_major_matrix.h"
#include "field/twiddle_cache.h"

namespace gq::field {

// Row i of the input holds the values at w_k^i (h = 2^k rows, natural order); row i of the
// result holds the coefficient of x^i of each column polynomial. The input's storage is reused.
// A height that is not a power of two aborts with "Not a power of two".
RowMajorMatrix<BinomialExtension> small_batch_idft(TwiddleCache& cache, RowMajorMatrix<BinomialExtension> matrix);

}  // namespace gq::field
