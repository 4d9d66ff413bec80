#pragma once
// BLAKE3 leaf hashes and 2-to-1 compressions many at a time, for the Merkle commit: the functions
// `blake3_field_hash` and `blake3_compress_digests` (field_hashers.h), computed by the library's
// many-input compression, which runs as many independent inputs side by side as its widest
// kernel for this processor holds (its own run-time choice).
//
// A leaf that fits one chunk (1,024 bytes) is a chain of block compressions from the key: full
// blocks go through the many-input call together; a partial last block (its length is part of
// the compression) is compressed alone. Longer leaves take the incremental hasher, one at a time.

#include <cstddef>
#include <span>

#include "field/goldilocks.h"
#include "field/matrix_view.h"
#include "hash/digest.h"

namespace gq::hash {

// A number of rows or pairs that fills whole calls of the widest kernel.
inline constexpr std::size_t blake3_batch_rows = 16;

// out[i] = blake3_field_hash of row (first + i) of every matrix of `group`, concatenated in
// order. The matrices have one height; rows past it wrap as in `hash_row_group`.
void blake3_hash_rows(std::span<const field::MatrixView<field::Goldilocks>> group, std::size_t first,
                      std::span<Blake3Digest> out);

// out[j] = blake3_compress_digests(in[2 j], in[2 j + 1]), for in.size() == 2 out.size(); `in`
// and `out` do not overlap.
void blake3_compress_pairs(std::span<const Blake3Digest> in, std::span<Blake3Digest> out);

}  // namespace gq::hash
