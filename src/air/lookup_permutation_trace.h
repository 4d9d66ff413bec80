#pragma once
// The LogUp permutation trace of one AIR instance.
//
// For an instance with n > 0 lookups it is an extension matrix of the main trace's height h and
// width n + 1. On row r, column 1 + c holds h_c(r) = sum over the tuples i of the lookup in slot c
// of m_i(r) / f_i(r) (the multiplicity over the fingerprint, both evaluated on row r; 0 for a
// lookup without tuples), and column 0 holds the running sum s(r) = H(0) + ... + H(r - 1) of the
// row totals H = sum_c h_c, so s(0) = 0. The lookup terminal is the sum of H over all rows.
//
// Expressions are evaluated on concrete rows: row r and row (r + 1) mod h of the main trace (and
// of the preprocessed trace when there is one), the public values, and the selectors of row r.
// The work is data-parallel: rows in chunks of 1024 (one batch inversion per chunk covers every
// fraction of its rows; a tuple whose multiplicity is zero is neither evaluated nor inverted),
// then a parallel prefix sum. The result does not depend on the number of workers.

#include <optional>
#include <span>

#include "air/lookup.h"
#include "field/binomial_extension.h"
#include "field/matrix_view.h"
#include "field/row_major_matrix.h"

namespace gq::air {

struct LookupPermutationTrace {
  // Width n + 1 and the main trace's height; width 0 and empty without lookups.
  field::RowMajorMatrix<field::BinomialExtension> trace;
  // Present exactly when the instance has lookups.
  std::optional<field::BinomialExtension> terminal;
};

// `challenges` holds two values per lookup: the lookup in slot c uses (challenges[2c],
// challenges[2c + 1]) as its shift a and combination base b. Aborts (all invariants that the
// batch prover establishes): a lookup whose `column` is not its position ("lookup slot index
// must match slice position: lookups[{}].column = {} (expected {})"), too few challenges, a
// main trace without rows ("chunk_size must not be zero"), a preprocessed trace shorter than the
// main trace, an expression outside its rows, a zero fingerprint with a non-zero multiplicity
// ("Tried to invert zero").
LookupPermutationTrace generate_lookup_permutation(field::MatrixView<field::Goldilocks> main,
                                                   std::optional<field::MatrixView<field::Goldilocks>> preprocessed,
                                                   std::span<const field::Goldilocks> public_values,
                                                   std::span<const Lookup> lookups,
                                                   std::span<const field::BinomialExtension> challenges);

}  // namespace gq::air
