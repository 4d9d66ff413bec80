#pragma once
// The batch-STARK verifier as a circuit: given the targets of a proof (public_inputs.h), adds to
// a builder every expression, connection and operation that together hold exactly when the
// proof verifies. It replays the prover's transcript with the in-circuit challenger, states the
// opening claims of the commitment scheme and has the in-circuit FRI verification check them,
// checks for each instance that its constraints folded at zeta equal the recombined quotient
// times the vanishing polynomial, and checks that the global lookup sums cancel.
//
// The transcript, observation by observation and draw by draw, is the native verifier's
// (stark/verifier_impl.h): instance count; per instance the extended degree bits, degree bits,
// width and quotient degree; main commitment; public values; preprocessed widths and
// commitment; lookup challenges; permutation commitment and lookup sums; alpha; quotient
// commitment; zeta; the opened values; FRI.
//
// One template serves every AIR type: the composite AI-PoW AIR (layer L1), the circuit-table
// AIRs (layer L2) and the test AIRs. What differs between them (next-row openings, periodic
// columns, public-value counts, lookups) is read from the AIR interface as the native verifier
// reads it.
//
// Building checks only the shape (counts, widths, the transcript's structure); values are
// checked when the circuit runs. The result is the list of Merkle-path operation ids of the FRI
// verification, to which the caller attaches the sibling digests before running.

#include <cstddef>
#include <expected>
#include <span>
#include <vector>

#include "air/lookup.h"
#include "circuit/circuit_builder.h"
#include "circuit/ops/perm_config.h"
#include "field/goldilocks.h"
#include "recursion/circuit_challenger.h"
#include "recursion/errors.h"
#include "recursion/fri_verifier.h"
#include "recursion/proof_targets.h"
#include "stark/batch_layout.h"

namespace gq::recursion {

// The expressions a verifier circuit computed, for diagnostics and tests.
struct BatchVerifierProbes {
  std::vector<std::vector<ExprId>> lookup_challenges;
  ExprId alpha;
  ExprId zeta;
  // alpha of FRI, then one beta per phase.
  std::vector<ExprId> fri_challenges;
  // Per instance: the folded constraints, the inverse vanishing value and the quotient at zeta.
  std::vector<ExprId> folded_constraints;
  std::vector<ExprId> inv_vanishing;
  std::vector<ExprId> quotients;
  FriProbes fri;
  // Every base sample of the transcript, in order.
  std::vector<ExprId> samples;
};

// The verifier of a batch of `airs` (instance order) with the given targets. `public_values`:
// one list of targets per instance.
template <class Air>
[[nodiscard]] std::expected<PathOpIds, RecursionVerificationError> verify_batch_stark_circuit(
    std::span<const Air> airs, CircuitBuilder& builder, const BatchStarkProofTargets& proof,
    std::span<const std::vector<ExprId>> public_values, const FriVerifierParams& fri_params,
    const CommonDataTargets& common, const circuit::Tip5Config& challenger_config,
    BatchVerifierProbes* probes = nullptr);

// The verifier of a proof of the circuit tables (layer L2): the same verifier over the table
// AIRs, which sit in the layer above and are handed in as the template's AIR type.
template <class TableAir>
[[nodiscard]] std::expected<PathOpIds, RecursionVerificationError> verify_batch_stark_circuit_tables(
    std::span<const TableAir> airs, CircuitBuilder& builder, const BatchStarkProofTargets& proof,
    std::span<const std::vector<ExprId>> public_values, const FriVerifierParams& fri_params,
    const CommonDataTargets& common, const circuit::Tip5Config& challenger_config,
    BatchVerifierProbes* probes = nullptr) {
  return verify_batch_stark_circuit<TableAir>(airs, builder, proof, public_values, fri_params, common,
                                              challenger_config, probes);
}

// Whether the AIR's main trace is opened at the next point (it reads some main column there),
// and its periodic columns: what the verifier asks of every AIR, table AIRs included.
template <class Air>
bool table_air_has_main_next_columns(const Air& air) {
  return !air.main_next_row_columns().empty();
}
template <class Air>
std::vector<std::vector<field::Goldilocks>> table_air_periodic_columns(const Air& air) {
  return air.periodic_columns();
}

// Per instance two entries per lookup (its bus challenge a + (k + 1) b^w, then b), sampled only
// when some instance has a lookup.
std::vector<std::vector<ExprId>> derive_lookup_challenges_circuit(CircuitBuilder& builder,
                                                                  CircuitChallenger& challenger,
                                                                  std::span<const std::vector<air::Lookup>> lookups);

// Connects the sum of the terms (from zero) with zero; no terms add nothing.
void connect_sum(CircuitBuilder& builder, std::span<const ExprId> terms);

// Absorbs every opened value as an extension value, in the native order: random values, then
// the batches of `layout` in its order: trace (local, next) per instance, the first
// `quotient_chunk_counts[i]` quotient chunks of each instance, preprocessed (local, next),
// permutation (local, next).
void observe_openings_in_circuit(CircuitBuilder& builder, CircuitChallenger& challenger,
                                 std::span<const InstanceOpenedValuesTargets> opened,
                                 std::span<const std::size_t> quotient_chunk_counts,
                                 const stark::BatchLayout& layout);

}  // namespace gq::recursion

#include "recursion/batch_stark_verifier_impl.h"
