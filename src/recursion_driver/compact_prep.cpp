/*
 * Builds the reusable set-ups of the two recursion layers and tests whether one built earlier fits
 * the current run. Both builders end the same way: a circuit yields table AIRs and degrees under a
 * packing, and these become prover data under the layer's prover configuration. The L2 builder
 * first has to make its circuit, which it does from the L1 proof, its table shape and its common
 * data. Each builder stores in its result the values that the matching check later compares, so
 * builder and check must change together.
 */
#include "recursion_driver/compact_prep.h"

#include <fmt/format.h>

#include <iterator>
#include <string>
#include <utility>

#include "circuit/circuit_builder.h"
#include "circuit_air/circuit_table_air.h"
#include "circuit_prover/table_setup.h"
#include "platform/log.h"
#include "proof_codec/proof_metadata_validation.h"
#include "recursion/batch_verifier_circuit.h"
#include "recursion_driver/compact_verifier.h"

namespace gq::recursion_driver {

using circuit_prover::NpoTableProver;
using circuit_prover::circuit_table_plugins;
using circuit_prover::circuit_table_provers;
using circuit_prover::get_airs_and_degrees;
using circuit_prover::make_circuit_prover_data;
using circuit_prover::register_circuit_tables;
using proof_codec::NonPrimitiveTableEntry;
using proof_codec::TablePacking;
using proof_codec::validate_proof_output;

using field::Goldilocks;
using RVE = recursion::RecursionVerificationError;

namespace {

// Indexed by the numeric value of PrepMismatch, so the order must follow the enum: L2BindingLanes
// is 2 and picks the third text.
constexpr std::string_view prep_mismatch_texts[] = {
    "compact batch L1 prep table-packing mismatch",
    "compact batch L1 prep was built for a different verifier circuit/setup shape",
    "compact batch L2 prep public binding lane mismatch",
    "compact batch L2 prep was built for a different L1 proof metadata/setup shape",
};
// Catches a missing or extra text but not two swapped ones. The count comes from L2ProofMetadata,
// so that must stay the last enumerator.
static_assert(std::size(prep_mismatch_texts) == prep_mismatch_count);

PrepMismatchError mismatch(PrepMismatch reason) {
  return {reason, RVE::shape(std::string(prep_mismatch_text(reason)))};
}

}  // namespace

std::string_view prep_mismatch_text(PrepMismatch reason) {
  return prep_mismatch_texts[static_cast<std::size_t>(reason)];
}

std::expected<void, PrepMismatchError> check_compact_l1_prep(const L1Prep& prep,
                                                             const CircuitShape& l1_circuit_shape) {
  // Compares with the packing a build would use now; when packing and shape both differ, only the
  // packing is reported.
  if (prep.table_packing != l1_table_packing())
    return std::unexpected(mismatch(PrepMismatch::L1TablePacking));
  if (prep.circuit_shape != l1_circuit_shape) return std::unexpected(mismatch(PrepMismatch::L1CircuitShape));
  return {};
}

std::expected<void, PrepMismatchError> check_compact_l2_prep(const L2Prep& prep,
                                                             const L1BatchProof& l1_proof) {
  const L1ProofMetadata& m = l1_proof.metadata;
  const std::uint64_t n = m.ext_degree * m.public_binding_lanes;
  // The count goes first so that a differing one gets its own reason and shows both numbers. Equal
  // products do not prove equal factors: 2 x 3 and 1 x 6 both give 6, and telling those apart is
  // left to the metadata comparison below.
  if (n != prep.expected_statement_value_count) {
    return std::unexpected(PrepMismatchError{
        PrepMismatch::L2BindingLanes, RVE::shape(fmt::format("{}: prep has {}, L1 proof has {}",
                                                             prep_mismatch_text(PrepMismatch::L2BindingLanes),
                                                             prep.expected_statement_value_count, n))});
  }
  // Field values (binomial W, public values, Tip5 cap limbs) compare modulo p, names byte for byte.
  if (!(prep.l1_metadata == m)) return std::unexpected(mismatch(PrepMismatch::L2ProofMetadata));
  return {};
}

std::expected<L1Prep, RVE> build_compact_l1_prep(const circuit::Circuit& l1_circuit,
                                                 const CircuitShape& l1_circuit_shape) {
  GQ_SPAN(Info, "qn_recursion::driver", "build L1 preparation");
  const TablePacking packing = l1_table_packing();
  auto setup = get_airs_and_degrees(l1_circuit, packing, circuit_table_plugins(1));
  if (!setup) {
    return std::unexpected(RVE::shape(fmt::format("composite L1 outer cert — get_airs_and_degrees: {}",
                                                  circuit::debug_string(setup.error()))));
  }
  // The data starts as null because it is made from the configuration of the prover that the
  // preparation already holds.
  L1Prep prep{l1_circuit_shape, packing, l1_batch_prover(), nullptr};
  prep.data = make_circuit_prover_data(prep.prover.config, std::move(*setup));
  return prep;
}

recursion::Tip5BatchCommon l1_verifier_common(const L1BatchProof& l1_proof) {
  recursion::Tip5BatchCommon common;
  common.lookups = l1_proof.lookups;
  common.preprocessed = l1_proof.metadata.preprocessed_common;
  return common;
}

std::vector<std::vector<Goldilocks>> l1_instance_public_values(const L1ProofMetadata& metadata,
                                                               std::span<const Goldilocks> statement_values) {
  // Three slots for constant, public and ALU, in the order of primitive_table_airs, then one per
  // non-primitive entry: two entries give five vectors. The number of statement values is not
  // checked here.
  std::vector<std::vector<Goldilocks>> values(3);
  values[1].assign(statement_values.begin(), statement_values.end());
  for (const NonPrimitiveTableEntry& entry : metadata.non_primitives) values.push_back(entry.public_values);
  return values;
}

namespace {

// What the L2 verifier circuit needs to know of the L1 proof's tables: its metadata check, the
// AIRs of its primitive tables and one AIR factory per non-primitive table, all from the metadata.
struct L1TableShape {
  recursion::L1ProofShape<circuit_air::CircuitTableAir> shape;
  std::vector<recursion::NonPrimitiveAirFactory<circuit_air::CircuitTableAir>> factories;
};

// The closures keep a reference to the proof's metadata and a span over the provers, so the proof
// and the array behind the span must both outlive the returned shape.
L1TableShape l1_table_shape(const L1BatchProof& l1_proof,
                            std::span<const std::shared_ptr<const NpoTableProver>> table_provers) {
  const L1ProofMetadata& m = l1_proof.metadata;
  L1TableShape out;
  // An invalid proof does not stop the work here: its error text travels inside the shape to the
  // verifier circuit builder.
  if (auto ok = validate_proof_output(l1_proof.proof, m); !ok)
    out.shape.metadata_error = error_message(ok.error());
  out.shape.ext_degree = m.ext_degree;
  out.shape.public_binding_lanes = m.public_binding_lanes;
  out.shape.primitive_airs = [&m] {
    return primitive_table_airs(m.table_packing, m.primitive_rows, m.public_binding_lanes);
  };
  for (std::size_t i = 0; i < m.non_primitives.size(); ++i) {
    const NonPrimitiveTableEntry& entry = m.non_primitives[i];
    out.shape.non_primitives.push_back({entry.op_type, entry.public_values.size()});
    out.factories.push_back(
        {entry.op_type,
         [&m, table_provers](std::size_t k) -> std::expected<circuit_air::CircuitTableAir, std::string> {
           // The entry is chosen by the index given at call time, not by the loop's i, so the
           // caller must pass the position in m.non_primitives.
           auto air =
               non_primitive_table_air(m.non_primitives[k], m.table_packing, table_provers, m.ext_degree);
           if (!air) return std::unexpected(debug_string(air.error()));
           return std::move(*air);
         }});
  }
  return out;
}

}  // namespace

std::expected<L2Prep, RVE> build_compact_l2_prep(const L1BatchProof& l1_proof,
                                                 platform::ProverProfile profile) {
  GQ_SPAN(Info, "qn_recursion::driver", "build L2 preparation");
  const L1ProofMetadata& m = l1_proof.metadata;
  const std::uint64_t n = m.ext_degree * m.public_binding_lanes;
  if (n == 0)
    return std::unexpected(RVE::shape("compact batch L2 requires non-empty L1 public binding lanes"));

  circuit::CircuitBuilder builder(profile);
  register_circuit_tables(builder);
  // Needs a named variable: the factories made by l1_table_shape hold a span over it, which a
  // temporary would leave dangling.
  const auto l1_provers = circuit_table_provers();
  const L1TableShape l1_shape = l1_table_shape(l1_proof, l1_provers);
  const recursion::Tip5BatchCommon l1_common = l1_verifier_common(l1_proof);
  auto verifier = recursion::build_batch_verifier_circuit<circuit_air::CircuitTableAir>(
      builder, l1_proof.proof, l1_shape.shape, l1_common, l1_verifier_params(), recursion_tip5_config(),
      std::span<const recursion::NonPrimitiveAirFactory<circuit_air::CircuitTableAir>>(l1_shape.factories));
  if (!verifier) {
    return std::unexpected(
        RVE::shape(fmt::format("compact batch L2 verifier circuit over L1 proof failed: {}",
                               recursion::debug_string(verifier.error()))));
  }
  auto circuit = std::move(builder).build();
  if (!circuit) return std::unexpected(RVE::builder(std::move(circuit.error())));

  // The L1 value count n drives the packing, the final-layer prover and the stored count, so the
  // three must keep using the same number.
  const TablePacking packing = expected_final_table_packing(n);
  auto setup = get_airs_and_degrees(*circuit, packing, circuit_table_plugins(2));
  if (!setup) {
    return std::unexpected(RVE::shape(
        fmt::format("compact batch L2 AIR setup failed: {}", circuit::debug_string(setup.error()))));
  }
  // The circuit is moved only now, after get_airs_and_degrees has read it. The metadata is copied,
  // so the preparation keeps its own snapshot.
  L2Prep prep{m,
              std::move(*circuit),
              std::move(verifier->targets),
              std::move(verifier->path_ops),
              final_layer_prover(n),
              nullptr,
              n};
  prep.data = make_circuit_prover_data(prep.prover.config, std::move(*setup));
  return prep;
}

}  // namespace gq::recursion_driver
