#pragma once
// In-circuit verification of the FRI opening proof of a batch (the native fri/verifier.h,
// written as a circuit over the proof's targets).
//
// The transcript part replays the native order on the verifier's challenger: alpha; per phase
// its commitment, its proof-of-work check and beta; the final polynomial; the log arities; the
// query proof-of-work check; one L-bit index per query, L = sum of log arities + log final
// polynomial length + log blowup. Per query the circuit then
//   - forms the reduced opening of every log height h from the opened rows: the sum over
//     batches, matrices, points and columns of alpha^t (p(z) - p(x)) / (z - x) at the query's
//     point x = 7 g_h^bitrev_h(I >> (L - h)) (one multiplication chain for every height; Horner
//     steps per point, or per height group when all its matrices share one point);
//   - checks every input batch's opened rows against its commitment (Merkle paths, mmcs.h);
//   - walks the fold chain (fri_fold.h) from the reduced opening at height L, checks every
//     phase's assembled row against the phase's commitment, rolls in the reduced openings of
//     the heights the chain passes (one at no phase's height is connected to 0, as is the one at
//     height log_blowup), and connects the last value with the final polynomial at the query's
//     final point.
//
// Shape checks run while building, each an `InvalidProofShape` with its fixed text; values are
// checked when the circuit runs. Two checks go beyond the text the native verifier was written
// from: a query height above 32 (no two-adic generator) and a commit phase that would fold to
// height 0 (its row would be bound by no Merkle path) are refused while building.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "circuit/circuit_builder.h"
#include "circuit/ops/perm_config.h"
#include "field/two_adic_coset.h"
#include "recursion/circuit_challenger.h"
#include "recursion/errors.h"
#include "recursion/mmcs.h"
#include "recursion/proof_targets.h"

namespace gq::recursion {

struct FriVerifierParams {
  // The permutation of the in-circuit Merkle checks; without one no Merkle path is built.
  std::optional<PermOpConfig> permutation_config;
  std::size_t log_blowup = 0;
  std::size_t log_final_poly_len = 0;
  std::size_t commit_pow_bits = 0;
  std::size_t query_pow_bits = 0;
  // The least number of queries a proof must carry.
  std::size_t num_queries = 0;
};

struct OpeningPointTargets {
  ExprId point;
  std::vector<ExprId> values;
};

struct MatrixOpeningTargets {
  // Only the log size is read: the committed extension has log height log_size + log_blowup.
  field::TwoAdicCoset domain;
  std::vector<OpeningPointTargets> points;
};

// One committed batch: its commitment and, per matrix in commitment order, its claims.
struct OpeningRound {
  CapTarget commitment;
  std::vector<MatrixOpeningTargets> matrices;
};

struct ReducedOpeningTarget {
  std::size_t log_height = 0;
  ExprId value;
};

// What one query computed, for diagnostics and tests.
struct FriQueryProbe {
  std::vector<ExprId> index_bits;
  std::vector<ReducedOpeningTarget> reduced_openings;
  // The current value after each phase.
  std::vector<ExprId> folded;
  ExprId final_eval;
};

struct FriProbes {
  std::vector<FriQueryProbe> queries;
};

// [alpha, beta_0, ..., beta_(n-1)], or the challenger's error of a proof-of-work check.
[[nodiscard]] std::expected<std::vector<ExprId>, CircuitBuilderError> sample_fri_challenges_in_circuit(
    CircuitBuilder& builder, CircuitChallenger& challenger, const FriProofTargets& proof,
    const FriVerifierParams& params);

// The count checks of the entry, the query indices, then `verify_fri_circuit`. Returns the ids of
// the Merkle-path operations added: per query its input batches in round order, then its commit
// phases in phase order.
[[nodiscard]] std::expected<PathOpIds, RecursionVerificationError> verify_fri_entry(
    CircuitBuilder& builder, std::span<const ExprId> challenges, CircuitChallenger& challenger,
    std::span<const OpeningRound> rounds, const FriProofTargets& proof, const FriVerifierParams& params,
    FriProbes* probes = nullptr);

[[nodiscard]] std::expected<PathOpIds, RecursionVerificationError> verify_fri_circuit(
    CircuitBuilder& builder, const FriProofTargets& proof, ExprId alpha, std::span<const ExprId> betas,
    std::span<const std::vector<ExprId>> index_bits_per_query, std::span<const OpeningRound> rounds,
    std::size_t log_blowup, const FriVerifierParams& params, FriProbes* probes = nullptr);

struct QueryInputResult {
  // Decreasing log height.
  std::vector<ReducedOpeningTarget> reduced_openings;
  PathOpIds path_ops;
};

// One query's input openings: their Merkle checks and reduced openings. `round_digests`, when
// given, are the rounds' commitments regrouped beforehand (one list per round).
[[nodiscard]] std::expected<QueryInputResult, RecursionVerificationError> verify_fri_query_circuit(
    CircuitBuilder& builder, std::size_t log_global_max_height, std::span<const ExprId> index_bits, ExprId alpha,
    std::size_t log_blowup, std::span<const OpeningRound> rounds, std::span<const BatchOpeningTargets> batches,
    const std::optional<PermOpConfig>& permutation_config,
    std::span<const std::vector<std::vector<ExprId>>> round_digests = {});

// The final polynomial at x by Horner's rule (a single coefficient is returned as it is; no
// coefficient aborts with "we should have at least a constant polynomial").
ExprId eval_final_poly_circuit(CircuitBuilder& builder, std::span<const ExprId> coefficients, ExprId x);

// The constants g_n, g_n^2, ..., g_n^(2^(n-1)); n above 32 aborts.
std::vector<ExprId> two_adic_generator_squares(CircuitBuilder& builder, std::size_t n);

// Flattened cap limbs regrouped into digests of the configuration's digest length (d = 1: the
// limbs as they stand; d = 2: limb pairs packed into extension values first).
std::vector<std::vector<ExprId>> chunk_commitment_digests(CircuitBuilder& builder, const PermOpConfig& config,
                                                          std::span<const ExprId> limbs);

// h_k = L - cum_(k+1) for every phase.
std::vector<std::size_t> phase_log_heights(std::size_t log_global_max_height,
                                           std::span<const std::size_t> cumulative_log_arities);

}  // namespace gq::recursion
