#pragma once
// Tip5 leaf hashes and 2-to-1 compressions many at a time, for the Merkle commit: the functions
// `tip5_sponge_hash` and `tip5_compress_digests` (field_hashers.h), computed by the batched
// kernels (detail/tip5_batch_kernels.h) several independent states per call.
//
// Leaves are rows of a height group: every matrix of the group has one height, so the rows of
// one index concatenated have one length, and the sponges of consecutive rows absorb in lockstep.
// Whole chunks of a row go to the kernel straight from the matrix; only the chunks that straddle
// two matrices are assembled in the states.

#include <cstddef>
#include <span>
#include <vector>

#include "field/field_vector.h"
#include "field/goldilocks.h"
#include "field/matrix_view.h"
#include "hash/detail/tip5_kernels.h"
#include "hash/digest.h"
#include "hash/tip5_permutation.h"

namespace gq::hash {

// A number of rows or pairs that fills whole calls of every kernel.
inline constexpr std::size_t tip5_batch_rows = detail::tip5_batch_max_width;

// out[i] = tip5_sponge_hash of row (first + i) of every matrix of `group`, concatenated in order.
// The matrices have one height; rows past it wrap as in `hash_row_group`.
void tip5_hash_rows(std::span<const field::MatrixView<field::Goldilocks>> group, std::size_t first,
                    std::span<Tip5Digest> out);

// out[j] = tip5_compress_digests(in[2 j], in[2 j + 1]), for in.size() == 2 out.size(); `in` and
// `out` do not overlap.
void tip5_compress_pairs(std::span<const Tip5Digest> in, std::span<Tip5Digest> out);

// The leaf sponges of many rows whose values arrive a few columns at a time, in column order:
// absorbing every block of columns in turn and then finishing gives, for each row, the
// tip5_sponge_hash of the whole row. A commit can so hash a matrix it never holds whole, one
// band of columns after another. All rows take the same columns, so they stand at the same lane
// of their current chunk and absorb in lockstep; their states lie side by side, 16 words a row,
// and the kernels absorb whole chunks straight from the blocks.
class Tip5RowSponges {
 public:
  // Values per permutation: bands of a multiple of this many columns keep every chunk whole.
  static constexpr std::size_t rate = tip5_rate;

  explicit Tip5RowSponges(std::size_t rows);

  std::size_t rows() const { return rows_; }
  // Absorbs the blocks in list order; each holds the next columns of every row (its height is
  // the row count, its width any). Rows are spread over the pool.
  void absorb(std::span<const field::MatrixView<field::Goldilocks>> blocks);
  // The digest of every row, in row order.
  std::vector<Tip5Digest> finish();

 private:
  std::size_t rows_;
  // Rounded up to whole kernel calls; the rows past rows_ are never read back.
  field::FieldVector<std::uint64_t> states_;
  // Lanes of the current chunk already written, the same in every row.
  std::size_t pos_ = 0;
};

}  // namespace gq::hash
