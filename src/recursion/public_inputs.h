#pragma once
// How a batch proof enters a verifier circuit: its targets (public and private inputs, allocated
// from a proof of the right shape) and, before the run, its values in exactly the allocation
// order. The order of the public inputs is a format the recursion driver relies on:
//
//   1. the public values of instance 0, 1, ...;
//   2. the main trace commitment (5 limbs per cap digest, cap order);
//   3. the permutation commitment, when present;
//   4. the quotient commitment;
//   5. the random commitment, when present (never in this system);
//   6. the FRI commit-phase commitments, phase by phase;
//   7. the FRI commit-phase proof-of-work witnesses;
//   8. the FRI final polynomial's coefficients;
//   9. the FRI query proof-of-work witness;
//  10. the present lookup terminals, instance order;
//  11. the preprocessed commitment of the common data, when present and bound as public inputs.
//
// Inputs the caller allocated before come first. Private inputs: per instance its opened values
// (trace local, trace next, preprocessed local, preprocessed next, quotient chunks, random,
// permutation local, permutation next); then per query the opened rows of its input batches and
// two inputs (c0, c1) per sibling value of each commit-phase opening. A base value enters as
// (v, 0), a Tip5 digest as its 5 limbs (limb, 0), an extension value as itself.
//
// The preprocessed commitment can instead be bound as constants of the circuit (the hardened
// layer-L2 verifier): it then takes no public input at all, and the constant table, which the
// verifier-key digest covers, pins the verified circuit.

#include <cstddef>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "circuit/circuit_builder.h"
#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "fri/fri_proof.h"
#include "hash/digest.h"
#include "hash/merkle_cap.h"
#include "hash/merkle_tree.h"
#include "recursion/errors.h"
#include "recursion/proof_targets.h"
#include "stark/batch_stark_common.h"
#include "stark/batch_stark_proof.h"

namespace gq::recursion {

using circuit::ExtField;

// The proof and common-data types of the two Tip5-committed layers (L0 and L1): verifier circuits
// only ever check these.
using Tip5Cap = hash::MerkleCap<hash::Tip5Digest>;
using Tip5FriProof = fri::FriProof<hash::Tip5Digest>;
using Tip5BatchProof = stark::BatchStarkProof<Tip5Cap, Tip5FriProof>;
using Tip5BatchCommon = stark::BatchStarkCommon<Tip5Cap, hash::MerkleTree<hash::Tip5Digest, field::Goldilocks>>;

enum class PreprocessedBinding : unsigned char { PublicInputs = 0, Constants = 1 };

// Allocates the targets of `proof` (a template: only its shape is read) and `common`, with
// `public_value_counts[i]` public values for instance i. A count list of another length than the
// proof's instances aborts ("public input count must match number of instances").
BatchVerifierTargets allocate_proof_targets(CircuitBuilder& builder, const Tip5BatchProof& proof,
                                            const Tip5BatchCommon& common,
                                            std::span<const std::size_t> public_value_counts,
                                            PreprocessedBinding binding = PreprocessedBinding::PublicInputs);

struct FlattenedProofValues {
  std::vector<ExtField> public_values;
  std::vector<ExtField> private_values;
};

// The values of `proof` in the order of `allocate_proof_targets` for the same proof, common data
// and binding.
FlattenedProofValues flatten_proof_values(std::span<const std::vector<field::Goldilocks>> public_values,
                                          const Tip5BatchProof& proof, const Tip5BatchCommon& common,
                                          PreprocessedBinding binding = PreprocessedBinding::PublicInputs);

// The sibling digests of every Merkle path the FRI verification checks, in the order of the
// path-operation ids that `verify_fri_entry` returns: per query, its input batches in round
// order, then its commit phases in phase order; within one opening leaf level first. Each digest
// is five values (limb, 0), the private data of its path operation.
std::vector<std::vector<ExtField>> merkle_sibling_private_data(const Tip5BatchProof& proof);

// The permutation columns of one instance from their flattened openings: each pair (l0, l1)
// becomes l0 + l1 X. 2 * aux_width targets are required, else `InvalidProofShape`.
[[nodiscard]] std::expected<std::vector<ExprId>, RecursionVerificationError> unflatten_permutation_openings(
    CircuitBuilder& builder, std::size_t aux_width, std::span<const ExprId> flattened);

// The constant c with next point = c * point on the trace domain of this shift and log size:
// (s g_n) s^-1, that is g_n. log_size above 32 and a zero shift abort.
ExtField domain_next_point_factor(field::Goldilocks shift, std::size_t log_size);

// Tip5 digests as circuit values: each limb becomes (limb, 0). `limbs_per_value` must not divide
// the digest width 5 (aborts with "coefficients match extension degree").
std::vector<ExtField> digests_to_circuit_values(std::span<const hash::Tip5Digest> digests,
                                                std::size_t limbs_per_value);

}  // namespace gq::recursion
