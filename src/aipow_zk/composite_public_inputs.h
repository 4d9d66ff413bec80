#pragma once
// CompositePublicInputs: the statement of a composite proof in its natural types, its packing into
// the 60 public values the AIR binds, and its reading back from a finished trace.
//
// Public values, in order: cumsum 0..3 (signed, as field images), jackpot words 0..15, hash_a,
// hash_b, job_key, commitment_hash and hash_jackpot (8 words each); every u32 word is the field
// element of the same value.

#include <array>
#include <cstdint>
#include <vector>

#include "field/goldilocks.h"
#include "field/row_major_matrix.h"

namespace gq::aipow_zk {

using Digest8 = std::array<std::uint32_t, 8>;

struct CompositePublicInputs {
  std::array<std::uint32_t, 16> jackpot{};  // the message the jackpot-hash block hashes
  Digest8 hash_a{};                         // keyed tree root of A, recomputed by the A opening
  Digest8 hash_b{};                         // the same for B
  Digest8 job_key{};                        // pinned on the first key-pin row
  Digest8 commitment_hash{};                // pinned on the second key-pin row; keys the jackpot hash
  Digest8 hash_jackpot{};                   // output of the trace's last compression
  std::array<std::int32_t, 4> cumsum{};     // the four 2 x 2 dot sums on the last row

  // The 60 public values in the order above.
  std::vector<field::Goldilocks> to_public_values() const;

  friend bool operator==(const CompositePublicInputs&, const CompositePublicInputs&) = default;
};

// The signed reading of a field element: v, or v - p when the canonical v exceeds (p - 1) / 2.
std::int64_t field_to_signed(field::Goldilocks v);

// The 8 words (low 32 bits of each canonical value) of columns `digest_col` .. `digest_col + 7`
// of the first row whose column `flag_col` holds 1; eight zero words when no row does.
Digest8 find_flagged_row_digest(const field::RowMajorMatrix<field::Goldilocks>& trace, std::size_t flag_col,
                                std::size_t digest_col);

// The statement a finished composite trace carries: cumsum and jackpot words from the last row,
// hash_a / hash_b / hash_jackpot from the output chaining value of the first rows with flags 4, 5
// and 6, job_key and commitment_hash from the input chaining value of the first rows with flags 2
// and 3 (commitment_hash from the flag-6 row when that yields zero words). The trace must have at
// least one row of 2478 values.
CompositePublicInputs read_public_inputs_from_trace(const field::RowMajorMatrix<field::Goldilocks>& trace);

}  // namespace gq::aipow_zk
