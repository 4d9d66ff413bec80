#pragma once
// The circuit targets of a batch proof: for every value of the proof that a verifier circuit
// reads, the ExprId of the public or private input that carries it; for every count the proof's
// shape fixes, the plain number copied from the proof it was allocated from.
//
// A digest target is the 5 ExprIds of one Tip5 digest's limbs; a commitment target is a cap, its
// digests in cap order. Opened values, FRI query rows and sibling values are private inputs;
// everything the verifier must trust (public values, commitments, FRI commitments, proof-of-work
// witnesses, final polynomial, lookup terminals, the preprocessed commitment) are public inputs.
// `allocate_proof_targets` (public_inputs.h) fills these records; the field order is the
// allocation order where it matters.

#include <cstddef>
#include <optional>
#include <vector>

#include "air/lookup.h"
#include "circuit/circuit_builder.h"
#include "circuit/ids.h"
#include "stark/batch_stark_common.h"

namespace gq::recursion {

using circuit::CircuitBuilder;
using circuit::ExprId;
using circuit::ExtField;

using DigestTarget = std::vector<ExprId>;
using CapTarget = std::vector<DigestTarget>;

struct CommitmentTargets {
  CapTarget main_trace;
  CapTarget quotient_chunks;
  // Present exactly when the proof has lookups.
  std::optional<CapTarget> permutation;
  // Zero-knowledge only: never present in this system's proofs.
  std::optional<CapTarget> random;
};

struct InstanceOpenedValuesTargets {
  std::vector<ExprId> trace_local;
  // Empty when the proof opens no next main row.
  std::vector<ExprId> trace_next;
  // One list of two values (the chunk's two base columns at zeta) per quotient chunk.
  std::vector<std::vector<ExprId>> quotient_chunks;
  std::optional<std::vector<ExprId>> preprocessed_local;
  std::optional<std::vector<ExprId>> preprocessed_next;
  std::optional<std::vector<ExprId>> random;
  // Two values per permutation column (its two base columns), both rows.
  std::vector<ExprId> permutation_local;
  std::vector<ExprId> permutation_next;
};

// The opened rows of one committed batch at one query. Merkle siblings are not targets: they are
// attached to the path operations as private data.
struct BatchOpeningTargets {
  std::vector<std::vector<ExprId>> opened_values;
};

struct CommitPhaseOpeningTargets {
  // Two targets per sibling value: its coefficient of 1, then of X.
  std::vector<ExprId> sibling_values;
  std::size_t log_arity = 0;
};

struct QueryProofTargets {
  std::vector<BatchOpeningTargets> input_proof;
  std::vector<CommitPhaseOpeningTargets> commit_phase_openings;
};

struct FriProofTargets {
  std::vector<CapTarget> commit_phase_commits;
  std::vector<ExprId> commit_pow_witnesses;
  std::vector<QueryProofTargets> query_proofs;
  std::vector<ExprId> final_poly;
  // The log arity of every phase, from the first query (empty without queries).
  std::vector<std::size_t> log_arities;
  ExprId query_pow_witness;
};

struct BatchStarkProofTargets {
  CommitmentTargets commitments;
  std::vector<InstanceOpenedValuesTargets> opened_values;
  FriProofTargets fri_proof;
  std::vector<std::optional<ExprId>> lookup_terminals;
  std::vector<std::size_t> degree_bits;
};

struct PreprocessedTargets {
  CapTarget commitment;
  std::vector<std::optional<stark::PreprocessedInstanceMeta>> instances;
  std::vector<std::size_t> matrix_to_instance;
};

struct CommonDataTargets {
  std::vector<std::vector<air::Lookup>> lookups;
  std::optional<PreprocessedTargets> preprocessed;
};

struct BatchVerifierTargets {
  std::vector<std::vector<ExprId>> public_values;
  BatchStarkProofTargets proof;
  CommonDataTargets common;
};

}  // namespace gq::recursion
