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

#include "field/goldilocks.h"
#include "field/matrix_view.h"
#include "hash/detail/tip5_batch_kernels.h"
#include "hash/digest.h"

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

}  // namespace gq::hash
