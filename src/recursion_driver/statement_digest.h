#pragma once
// The statement digest: how the recursion binds the AI-PoW statement into the final-layer proof
// through five field limbs.
//
// The statement is the 60 public values of the L0 proof followed by the limbs of the L0 program
// commitment (the cap of the committed program columns: one Tip5 digest, five limbs, at the L0
// cap height 0). Its digest is a Tip5 sponge in overwrite mode: 16 lanes from zero; per chunk of
// up to 10 values, lanes 0..9 are overwritten with the chunk and zero-filled past its end, lanes
// 10..15 carry over, then the permutation; the digest is lanes 0..4 after the last chunk. Nothing
// is appended: no length, no terminator, and the empty list is five zeros. (This is not the
// Merkle leaf sponge, which leaves a short last chunk's unused lanes as they were.)
//
// Layer L1 computes the same digest inside its circuit and binds it as its five public values;
// the final layer binds them again, lifted twice into the extension: the digest d becomes the ten
// words d0, 0, d1, 0, ... (the L1 statement values) and then the twenty words d0, 0, 0, 0, d1,
// 0, 0, 0, ... (the final statement words).

#include <cstddef>
#include <span>
#include <vector>

#include "aipow_zk/composite_proof.h"
#include "aipow_zk/composite_public_inputs.h"
#include "field/goldilocks.h"
#include "hash/digest.h"
#include "platform/profile.h"

namespace gq::recursion_driver {

// Lanes 0..9 are overwritten per chunk; lanes 10..15 carry over.
inline constexpr std::size_t statement_sponge_rate = 10;
inline constexpr std::size_t l0_public_value_count = 60;
inline constexpr std::size_t program_commitment_limb_count = 5;
// Ten L1 statement values and twenty final statement words.
inline constexpr std::size_t l1_statement_value_count = 10;
inline constexpr std::size_t final_statement_word_count = 20;

// The sponge above over any values (canonical or not: the permutation reduces its lanes).
hash::Tip5Digest statement_digest(std::span<const field::Goldilocks> values);

// For each value v the two words v, 0.
std::vector<field::Goldilocks> lift_base_values(std::span<const field::Goldilocks> values);
// `lift_base_values` of the digests' limbs, digest after digest.
std::vector<field::Goldilocks> base_to_ext_values(std::span<const hash::Tip5Digest> digests);

// The limbs of the common data's preprocessed commitment, as stored (digest after digest); empty
// without a preprocessed part.
std::vector<field::Goldilocks> program_commitment_limbs(const aipow_zk::CompositeCommon& common);

// The program commitment of a canonical program (22 columns, validated by the caller): commits it
// under the L0 configuration of `choice` (fold mode on, which does not change the commitment).
std::vector<field::Goldilocks> l0_program_commitment(const aipow_zk::FriChoice& choice,
                                                     const aipow_zk::ProgramMatrix& program,
                                                     platform::ProverProfile profile);

// The 60 public values followed by the program commitment limbs.
std::vector<field::Goldilocks> statement_values(const aipow_zk::CompositePublicInputs& public_inputs,
                                                std::span<const field::Goldilocks> program_commitment);

// The final statement words of a digest: twenty words, d_i at position 4i, zero elsewhere.
std::vector<field::Goldilocks> final_statement_words(const hash::Tip5Digest& digest);

}  // namespace gq::recursion_driver
