#pragma once
// Single rows of a low-degree extension read from the coefficients alone (the rows a query opens),
// without the extension.

#include <cstddef>
#include <span>
#include <vector>

#include "field/goldilocks.h"
#include "field/matrix_view.h"

namespace gq::field {

// Stored rows of the extension coset_lde_batch_with_transform would give for a matrix whose
// coefficients (row i = coefficient of x^i) are `coefficients`: out[q] = stored row rows[q] of
// that extension (block c = rows[q] / h on the coset shift * g^rev(c) * <w_h>), canonical,
// without the extension. Rows of a block are read from the remainders of the polynomials
// modulo x^m - z for the 2^t parts of m = h / 2^t rows of that block (the top t stages of its
// transform, one t for all blocks, chosen from the numbers of blocks and rows asked), then each
// row from its part's remainder: far fewer products than evaluating every row in full once a
// block holds a few of them. The remainders are made a register of columns and one coefficient
// of each part at a time and never stored; the matrix is read once. Sums are exact, so the words
// do not depend on the worker count.
std::vector<std::vector<Goldilocks>> extension_rows(MatrixView<Goldilocks> coefficients, std::size_t added_bits,
                                                    Goldilocks shift, std::span<const std::size_t> rows);

}  // namespace gq::field
