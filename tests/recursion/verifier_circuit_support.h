#pragma once
// Proving batches of the stark tests' AIRs natively and verifying them in a circuit: the
// circuit is built from a proof's shape, run with the (possibly altered) proof's values, and
// compared with the native verifier.

#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "circuit/circuit.h"
#include "circuit/circuit_builder.h"
#include "circuit/errors.h"
#include "circuit/ops/tip5_perm.h"
#include "circuit/runner.h"
#include "recursion/batch_stark_verifier.h"
#include "recursion/public_inputs.h"
#include "stark/batch_stark_configs.h"
#include "stark/test_batches.h"
#include "fri/verifier_impl.h"
#include "hash/duplex_challenger.h"
#include "stark/verifier.h"

namespace gq::recursion::test {

using field::BinomialExtension;
using field::Goldilocks;
using stark::test::AnyTestAir;
using stark::test::Batch;

// The verifier circuit's FRI parameters for a configuration.
template <class Config>
FriVerifierParams fri_params_of(const Config& config) {
  const auto& p = config.pcs.fri_params;
  FriVerifierParams out;
  out.permutation_config = circuit::PermOpConfig(circuit::Tip5Config::goldilocks_w16_r5());
  out.log_blowup = p.log_blowup;
  out.log_final_poly_len = p.log_final_poly_len;
  out.commit_pow_bits = p.commit_pow_bits;
  out.query_pow_bits = p.query_pow_bits;
  out.num_queries = p.num_queries;
  return out;
}

// A verifier circuit built from a proof template.
struct BuiltVerifier {
  circuit::Circuit circuit;
  PathOpIds path_ops;
  BatchVerifierProbes probes;
};

// Builds the verifier circuit of `proof`'s shape (after `leading_publics` public inputs of the
// caller's own), or the build error.
template <class Air>
std::expected<BuiltVerifier, RecursionVerificationError> build_verifier_of(
    std::span<const Air> airs, const Tip5BatchProof& proof, const Tip5BatchCommon& common,
    std::span<const std::vector<field::Goldilocks>> public_values, const FriVerifierParams& params,
    platform::ProverProfile profile = platform::ProverProfile::Specified, std::size_t leading_publics = 0) {
  CircuitBuilder builder(profile);
  circuit::enable_tip5_perm(builder);
  builder.alloc_public_inputs(leading_publics);
  std::vector<std::size_t> counts;
  for (const auto& pv : public_values) counts.push_back(pv.size());
  const BatchVerifierTargets targets = allocate_proof_targets(builder, proof, common, counts);
  BuiltVerifier out;
  auto ops = verify_batch_stark_circuit<Air>(airs, builder, targets.proof, targets.public_values, params,
                                             targets.common, circuit::Tip5Config::goldilocks_w16_r5(), &out.probes);
  if (!ops) return std::unexpected(std::move(ops.error()));
  out.path_ops = std::move(*ops);
  auto circuit = std::move(builder).build();
  if (!circuit) return std::unexpected(RecursionVerificationError::builder(std::move(circuit.error())));
  out.circuit = std::move(*circuit);
  return out;
}

inline std::expected<BuiltVerifier, RecursionVerificationError> build_verifier(
    std::span<const AnyTestAir> airs, const Tip5BatchProof& proof, const Tip5BatchCommon& common,
    std::span<const std::vector<field::Goldilocks>> public_values, const FriVerifierParams& params,
    platform::ProverProfile profile = platform::ProverProfile::Specified) {
  return build_verifier_of<AnyTestAir>(airs, proof, common, public_values, params, profile);
}

// Runs a built verifier with the values of `proof`: the traces, or the runner's error.
inline std::expected<circuit::Traces, circuit::CircuitError> run_verifier(
    const BuiltVerifier& built, const Tip5BatchProof& proof, const Tip5BatchCommon& common,
    std::span<const std::vector<field::Goldilocks>> public_values, std::size_t leading_publics = 0) {
  circuit::CircuitRunner runner(built.circuit);
  FlattenedProofValues values = flatten_proof_values(public_values, proof, common);
  values.public_values.insert(values.public_values.begin(), leading_publics, circuit::ExtField::zero());
  if (auto r = runner.set_public_inputs(values.public_values); !r) return std::unexpected(r.error());
  if (auto r = runner.set_private_inputs(values.private_values); !r) return std::unexpected(r.error());
  const auto siblings = merkle_sibling_private_data(proof);
  if (siblings.size() != built.path_ops.size()) {
    ADD_FAILURE() << "sibling digests " << siblings.size() << " for " << built.path_ops.size() << " path operations";
    return std::unexpected(circuit::CircuitError::unit(circuit::CircuitError::Kind::InvalidPreprocessedValues));
  }
  for (std::size_t i = 0; i < siblings.size(); ++i) {
    if (auto r = runner.set_non_primitive_op_private_data(built.path_ops[i], std::any(siblings[i])); !r)
      return std::unexpected(r.error());
  }
  return std::move(runner).run();
}

inline circuit::ExtField value_of(const BuiltVerifier& built, const circuit::Traces& traces, ExprId e) {
  return traces.witness_trace.values.at(built.circuit.expr_to_witness.at(e).value);
}

// The duplex challenger, logging every base sample into a log its copies share (the native
// verifier works on a copy of the configuration's challenger).
template <class Perm>
class RecordingChallenger : public hash::detail::TranscriptComposites<RecordingChallenger<Perm>, hash::Tip5Digest> {
 public:
  std::shared_ptr<std::vector<Goldilocks>> log = std::make_shared<std::vector<Goldilocks>>();

  void observe(Goldilocks x) { inner_.observe(x); }
  void observe_ext_element(const BinomialExtension& x) {
    observe(x.c0);
    observe(x.c1);
  }
  void observe_cap_ref(const hash::MerkleCap<hash::Tip5Digest>& cap) {
    for (const auto& d : cap.cap)
      for (const Goldilocks& x : d) observe(x);
  }
  Goldilocks sample() {
    const Goldilocks v = inner_.sample();
    log->push_back(v);
    return v;
  }
  BinomialExtension sample_ext_element() {
    const Goldilocks c0 = sample();
    const Goldilocks c1 = sample();
    return {c0, c1};
  }
  std::size_t sample_bits(std::size_t bits) {
    const std::uint64_t x = sample().as_canonical_u64();
    return static_cast<std::size_t>(x & ((std::uint64_t{1} << bits) - 1));
  }
  Goldilocks grind(std::size_t bits) { return inner_.grind(bits); }

 private:
  hash::DuplexChallenger<Perm> inner_;
};

template <class Mmcs, class Perm>
using RecordingConfig = stark::BatchStarkConfig<Mmcs, RecordingChallenger<Perm>>;

// Runs the native verifier on a recording copy of a configuration's commitment scheme and
// returns every base sample it drew.
template <class Perm, class Pcs, class Air>
std::vector<Goldilocks> native_samples(const Pcs& pcs, std::span<const Air> airs, const Tip5BatchProof& proof,
                                       std::span<const std::vector<Goldilocks>> public_values,
                                       const Tip5BatchCommon& common) {
  using Mmcs = std::remove_cvref_t<decltype(pcs.mmcs)>;
  RecordingConfig<Mmcs, Perm> recording{RecordingChallenger<Perm>{}, pcs};
  const auto ok = stark::verify_batch(recording, airs, proof, public_values, common);
  EXPECT_TRUE(ok.has_value()) << (ok ? "" : stark::error_message(ok.error()));
  return *recording.challenger.log;
}

}  // namespace gq::recursion::test
