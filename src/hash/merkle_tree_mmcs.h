#pragma once
// MerkleTreeMmcs: the mixed-matrix commitment scheme. One Merkle tree commits a batch of
// matrices of different heights; its commitment is a `MerkleCap`.
//
// Heights and depths. With max_height the tallest height and clog2(h) the smallest k with
// 2^k >= h, a matrix's bits_reduced is clog2(max_height) - clog2(height) and its expected height
// ((max_height - 1) >> bits_reduced) + 1. In a valid batch every height equals its expected
// height (for power-of-two heights: every height is a power of two).
//
// Tree shape. Layer 0 holds H(rows r of the tallest matrices, concatenated in sorted order);
// layer d holds ceil(max_height / 2^d) nodes, each C(C(left, right), H(rows j of the matrices of
// that height)) when such matrices exist, else C(left, right); every layer but the root is
// completed to even length with the zero digest. Matrices are taken tallest first, stably, so
// equal heights keep the caller's order; `leaves` keeps the caller's order.
//
// Binding. The cap is layer L - c (L = clog2(max_height), c = min(cap_height, L)); a matrix
// hashed into a layer above the cap layer (bits_reduced > L - c) would not be bound by the cap,
// and an opening could claim any row for it. Both sides refuse such a batch: the commit aborts
// and `verify_batch` reports `IncompatibleHeights` with the deepest depth the cap reaches
// (bits_reduced = L - c, expected_height = the shortest height bound there). This check comes
// after the height rule has held for every matrix, so a batch that breaks the rule still names
// its first offending matrix. No batch this system commits has such a matrix, so no valid proof
// changes.
//
// Failures of the commit and of openings are internal invariants and abort with fixed messages;
// verification returns an `MmcsError`.

#include <algorithm>
#include <cstddef>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "field/matrix_view.h"
#include "field/row_major_matrix.h"
#include "hash/batch_opening.h"
#include "hash/merkle_cap.h"
#include "hash/merkle_hasher.h"
#include "hash/merkle_tree.h"
#include "hash/mmcs_error.h"

namespace gq::hash {

template <MerkleHasher H>
class MerkleTreeMmcs {
 public:
  using Hasher = H;
  using Digest = typename H::Digest;
  using Cap = MerkleCap<Digest>;
  using BaseTree = MerkleTree<Digest, field::Goldilocks>;
  using ExtTree = MerkleTree<Digest, field::BinomialExtension>;
  using Opening = BatchOpening<Digest>;

  explicit MerkleTreeMmcs(std::size_t cap_height) : cap_height_(cap_height) {}
  std::size_t cap_height() const { return cap_height_; }

  // Takes the matrices over into the tree. Aborts with "all matrices have height 0" for an empty
  // batch, with the `IncompatibleHeights` text for the first matrix (in the caller's order) of an
  // invalid or unbindable height, and with "assertion failed: cap.len().is_power_of_two()" when
  // the cap layer's length is not a power of two.
  std::pair<Cap, BaseTree> commit(std::vector<field::RowMajorMatrix<field::Goldilocks>> matrices) const;
  // The same over extension matrices; rows hash as the coefficients of their values.
  std::pair<Cap, ExtTree> commit_ext_matrices(std::vector<field::RowMajorMatrix<field::BinomialExtension>> matrices) const;

  // The same tree as `commit` for matrices of the given dimensions, all of one height, from the
  // leaf digest of each row (the hash of that row of every matrix, concatenated in order), for a
  // caller that hashed the rows without holding the matrices. The tree keeps no matrices. Aborts
  // like `commit`, and with "leaf digests of a batch of several heights" when a height is not
  // the tallest or the digests are not one per row.
  std::pair<Cap, BaseTree> commit_leaf_digests(std::vector<field::Dimensions> dimensions,
                                               std::vector<Digest> leaf_digests) const;

  // Row index >> bits_reduced of every matrix, and one sibling per level up to the cap layer.
  // `index` addresses the tallest matrices; an index at or past their height aborts with
  // "index {} out of bounds for height {}", an empty tree with "No committed matrices?", a tree
  // that keeps no matrices with "the tree keeps no rows to open".
  Opening open_batch(std::size_t index, const BaseTree& tree) const;
  Opening open_batch_ext(std::size_t index, const ExtTree& tree) const;
  // The siblings of an opening alone, for a tree whose rows the caller supplies.
  std::vector<Digest> opening_proof(std::size_t index, const BaseTree& tree) const;

  // The largest height among the committed matrices (0 for none).
  template <class T>
  static std::size_t get_max_height(const MerkleTree<Digest, T>& tree) {
    std::size_t m = 0;
    for (const auto& d : tree.dimensions) m = std::max(m, d.height);
    return m;
  }

  // Recomputes the path of `opening` at `index` and compares it with the cap; `dimensions` are
  // the committed matrices' (width, height) in commit order. A cap of another length than the
  // commit gives for these heights is a CapMismatch.
  [[nodiscard]] std::expected<void, MmcsError> verify_batch(const Cap& commitment,
                                                            std::span<const field::Dimensions> dimensions,
                                                            std::size_t index, const Opening& opening) const;
  // The same for an extension tree: widths count extension values, rows hold extension values.
  [[nodiscard]] std::expected<void, MmcsError> verify_batch_ext(
      const Cap& commitment, std::span<const field::Dimensions> dimensions, std::size_t index,
      std::span<const std::vector<field::BinomialExtension>> opened_values, std::span<const Digest> opening_proof) const;

 private:
  std::size_t cap_height_;
};

// Commits one extension matrix (a folded FRI codeword).
template <MerkleHasher H>
std::pair<MerkleCap<typename H::Digest>, MerkleTree<typename H::Digest, field::BinomialExtension>> commit_single_matrix(
    const MerkleTreeMmcs<H>& mmcs, field::RowMajorMatrix<field::BinomialExtension> matrix) {
  std::vector<field::RowMajorMatrix<field::BinomialExtension>> one;
  one.push_back(std::move(matrix));
  return mmcs.commit_ext_matrices(std::move(one));
}

using Tip5Mmcs = MerkleTreeMmcs<Tip5MerkleHasher<Tip5Permutation>>;
using Tip5PlainMmcs = MerkleTreeMmcs<Tip5MerkleHasher<Tip5PlainPermutation>>;
using Blake3Mmcs = MerkleTreeMmcs<Blake3MerkleHasher>;

extern template class MerkleTreeMmcs<Tip5MerkleHasher<Tip5Permutation>>;
extern template class MerkleTreeMmcs<Tip5MerkleHasher<Tip5PlainPermutation>>;
extern template class MerkleTreeMmcs<Blake3MerkleHasher>;

}  // namespace gq::hash
