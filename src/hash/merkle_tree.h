#pragma once
// MerkleTree: the prover data of one commitment of the mixed-matrix commitment scheme
// (merkle_tree_mmcs.h): the committed matrices in the caller's order, every digest layer (layer 0
// the leaf digests, the last layer the single root; every layer but the root has even length,
// an odd count being completed with the zero digest), the arity of each compression step
// (always 2) and the committed matrices' dimensions. A tree committed from its leaf digests
// keeps no matrices (`leaves` is empty): whoever opens it supplies the rows. Built once by a
// commit, read by openings, never changed.

#include <cstddef>
#include <vector>

#include "field/row_major_matrix.h"

namespace gq::hash {

template <class Digest, class T>
struct MerkleTree {
  std::vector<field::RowMajorMatrix<T>> leaves;
  std::vector<std::vector<Digest>> digest_layers;
  std::vector<std::size_t> layer_arities;
  // Width and height of every committed matrix, in the caller's order (widths in values of T).
  std::vector<field::Dimensions> dimensions;
};

}  // namespace gq::hash
