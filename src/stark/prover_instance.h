#pragma once
// One table to prove: its AIR, its main trace and its public values. The caller owns the AIR and
// the trace; the instance only refers to them.
//
// A caller that hands its trace over (`consumable_trace`, the same matrix as `trace`) lets the
// prover keep that one matrix and no extension of it: the trace is committed a band of columns at
// a time, turned into its coefficients in place once the lookups have read it, and every row the
// quotient and the openings need is recomputed from those. The matrix holds the coefficients
// afterwards. The proof is the same either way.

#include <vector>

#include "field/goldilocks.h"
#include "field/row_major_matrix.h"

namespace gq::stark {

template <class Air>
struct ProverInstance {
  const Air* air = nullptr;
  // Height a power of two of at most 2^32, width the AIR's width.
  const field::RowMajorMatrix<field::Goldilocks>* trace = nullptr;
  std::vector<field::Goldilocks> public_values;
  field::RowMajorMatrix<field::Goldilocks>* consumable_trace = nullptr;
};

}  // namespace gq::stark
