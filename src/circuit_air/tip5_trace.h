#pragma once
// The trace generator of the Tip5 permutation table: from the input states of n permutations,
// the main trace (the table's first 117 columns) and the nine-column companion matrix (the first
// nine preprocessed columns), both of height H = the smallest power of two at least 5n + 256.
//
// Rows 0 .. 255 are the byte table: companion (1, i, T[i], 0 ...), main column 0 the number of
// byte lookups of byte i over all permutations (160 per permutation in all). Rows 256 + 5k + r
// hold round r of permutation k: companion 1 in column 3 and in column 4 + r; main every value
// the constraints check. Later rows are zero in both. The output of round 4 equals the Tip5
// permutation of the input.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "field/goldilocks.h"
#include "field/row_major_matrix.h"
#include "hash/tip5_permutation.h"

namespace gq::circuit_air {

struct Tip5TableTrace {
  // Width 117.
  field::RowMajorMatrix<field::Goldilocks> main;
  // 9 values per row.
  std::vector<field::Goldilocks> companion;
  std::size_t height = 0;
};

// Permutations are generated in parallel on the shared pool; the result does not depend on the
// worker count. Input lanes are taken in canonical form.
Tip5TableTrace generate_tip5_trace(std::span<const hash::Tip5State> inputs);

// The companion matrix alone (9 values per row) for n permutations.
std::vector<field::Goldilocks> tip5_companion_values(std::size_t permutations);

// Fills the five rows of one permutation (`rows`: 5 rows of `width` >= 117 values, zero
// beforehand) from its input state and adds its 160 byte uses to `byte_counts`.
void generate_tip5_permutation_rows(std::span<field::Goldilocks> rows, std::size_t width,
                                    const hash::Tip5State& input, std::array<std::uint64_t, 256>& byte_counts);

// The 118-column main trace: every row of the 117-column trace followed by the Merkle-path bit of
// permutation k on its last row, 0 elsewhere. `bits` has one entry per permutation.
field::RowMajorMatrix<field::Goldilocks> append_column_to_rows(const field::RowMajorMatrix<field::Goldilocks>& main,
                                                              const std::vector<bool>& bits);

}  // namespace gq::circuit_air
