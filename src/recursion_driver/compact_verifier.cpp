/*
 * Decides whether a final-layer certificate proves a given statement, and turns a fresh
 * final-layer proof into such a certificate. The full path checks the verifier's context, compares
 * digests, derives the statement words from the public inputs and program commitment, then
 * rebuilds the table AIRs and runs the STARK batch verification. Tables keep one order throughout:
 * constant, public, ALU, then the non-primitive entries as the metadata lists them; AIRs and
 * public values are matched by that position. Checks run in a fixed order and the first failure is
 * returned, so moving one changes which error a caller sees.
 */
#include "recursion_driver/compact_verifier.h"

#include <fmt/format.h>

#include <limits>
#include <utility>

#include "circuit_air/circuit_table_batch.h"
#include "proof_codec/proof_metadata_error.h"
#include "proof_codec/proof_metadata_validation.h"
#include "recursion_driver/statement_digest.h"
#include "recursion_driver/verifier_key_digest.h"
#include "stark/lookup_setup.h"
#include "stark/verifier.h"

namespace gq::recursion_driver {

using circuit_prover::BatchStarkProver;
using circuit_prover::NpoTableProver;
using proof_codec::BatchProverError;
using proof_codec::CompactCertificate;
using proof_codec::FinalLayerCommon;
using proof_codec::GoldilocksBlake3BatchStarkProofMetadata;
using proof_codec::GoldilocksBlake3FriShape;
using proof_codec::NonPrimitiveTableEntry;
using proof_codec::ProofMetadataError;
using proof_codec::SerializedStarkCommon;
using proof_codec::TablePacking;
using proof_codec::final_layer_fri_shape;
using proof_codec::serialized_stark_common;
using proof_codec::validate_proof_metadata;
using proof_codec::validate_proof_output;

using field::Goldilocks;
using Metadata = GoldilocksBlake3BatchStarkProofMetadata;

namespace {

// The final layer is accepted only with extension degree 2 and binomial W equal to 7; metadata
// that says otherwise is refused in verify_compact_batch_proof.
constexpr std::uint64_t expected_ext_degree = 2;
constexpr std::uint64_t expected_binomial_w = 7;

BatchProverError verify_error(std::string text) { return BatchProverError::Verify{std::move(text)}; }
BatchProverError metadata_error(ProofMetadataError e) {
  return BatchProverError::InvalidMetadata{std::move(e)};
}

// binding lanes x ext_degree, or the overflow error.
std::expected<std::uint64_t, BatchProverError> bound_value_count(std::uint64_t binding_lanes,
                                                                 std::uint64_t ext_degree) {
  // Divides instead of multiplying, since a wrapped product would look valid. With degree 2 the
  // limit is 2^63 - 1 lanes, giving 2^64 - 2 values, and 2^63 lanes are refused. Degree 0 skips
  // the division and gives 0.
  if (ext_degree != 0 && binding_lanes > std::numeric_limits<std::uint64_t>::max() / ext_degree)
    return std::unexpected(
        metadata_error(ProofMetadataError::PublicBindingValueCountOverflow{binding_lanes, ext_degree}));
  return binding_lanes * ext_degree;
}

}  // namespace

std::vector<circuit_air::CircuitTableAir> primitive_table_airs(
    const TablePacking& packing, const std::array<std::uint64_t, 3>& primitive_rows,
    std::uint64_t binding_lanes) {
  const std::uint64_t min_height = packing.min_trace_height;
  std::vector<circuit_air::CircuitTableAir> airs;
  // The order is fixed: callers put the statement values at index 1, where the public table must
  // be, and append non-primitive AIRs after the third. Only the first two row counts are read; the
  // ALU AIR takes lanes and minimum height alone.
  airs.reserve(3);
  airs.emplace_back(circuit_air::ConstAir({}, primitive_rows[0], min_height));
  circuit_air::WitnessSendAir pub({}, primitive_rows[1], packing.public_lanes, min_height);
  pub.with_binding_lanes(binding_lanes);
  airs.emplace_back(std::move(pub));
  circuit_air::AluAir alu({}, packing.alu_lanes, min_height);
  alu.with_horner_packed_steps(packing.horner_packed_steps);
  airs.emplace_back(std::move(alu));
  return airs;
}

std::expected<circuit_air::CircuitTableAir, BatchProverError> non_primitive_table_air(
    const NonPrimitiveTableEntry& entry, const TablePacking& packing,
    std::span<const std::shared_ptr<const NpoTableProver>> table_provers, std::uint64_t ext_degree) {
  // Borrowed from the shared pointers in table_provers and used only during this call. The loop
  // runs to the end, so the last prover with a matching op type wins.
  const NpoTableProver* prover = nullptr;
  for (const auto& p : table_provers) {
    if (p->op_type() == entry.op_type) prover = p.get();
  }
  if (prover == nullptr)
    return std::unexpected(verify_error(fmt::format("unknown non-primitive op: {}", entry.op_type)));
  // A lane count in the packing overrides the prover's own. If the packing says 4 and the entry
  // says 2, the error carries 4 and then 2.
  const std::uint64_t lanes = packing.npo_lanes_for(entry.op_type).value_or(prover->lanes());
  if (lanes != entry.lanes)
    return std::unexpected(
        metadata_error(ProofMetadataError::NpoLanesMismatch{entry.op_type, lanes, entry.lanes}));
  auto air = prover->air_from_table_entry(entry, ext_degree);
  if (!air) return std::unexpected(verify_error(circuit_prover::error_message(air.error())));
  return circuit_air::CircuitTableAir(std::move(*air));
}

// Refuses only zero fields; equality with the final layer's shape is tested separately in
// check_compact_verifier_context.
std::expected<void, BatchProverError> validate_fri_shape(const GoldilocksBlake3FriShape& shape) {
  if (shape.log_blowup == 0)
    return std::unexpected(verify_error("Goldilocks/BLAKE3 FRI shape must have non-zero log_blowup"));
  if (shape.max_log_arity == 0)
    return std::unexpected(verify_error("Goldilocks/BLAKE3 FRI shape must have non-zero max_log_arity"));
  if (shape.num_queries == 0)
    return std::unexpected(verify_error("Goldilocks/BLAKE3 FRI shape must have at least one query"));
  return {};
}

std::expected<hash::Tip5Digest, CompactContextError> check_compact_verifier_context(
    const VerifierContext& context) {
  using E = CompactContextError;
  const Metadata& m = context.metadata;
  if (auto ok = validate_proof_metadata(m); !ok) return std::unexpected(E{E::MetadataInvalid{ok.error()}});
  const std::optional<SerializedStarkCommon> common_part =
      context.common ? serialized_stark_common(*context.common) : std::nullopt;
  // The null test stands apart from the comparison, so a null pointer fails even if the metadata's
  // part were empty too. verify_compact_batch_certificate dereferences the pointer once this check
  // has passed.
  if (context.common == nullptr || m.preprocessed_common != common_part)
    return std::unexpected(E{E::CommonBindingMismatch{}});
  // Derived afresh from the binding lanes, so a packing stored in the context cannot vouch for
  // itself.
  const TablePacking expected = expected_final_table_packing(m.public_binding_lanes);
  if (m.table_packing != expected)
    return std::unexpected(E{E::TablePackingMismatch{m.table_packing, expected}});
  if (context.fri_shape != final_layer_fri_shape)
    return std::unexpected(E{E::FriShapeMismatch{context.fri_shape}});
  // The common data is not passed in: it counts through metadata.preprocessed_common, which is why
  // the binding to it is checked earlier. The caller gets the recomputed digest, not the stored
  // one.
  auto digest = compute_verifier_key_digest(m, context.fri_shape);
  if (!digest) return std::unexpected(E{E::DigestReconstruction{digest.error()}});
  if (!(*digest == context.verifier_key_digest)) return std::unexpected(E{E::DigestMismatch{}});
  return *digest;
}

std::expected<void, BatchProverError> verify_compact_batch_proof(
    const BatchStarkProver<FinalLayerConfig>& prover, CompactCertificate certificate,
    const CompactVerificationInputs& inputs) {
  const Metadata& m = inputs.context.metadata;
  // Validated again here because this function does not rely on check_compact_verifier_context
  // having run. From the context it reads only the metadata; common data and FRI shape come from
  // their own fields in the inputs.
  if (auto ok = validate_proof_metadata(m); !ok) return std::unexpected(metadata_error(ok.error()));
  if (auto ok = validate_fri_shape(inputs.fri_shape); !ok) return ok;
  if (m.preprocessed_common != serialized_stark_common(inputs.common))
    return std::unexpected(
        verify_error("Goldilocks/BLAKE3 compact verifier context metadata/setup binding mismatch"));
  auto bound = bound_value_count(m.public_binding_lanes, m.ext_degree);
  if (!bound) return std::unexpected(bound.error());
  // For example, 5 lanes at degree 2 need exactly 10 statement words. Up to this point only the
  // verifier's own inputs have been examined, not the certificate.
  if (*bound != inputs.statement_words.size()) {
    return std::unexpected(verify_error(fmt::format(
        "Goldilocks/BLAKE3 compact verifier context public values length mismatch: expected {}, got {}",
        *bound, inputs.statement_words.size())));
  }
  // The certificate's shape is only compared; the verification below runs with the prover's
  // configuration.
  if (certificate.fri_shape != inputs.fri_shape)
    return std::unexpected(
        verify_error("Goldilocks/BLAKE3 compact proof FRI shape does not match verifier context"));
  // compact_proof_from_output leaves both dictionaries empty, so certificates made there pass this
  // test.
  if (!certificate.path_dictionary_0.empty() || !certificate.path_dictionary_1.empty())
    return std::unexpected(
        verify_error("Goldilocks/BLAKE3 compact proof path dictionaries are unsupported by this verifier"));
  if (auto ok = validate_proof_output(certificate.proof, m); !ok)
    return std::unexpected(metadata_error(ok.error()));
  if (m.ext_degree != expected_ext_degree)
    return std::unexpected(
        metadata_error(ProofMetadataError::ExtDegreeMismatch{expected_ext_degree, m.ext_degree}));
  // A missing W fails like a wrong one, and testing for it first keeps the dereference valid.
  if (!m.binomial_w || !(*m.binomial_w == Goldilocks(expected_binomial_w)))
    return std::unexpected(metadata_error(ProofMetadataError::BinomialWMismatch{}));
  if (m.alu_quintic_trinomial)
    return std::unexpected(metadata_error(ProofMetadataError::QuinticReductionMismatch{false, true}));

  std::vector<circuit_air::CircuitTableAir> airs =
      primitive_table_airs(m.table_packing, m.primitive_rows, m.public_binding_lanes);
  // Keeps the doubling below from wrapping: 2 x 2^63 would be 0 in 64 bits and would match an
  // empty statement.
  if (m.public_binding_lanes >= (std::uint64_t{1} << 63))
    return std::unexpected(metadata_error(
        ProofMetadataError::PublicBindingValueCountOverflow{m.public_binding_lanes, expected_ext_degree}));
  if (inputs.statement_words.size() != 2 * m.public_binding_lanes) {
    return std::unexpected(
        verify_error(fmt::format("public binding values length mismatch: expected {}, got {}",
                                 2 * m.public_binding_lanes, inputs.statement_words.size())));
  }
  // Slots 0 and 2 stay empty, as the constant and ALU tables have no public values. The loop below
  // extends this list and the AIRs together; two entries make five of each, and a push to only one
  // list would shift the pairing.
  std::vector<std::vector<Goldilocks>> public_values(3);
  public_values[1].assign(inputs.statement_words.begin(), inputs.statement_words.end());
  for (const NonPrimitiveTableEntry& entry : m.non_primitives) {
    auto air = non_primitive_table_air(entry, m.table_packing, prover.table_provers, m.ext_degree);
    if (!air) return std::unexpected(air.error());
    airs.push_back(std::move(*air));
    public_values.push_back(entry.public_values);
  }

  // The lookups are collected from the AIRs just rebuilt, not taken from the certificate. The
  // preprocessed part comes from the metadata, which was matched with inputs.common above.
  FinalLayerCommon common;
  common.lookups = stark::collect_common_lookups(std::span<const circuit_air::CircuitTableAir>(airs), 0);
  common.preprocessed = m.preprocessed_common;
  auto verified =
      stark::verify_batch(prover.config, std::span<const circuit_air::CircuitTableAir>(airs),
                          certificate.proof, std::span<const std::vector<Goldilocks>>(public_values), common);
  if (!verified) return std::unexpected(verify_error(stark::error_message(verified.error())));
  return {};
}

std::expected<void, recursion::RecursionVerificationError> verify_compact_batch_certificate(
    const VerifierContext& context, CompactCertificate certificate,
    const aipow_zk::CompositePublicInputs& public_inputs, std::span<const Goldilocks> program_commitment) {
  using RVE = recursion::RecursionVerificationError;
  auto digest = check_compact_verifier_context(context);
  if (!digest) return std::unexpected(RVE::shape(error_message(digest.error())));
  // This comparison has to happen here, since verify_compact_batch_proof does not look at the
  // certificate's digest.
  if (!(certificate.verifier_key_digest == *digest))
    return std::unexpected(
        RVE::shape("compact batch certificate verifier-key digest does not match verifier context"));
  if (program_commitment.size() != program_commitment_limb_count) {
    return std::unexpected(
        RVE::shape(fmt::format("compact batch L0 program commitment has {} limbs; expected {}",
                               program_commitment.size(), program_commitment_limb_count)));
  }
  // Public inputs and commitment become statement values, then one digest, then the words the
  // proof must bind. The vector must outlive the verification call, because the inputs hold only a
  // span over it.
  const std::vector<Goldilocks> words =
      final_statement_words(statement_digest(statement_values(public_inputs, program_commitment)));
  const BatchStarkProver<FinalLayerConfig> prover = final_layer_prover(context.metadata.public_binding_lanes);
  const CompactVerificationInputs inputs{context, *context.common, words, context.fri_shape};
  if (auto ok = verify_compact_batch_proof(prover, std::move(certificate), inputs); !ok) {
    return std::unexpected(RVE::shape(fmt::format(
        "compact batch recursive certificate verification failed: {}", debug_string(ok.error()))));
  }
  return {};
}

// Compares structure and bindings only and does not run the STARK verification. The canonical
// common data comes from the caller, so the output is measured against a set-up other than what
// its own metadata claims.
std::expected<void, BatchProverError> check_canonical_setup_binding(
    const FinalLayerBatchProof& output, std::size_t statement_word_count,
    const FinalLayerCommon& canonical_common, const GoldilocksBlake3FriShape& fri_shape) {
  const Metadata& m = output.metadata;
  if (auto ok = validate_proof_output(output.proof, m); !ok)
    return std::unexpected(metadata_error(ok.error()));
  if (auto ok = validate_fri_shape(fri_shape); !ok) return ok;
  if (m.preprocessed_common != serialized_stark_common(canonical_common))
    return std::unexpected(
        verify_error("Goldilocks/BLAKE3 compact proof does not match canonical setup binding"));
  auto bound = bound_value_count(m.public_binding_lanes, m.ext_degree);
  if (!bound) return std::unexpected(bound.error());
  if (*bound != statement_word_count) {
    return std::unexpected(verify_error(
        fmt::format("Goldilocks/BLAKE3 compact public values length mismatch: expected {}, got {}", *bound,
                    statement_word_count)));
  }
  return {};
}

// Nothing is checked here: the caller must already have validated the output and supplies the
// digest that goes into the certificate unchanged. The output is taken by value so that its proof
// can be moved out instead of copied.
CompactCertificate compact_proof_from_output(FinalLayerBatchProof output,
                                             const GoldilocksBlake3FriShape& fri_shape,
                                             const hash::Tip5Digest& verifier_key_digest) {
  CompactCertificate certificate;
  certificate.verifier_key_digest = verifier_key_digest;
  certificate.proof = std::move(output.proof);
  certificate.fri_shape = fri_shape;
  return certificate;
}

}  // namespace gq::recursion_driver
