/*
 * Builds the settings that the prover of a layer and the circuit verifying that layer must agree
 * on. The functions keep no state and return new values. The two prover factories join a STARK
 * configuration, a table packing and the shared table provers, while the verifier-parameter
 * functions describe the layer below to the circuit that checks it. A setting changed on one side
 * must change on the other, or the circuit is laid out for a different proof.
 */
#include "recursion_driver/layer_configs.h"

#include <algorithm>

#include "fri/fri_parameters.h"

namespace gq::recursion_driver {

using circuit_prover::BatchStarkProver;
using circuit_prover::circuit_table_provers;
using circuit_prover::recompose_op_type;
using proof_codec::AirVariant;
using proof_codec::TablePacking;
using proof_codec::push_npo_lanes_entry;

L1StarkConfig l1_stark_config() { return stark::tip5_tables_config(); }

FinalLayerConfig final_layer_config() { return stark::blake3_tables_config(); }

TablePacking l1_table_packing() { return TablePacking{5, 4, {}, 64, 5, 5}; }

TablePacking expected_final_table_packing(std::uint64_t bound_public_values) {
  // With no bound values there is still one public lane, while the last field keeps the true
  // count: n = 0 gives 1 and 0, n = 10 gives 10 and 10.
  TablePacking packing{std::max<std::uint64_t>(bound_public_values, 1), 8, {}, 256, 5, bound_public_values};
  push_npo_lanes_entry(packing, recompose_op_type(false), 2);
  push_npo_lanes_entry(packing, recompose_op_type(true), 2);
  return packing;
}

namespace {

// One grinding count fills both the commit and the query phase, so the proof's settings must use
// the same number for both.
recursion::FriVerifierParams verifier_params(std::size_t log_blowup, std::size_t log_final_poly_len,
                                             std::size_t pow_bits, std::size_t num_queries) {
  recursion::FriVerifierParams params;
  params.permutation_config = circuit::PermOpConfig(recursion_tip5_config());
  params.log_blowup = log_blowup;
  params.log_final_poly_len = log_final_poly_len;
  params.commit_pow_bits = pow_bits;
  params.query_pow_bits = pow_bits;
  params.num_queries = num_queries;
  return params;
}

}  // namespace

recursion::FriVerifierParams l0_verifier_params(const L0FriChoice& choice) {
  return verifier_params(choice.log_blowup, 0, choice.pow_bits, choice.num_queries);
}

recursion::FriVerifierParams l1_verifier_params() {
  const fri::FriSettings& s = fri::l1_fri_settings;
  return verifier_params(s.log_blowup, s.log_final_poly_len, s.commit_pow_bits, s.num_queries);
}

BatchStarkProver<L1StarkConfig> l1_batch_prover() {
  return BatchStarkProver<L1StarkConfig>{l1_stark_config(), l1_table_packing(), circuit_table_provers(),
                                         AirVariant::Optimized, false};
}

BatchStarkProver<FinalLayerConfig> final_layer_prover(std::uint64_t bound_public_values) {
  return BatchStarkProver<FinalLayerConfig>{final_layer_config(), TablePacking{}, circuit_table_provers(),
                                            AirVariant::Optimized, false}
      .with_table_packing(expected_final_table_packing(bound_public_values));
}

}  // namespace gq::recursion_driver
