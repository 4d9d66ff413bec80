#pragma once
// verify_batch: decides whether a batch proof shows that every instance has a trace satisfying
// its constraints, public values and lookups. It replays the prover's transcript on a private
// copy of the configuration's challenger, checks the shape of everything the proof carries before
// using it, verifies all openings with one call into the FRI scheme, checks every instance's
// constraints at zeta against its recomposed quotient, and checks that the global lookup sums
// cancel.
//
// A malformed proof is always an error value, the first failing check deciding which; the
// process stops only on invariants that the shape checks already guarantee.

#include <expected>
#include <span>
#include <vector>

#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "stark/batch_stark_config.h"
#include "stark/verification_error.h"

namespace gq::stark {

template <class Config, class Air>
[[nodiscard]] std::expected<void, BatchVerifyError> verify_batch(
    const Config& config, std::span<const Air> airs, const typename Config::Proof& proof,
    std::span<const std::vector<field::Goldilocks>> public_values, const typename Config::Common& common);

// The values of one instance that its constraint check at zeta reads.
struct InstanceValuesAtZeta {
  std::span<const field::BinomialExtension> trace_local;
  std::span<const field::BinomialExtension> trace_next;
  std::span<const field::BinomialExtension> preprocessed_local;
  std::span<const field::BinomialExtension> preprocessed_next;
  std::span<const field::BinomialExtension> permutation_local;  // extension values, combined
  std::span<const field::BinomialExtension> permutation_next;
  std::span<const field::BinomialExtension> challenges;
  std::span<const field::BinomialExtension> global_sums;  // zero or one value
  std::span<const field::BinomialExtension> periodic_values;
  std::span<const field::Goldilocks> public_values;
  std::size_t degree_bits = 0;
  field::BinomialExtension zeta;
  field::BinomialExtension alpha;
  field::BinomialExtension quotient;
};

// Folds the AIR's constraints and its lookups' LogUp constraints at zeta and compares the result,
// divided by the vanishing polynomial, with the recomposed quotient. `OodEvaluationMismatch`
// comes back with no index; `verify_batch` fills it in.
template <class Air>
[[nodiscard]] std::expected<void, VerificationError> check_instance_constraints_at_zeta(
    const Air& air, std::span<const air::Lookup> lookups, const InstanceValuesAtZeta& values);

}  // namespace gq::stark

#include "stark/verifier_impl.h"
