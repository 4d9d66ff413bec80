/*
 * Proves a composite L0 proof through two recursion layers and returns a certificate with the
 * context to verify it. The L1 circuit verifies the L0 proof and binds its statement to a digest
 * held in public inputs; the L2 circuit verifies the L1 proof and carries that digest on. Circuits
 * are built separately from the values they run on, so circuits and preparations can be handed in
 * and reused. Within each layer the order is circuit, preparation, shape check, run, table proof,
 * and the finished certificate is encoded, decoded and verified before it is returned.
 */
#include "recursion_driver/recursion_driver.h"

#include <fmt/format.h>

#include <algorithm>
#include <any>
#include <utility>

#include "circuit/ops/permutation_ops.h"
#include "circuit_prover/table_setup.h"
#include "circuit_prover/tip5_table.h"
#include "platform/check.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/pool.h"
#include "recursion/batch_stark_verifier.h"
#include "recursion/batch_verifier_circuit.h"
#include "recursion_driver/l1_proof_shape.h"
#include "recursion_driver/statement_digest.h"
#include "recursion_driver/verifier_key_digest.h"

namespace gq::recursion_driver {

using circuit_prover::prove_all_tables;
using circuit_prover::register_circuit_tables;
using circuit_prover::wrap_outputs_as_inputs;
using proof_codec::FinalLayerCommon;
using proof_codec::decode_compact_certificate;
using proof_codec::encode_compact_certificate;
using proof_codec::final_layer_fri_shape;

using circuit::ExprId;
using field::BinomialExtension;
using field::Goldilocks;
using RVE = recursion::RecursionVerificationError;

namespace {

// Whole milliseconds since `start`.
unsigned __int128 millis_since(platform::Instant start) { return platform::elapsed_millis(start); }

// Runs a verifier circuit on its inputs and sibling data.
std::expected<circuit::Traces, RVE> run_circuit(const circuit::Circuit& circuit,
                                                std::span<const BinomialExtension> public_inputs,
                                                std::span<const BinomialExtension> private_inputs,
                                                const recursion::Tip5BatchProof& verified_proof,
                                                std::span<const circuit::NonPrimitiveOpId> path_ops) {
  // Public inputs, private inputs and sibling digests must all be in place before the run, which
  // consumes the runner. The same proof has to supply both the flattened inputs and the siblings.
  GQ_SPAN(Info, "qn_recursion::driver", "run verifier circuit");
  circuit::CircuitRunner runner(circuit);
  if (auto ok = runner.set_public_inputs(public_inputs); !ok)
    return std::unexpected(RVE{RVE::Circuit{ok.error()}});
  if (auto ok = runner.set_private_inputs(private_inputs); !ok)
    return std::unexpected(RVE{RVE::Circuit{ok.error()}});
  if (auto ok = attach_sibling_data(runner, verified_proof, path_ops); !ok)
    return std::unexpected(ok.error());
  auto traces = std::move(runner).run();
  if (!traces) return std::unexpected(RVE{RVE::Circuit{traces.error()}});
  return std::move(*traces);
}

// The L1 proof of a run of the bundle's circuit over the L0 proof.
std::expected<L1BatchProof, RVE> prove_l1(const L1CircuitBundle& bundle, const aipow_zk::CompositeBatchProof& l0_proof,
                                          const L1Prep& prep) {
  auto traces =
      run_circuit(bundle.circuit, bundle.public_inputs, bundle.private_inputs, l0_proof, bundle.path_ops);
  if (!traces) return std::unexpected(std::move(traces.error()));
  auto proved = prove_all_tables(prep.prover, *traces, *prep.data);
  if (!proved) {
    return std::unexpected(RVE::shape(
        fmt::format("compact batch L1 outer cert — prove_all_tables: {}", debug_string(proved.error()))));
  }
  return std::move(*proved);
}

// The L2 preparation built on the template of an L1 proof of the circuit; nullptr when there is
// no template or the build fails (the preparation is then built from the proof).
std::shared_ptr<const L2Prep> l2_prep_on_template(const circuit::Circuit& l1_circuit, const L1Prep& l1_prep,
                                                  platform::ProverProfile profile) {
  const std::optional<L1BatchProof> shape = l1_proof_template(l1_circuit, l1_prep);
  if (!shape) return nullptr;
  // A build error is dropped on purpose of the null result: the caller builds again from the real
  // proof and reports the error of that attempt.
  auto built = build_compact_l2_prep(*shape, profile);
  if (!built) return nullptr;
  return std::make_shared<const L2Prep>(std::move(*built));
}

}  // namespace

// Hashes the inputs inside the circuit with a chained Tip5 sponge and ties the first outputs to
// digest_inputs. With a rate of r, r + 1 inputs take two permutations, the second holding one
// input and r - 1 zeros. At most 16 digest inputs fit, since that is the width of the output.
std::expected<void, RVE> add_statement_digest(circuit::CircuitBuilder& b, std::span<const ExprId> inputs,
                                              std::span<const ExprId> digest_inputs) {
  // Without inputs the loop would not run, and the connections at the end would read an empty
  // optional.
  GQ_CHECK(!inputs.empty(), "statement digest limb must exist");
  const ExprId zero = b.add_const(field::BinomialExtension::zero());
  std::optional<std::array<ExprId, 16>> outputs;
  for (std::size_t at = 0; at < inputs.size(); at += statement_sponge_rate) {
    std::array<std::optional<ExprId>, 16> lanes;
    if (outputs) {
      // The whole previous state is carried over first. The rate lanes are then overwritten with
      // the next inputs, so only the remaining lanes link one block to the next.
      lanes = wrap_outputs_as_inputs(*outputs);
    } else if (b.profile() == platform::ProverProfile::Hardened) {
      // A fresh start leaves its unwired lanes free in the Tip5 table; hardened reads them from
      // the zero constant, as every other fresh start does.
      for (std::size_t i = statement_sponge_rate; i < lanes.size(); ++i) lanes[i] = zero;
    }
    for (std::size_t i = 0; i < statement_sponge_rate; ++i)
      lanes[i] = at + i < inputs.size() ? inputs[at + i] : zero;
    // The third argument is true for the first block only, marking a fresh start; later blocks
    // continue the chain.
    auto out = circuit::add_tip5_perm(b, recursion_tip5_config(), !outputs.has_value(), lanes);
    if (!out) return std::unexpected(RVE::builder(std::move(out.error())));
    outputs = *out;
  }
  // These connections are what enforces the digest: a run whose public digest differs from the
  // computed one violates them.
  for (std::size_t i = 0; i < digest_inputs.size(); ++i) b.connect((*outputs)[i], digest_inputs[i]);
  return {};
}

// Hands each Merkle sibling digest of the proof to one path operation of the circuit. The pairing
// is purely by position: query by query, first the input batches, then the commit phase openings,
// each path in stored order. The operation ids must therefore be listed in that same order.
std::expected<void, RVE> attach_sibling_data(circuit::CircuitRunner& runner,
                                             const recursion::Tip5BatchProof& proof,
                                             std::span<const circuit::NonPrimitiveOpId> ops) {
  std::size_t next = 0;
  const auto attach = [&](const hash::Tip5Digest& digest, const char* refused) -> std::expected<void, RVE> {
    // Checked before the index is used, so a proof with more siblings than the circuit has path
    // operations is refused, not read past the end of ops.
    if (next >= ops.size()) return std::unexpected(RVE::shape("More siblings in proof than op_ids provided"));
    std::vector<BinomialExtension> values(digest.begin(), digest.end());
    if (!runner.set_non_primitive_op_private_data(ops[next++], std::any(std::move(values))))
      return std::unexpected(RVE::shape(refused));
    return {};
  };
  for (const auto& query : proof.opening_proof.query_proofs) {
    for (const auto& batch : query.input_proof) {
      for (const hash::Tip5Digest& d : batch.opening_proof) {
        if (auto ok = attach(d, "Failed to set private data for input batch MMCS"); !ok) return ok;
      }
    }
    for (const auto& opening : query.commit_phase_openings) {
      for (const hash::Tip5Digest& d : opening.opening_proof) {
        if (auto ok = attach(d, "Failed to set private data for commit-phase MMCS"); !ok) return ok;
      }
    }
  }
  // Leftover operations would run without their sibling data, so the counts must match exactly.
  // Both this check and the one in attach catch a proof whose shape is not the circuit's.
  if (next != ops.size()) return std::unexpected(RVE::shape("Fewer siblings in proof than op_ids provided"));
  return {};
}

std::expected<L1Circuit, RVE> build_l1_circuit(const L0FriChoice& choice, const L0ProofContext& l0,
                                               const aipow_zk::CompositeCommon& l0_common, bool fold_mode,
                                               platform::ProverProfile profile) {
  GQ_SPAN(Info, "qn_recursion::driver", "build L1 circuit");
  const std::vector<aipow_zk::CompositeFullAir> airs{
      aipow_zk::program_matrix_handle(aipow_zk::ProgramMatrix(l0.program), fold_mode, profile)};

  circuit::CircuitBuilder b(profile);
  register_circuit_tables(b);
  // The digest limbs are allocated before the proof's targets so that they come first among the
  // public inputs. bundle_l1_circuit fills the values in the same order, and swapping either side
  // would feed digest limbs to proof targets.
  const std::vector<ExprId> digest_inputs = b.alloc_public_inputs(program_commitment_limb_count);
  // The batch has a single AIR, hence one public value count here and the single entry read by
  // at(0) below.
  const std::array<std::size_t, 1> counts{l0_public_value_count};
  const recursion::BatchVerifierTargets targets =
      recursion::allocate_proof_targets(b, l0.proof, l0_common, counts);
  auto path_ops = recursion::verify_batch_stark_circuit<aipow_zk::CompositeFullAir>(
      airs, b, targets.proof, targets.public_values, l0_verifier_params(choice), targets.common,
      recursion_tip5_config());
  if (!path_ops) return std::unexpected(std::move(path_ops.error()));

  // The hashed statement is the L0 public values followed by the digests of the preprocessed
  // commitment, in cap order. bundle_l1_circuit computes the same digest outside the circuit
  // through statement_values, so order and content must agree there, or the run cannot satisfy the
  // connections.
  std::vector<ExprId> statement = targets.public_values.at(0);
  if (targets.common.preprocessed) {
    for (const auto& digest : targets.common.preprocessed->commitment)
      statement.insert(statement.end(), digest.begin(), digest.end());
  }
  if (auto ok = add_statement_digest(b, statement, digest_inputs); !ok) return std::unexpected(ok.error());
  auto circuit = std::move(b).build();
  if (!circuit) return std::unexpected(RVE::builder(std::move(circuit.error())));
  return L1Circuit{std::move(*circuit), std::move(*path_ops)};
}

// Supplies the values for a circuit that build_l1_circuit laid out. The circuit is taken over,
// while the proof, public inputs and common data are only read, and they must have the shape the
// circuit was built for.
L1CircuitBundle bundle_l1_circuit(L1Circuit circuit, const L0ProofContext& l0,
                                  const aipow_zk::CompositeCommon& l0_common) {
  const std::vector<std::vector<Goldilocks>> public_values{l0.public_inputs.to_public_values()};
  // The three empty members are the statement digest and the public and private inputs, filled in
  // below.
  L1CircuitBundle bundle{std::move(circuit.circuit), {}, {}, {}, std::move(circuit.path_ops)};
  bundle.statement_digest =
      statement_digest(statement_values(l0.public_inputs, program_commitment_limbs(l0_common)));
  recursion::FlattenedProofValues flat = recursion::flatten_proof_values(public_values, l0.proof, l0_common);
  bundle.public_inputs.reserve(program_commitment_limb_count + flat.public_values.size());
  // The digest limbs go first, each embedded as an extension element, and the flattened proof's
  // public values follow.
  for (const Goldilocks limb : bundle.statement_digest) bundle.public_inputs.emplace_back(limb);
  bundle.public_inputs.insert(bundle.public_inputs.end(), flat.public_values.begin(),
                              flat.public_values.end());
  bundle.private_inputs = std::move(flat.private_values);
  return bundle;
}

// Joins the two steps for callers that start without a circuit. prove_compact_batch_recursion
// calls the steps separately so that it can skip the build when it is given one.
std::expected<L1CircuitBundle, RVE> build_l1_circuit_bundle(const L0FriChoice& choice,
                                                            const L0ProofContext& l0,
                                                            const aipow_zk::CompositeCommon& l0_common,
                                                            bool fold_mode, platform::ProverProfile profile) {
  auto circuit = build_l1_circuit(choice, l0, l0_common, fold_mode, profile);
  if (!circuit) return std::unexpected(std::move(circuit.error()));
  return bundle_l1_circuit(std::move(*circuit), l0, l0_common);
}

// Missing pieces are built on the way: the L0 common data, the L1 circuit, and either half of the
// preparation. A given circuit is taken over and must belong to the same choice, L0 shape, fold
// mode and profile, while given preparations are checked against the circuit or proof they are
// used with. The first failure ends the call.
std::expected<CompactRecursionResult, CompactRecursionError> prove_compact_batch_recursion(
    const L0FriChoice& choice, const L0ProofContext& l0, const CompactBatchPrep* prep, bool fold_mode,
    platform::ProverProfile profile, std::optional<L1Circuit> l1_circuit) {
  CompactRecursionResult result;
  RecursionDurations& ms = result.durations;

  // L1 circuit.
  const platform::Instant t0 = platform::monotonic_now();
  // Declared outside the branch because l0_common may refer to it until the final verification.
  std::optional<aipow_zk::CompositeCommon> built_common;
  if (l0.common == nullptr) {
    const auto config = aipow_zk::composite_stark_config(choice);
    built_common = aipow_zk::composite_common_setup(config, l0.program, fold_mode, profile);
  }
  const aipow_zk::CompositeCommon& l0_common = l0.common != nullptr ? *l0.common : *built_common;
  if (!l1_circuit) {
    auto built = build_l1_circuit(choice, l0, l0_common, fold_mode, profile);
    if (!built) return std::unexpected(std::move(built.error()));
    l1_circuit.emplace(std::move(*built));
  }
  // Held in an optional so that the circuit and its inputs can be freed as soon as the L1 proof
  // exists.
  std::optional<L1CircuitBundle> bundle(bundle_l1_circuit(std::move(*l1_circuit), l0, l0_common));
  l1_circuit.reset();
  ms.l1_build_ms = millis_since(t0);
  const std::vector<Goldilocks> l1_statement = lift_base_values(bundle->statement_digest);

  // L1 proof.
  const platform::Instant t1 = platform::monotonic_now();
  // Measured once from the circuit and used both to build a preparation and to check it. The check
  // below runs for a given preparation and for a new one alike.
  const CircuitShape l1_shape = circuit_shape(bundle->circuit);
  std::shared_ptr<const L1Prep> l1_prep = prep != nullptr ? prep->l1 : nullptr;
  if (l1_prep == nullptr) {
    auto built = build_compact_l1_prep(bundle->circuit, l1_shape);
    if (!built) return std::unexpected(std::move(built.error()));
    l1_prep = std::make_shared<const L1Prep>(std::move(*built));
  }
  if (auto ok = check_compact_l1_prep(*l1_prep, l1_shape); !ok) return std::unexpected(std::move(ok.error()));
  // Without a given L2 preparation, it is built beside the L1 proof on a template of it: the L1
  // circuit and its preparation fix all the preparation reads of the proof. Should the template not
  // fit the proof after all, it is built again from the proof.
  std::shared_ptr<const L2Prep> l2_prep = prep != nullptr ? prep->l2 : nullptr;
  // Recorded before the join, because the second task may fill l2_prep. Later a mismatch is an
  // error for a given preparation but only a reason to rebuild for one made from the template.
  const bool l2_given = l2_prep != nullptr;
  std::optional<std::expected<L1BatchProof, RVE>> l1_proved;
  // Both tasks read the bundle and the L1 preparation, and each writes a variable of its own, so
  // they need no lock. The results are read, and the bundle is freed, only after the join.
  platform::join([&] { l1_proved = prove_l1(*bundle, l0.proof, *l1_prep); },
                 [&] {
                   if (!l2_given) l2_prep = l2_prep_on_template(bundle->circuit, *l1_prep, profile);
                 });
  // An L1 failure ends the call even if the L2 preparation succeeded, since there is then no proof
  // to verify.
  if (!*l1_proved) return std::unexpected(std::move(l1_proved->error()));
  result.l1_output = std::move(**l1_proved);
  l1_proved.reset();
  bundle.reset();
  // This span covers the L1 preparation and also waits for an L2 preparation built alongside. The
  // l2_prep_ms below then counts just the fit check and a possible rebuild.
  ms.l1_prove_ms = millis_since(t1);

  // L2 proof.
  const platform::Instant t2 = platform::monotonic_now();
  if (l2_prep != nullptr) {
    if (auto ok = check_compact_l2_prep(*l2_prep, result.l1_output); !ok) {
      if (l2_given) return std::unexpected(std::move(ok.error()));
      GQ_EVENT(Warn, "qn_recursion::driver", "L2 preparation built on the L1 template does not fit: built again");
      l2_prep.reset();
    }
  }
  if (l2_prep == nullptr) {
    auto built = build_compact_l2_prep(result.l1_output, profile);
    if (!built) return std::unexpected(std::move(built.error()));
    l2_prep = std::make_shared<const L2Prep>(std::move(*built));
  }
  ms.l2_prep_ms = millis_since(t2);
  const platform::Instant t3 = platform::monotonic_now();
  // Covers the three ways to get here: a given preparation, one from the template, and one just
  // built from the proof. From this point the L2 circuit is known to fit the L1 proof.
  if (auto ok = check_compact_l2_prep(*l2_prep, result.l1_output); !ok)
    return std::unexpected(std::move(ok.error()));
  const L1ProofMetadata& l1_metadata = result.l1_output.metadata;
  // The bound values are counted in base field elements, so the lanes are multiplied by the
  // extension degree: degree 2 with 5 lanes would call for 10 values.
  const std::uint64_t n = l1_metadata.ext_degree * l1_metadata.public_binding_lanes;
  if (l1_statement.size() != n) {
    return std::unexpected(RVE::shape(fmt::format(
        "compact batch L2 expected {} L1 statement public values, got {}", n, l1_statement.size())));
  }
  // The check above compares the statement with the L1 proof's metadata, this one with the L2
  // preparation. It returns a PrepMismatchError so that a caller can tell an unfit preparation
  // from a failed proof.
  if (l1_statement.size() != l2_prep->expected_statement_value_count) {
    return std::unexpected(PrepMismatchError{
        PrepMismatch::L2BindingLanes,
        RVE::shape(fmt::format("{}: prep has {}, proof statement has {}",
                               prep_mismatch_text(PrepMismatch::L2BindingLanes),
                               l2_prep->expected_statement_value_count, l1_statement.size()))});
  }
  std::optional<FinalLayerBatchProof> final_output;
  {
    // The binding follows the profile the L2 circuit was built with, not the argument of this
    // call, so the flattened values line up with the targets of that circuit. The enclosing block
    // frees them and the traces before the certificate is made.
    const recursion::FlattenedProofValues flat = recursion::flatten_proof_values(
        l1_instance_public_values(l1_metadata, l1_statement), result.l1_output.proof,
        l1_verifier_common(result.l1_output), recursion::l2_preprocessed_binding(l2_prep->circuit.profile));
    auto traces = run_circuit(l2_prep->circuit, flat.public_values, flat.private_values,
                              result.l1_output.proof, l2_prep->path_ops);
    if (!traces) return std::unexpected(std::move(traces.error()));
    auto proved = prove_all_tables(l2_prep->prover, *traces, *l2_prep->data);
    if (!proved) {
      return std::unexpected(RVE::shape(
          fmt::format("compact batch L2 prove_all_tables failed: {}", debug_string(proved.error()))));
    }
    final_output.emplace(std::move(*proved));
  }
  ms.l2_prove_ms = millis_since(t3);

  // Certificate.
  const std::vector<Goldilocks> final_words = lift_base_values(l1_statement);
  // The digest is computed from the metadata of the proof just made, and the same value goes into
  // both the context and the certificate.
  auto digest = compute_verifier_key_digest(final_output->metadata, final_layer_fri_shape);
  if (!digest) {
    return std::unexpected(RVE::shape(fmt::format("compact batch verifier-key digest construction failed: {}",
                                                  debug_name(digest.error()))));
  }
  const platform::Instant t4 = platform::monotonic_now();
  const FinalLayerCommon& final_common = l2_prep->data->common;
  // Compares the final proof with the preparation's common data before the two are split between
  // certificate and context.
  if (auto ok = check_canonical_setup_binding(*final_output, final_words.size(), final_common,
                                              final_layer_fri_shape);
      !ok) {
    return std::unexpected(
        RVE::shape(fmt::format("compact batch L2 body construction failed: {}", debug_string(ok.error()))));
  }
  ms.l2_body_ms = millis_since(t4);

  // The metadata is copied here because final_output is moved into the certificate a few lines
  // below.
  result.verifier_context.metadata = final_output->metadata;
  // This pointer shares ownership of the whole preparation data while pointing at its common part.
  // The context can therefore outlive l2_prep without copying the common data.
  result.verifier_context.common =
      std::shared_ptr<const FinalLayerCommon>(l2_prep->data, &l2_prep->data->common);
  result.verifier_context.verifier_key_digest = *digest;
  result.verifier_context.fri_shape = final_layer_fri_shape;
  result.verifier_context.profile = profile;
  result.certificate = compact_proof_from_output(std::move(*final_output), final_layer_fri_shape, *digest);

  // The certificate is checked through its encoded bytes, not as the object in memory, so an
  // encoding that loses or alters something the verifier needs shows up here and not at the
  // receiver.
  const std::vector<std::uint8_t> bytes = encode_compact_certificate(result.certificate);
  auto decoded = decode_compact_certificate(bytes);
  if (!decoded) {
    return std::unexpected(RVE::shape(
        fmt::format("compact batch recursive certificate decoding failed: {}", debug_name(decoded.error()))));
  }
  const platform::Instant t5 = platform::monotonic_now();
  // The expected statement comes from the L0 public inputs and the commitment in the L0 common
  // data, not from the digest carried through the layers, so this compares the result with its
  // original source.
  if (auto ok = verify_compact_batch_certificate(result.verifier_context, std::move(*decoded),
                                                 l0.public_inputs, program_commitment_limbs(l0_common));
      !ok)
    return std::unexpected(std::move(ok.error()));
  ms.verify_ms = millis_since(t5);

  // Preparations are handed back only when the caller gave none at all. If just one half was
  // missing, the half built here is used for this call and not returned. Moving them is possible
  // now because the context holds its own share of the common data.
  if (prep == nullptr) result.new_prep = CompactBatchPrep{std::move(l2_prep), std::move(l1_prep)};
  return result;
}

}  // namespace gq::recursion_driver
