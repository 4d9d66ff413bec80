#pragma once
// One table to prove: its AIR, its main trace and its public values. The caller owns the AIR and
// the trace; the instance only refers to them.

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
};

}  // namespace gq::stark
