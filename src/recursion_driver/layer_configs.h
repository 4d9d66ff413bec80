#pragma once
// The fixed configurations of the two recursion layers: the STARK configuration each layer is
// proved under, the table packing of each layer's circuit tables, and what each verifier circuit
// is told about the proof it verifies. Nothing here is read from a request or a certificate.
//
//                      L1 (verifies L0)             L2, the final layer (verifies L1)
//   Merkle trees       Tip5, cap height 4           BLAKE3, cap height 4
//   transcript         duplex, 16 zero lanes        bytes, preloaded with the layer's 35 domain bytes
//   FRI                log_blowup 3, 20 queries,    log_blowup 5, 12 queries,
//                      final length 4, arity <= 8   final length 4, arity <= 8, no grinding
//   packing            public 5, ALU 4, min 64,     public max(n, 1), ALU 8, recompose 2 and
//                      Horner 5, binding 5          recompose/coeff 2, min 256, Horner 5, binding n
//
// Every configuration is built fresh, with its own empty twiddle caches.

#include <cstdint>

#include "aipow_zk/composite_proof.h"
#include "circuit/ops/perm_config.h"
#include "circuit_prover/batch_stark_prover.h"
#include "proof_codec/fri_shape.h"
#include "proof_codec/table_packing.h"
#include "recursion/fri_verifier.h"
#include "stark/batch_stark_configs.h"

namespace gq::recursion_driver {

using L1StarkConfig = stark::Tip5TablesConfig;
using FinalLayerConfig = stark::Blake3TablesConfig;
// The FRI choice of the L0 proof: (4, 0, 15) up to 16384 trace rows, else (2, 0, 30).
using L0FriChoice = aipow_zk::FriChoice;

L1StarkConfig l1_stark_config();
FinalLayerConfig final_layer_config();

// {public 5, ALU 4, no non-primitive entries, min height 64, Horner steps 5, binding 5}.
proof_codec::TablePacking l1_table_packing();
// The final layer's packing for n bound public values: public lanes max(n, 1), ALU 8,
// [("recompose", 2), ("recompose/coeff", 2)], min height 256, Horner steps 5, binding n.
proof_codec::TablePacking expected_final_table_packing(std::uint64_t bound_public_values);

// The one Tip5 permutation configuration of both verifier circuits ("goldilocks_w16_r5").
inline constexpr circuit::Tip5Config recursion_tip5_config() {
  return circuit::Tip5Config::goldilocks_w16_r5();
}

// What the L1 circuit is told about the L0 proof: the choice's blowup, queries and grinding bits,
// final polynomial length 1.
recursion::FriVerifierParams l0_verifier_params(const L0FriChoice& choice);
// What the L2 circuit is told about the L1 proof: log_blowup 3, final length 4, no grinding,
// 20 queries.
recursion::FriVerifierParams l1_verifier_params();

// The layers' circuit batch provers: configuration, packing and the table provers of both layers
// (`circuit_table_provers`: Tip5, then "recompose" and "recompose/coeff" with one lane each; the
// final packing gives the recompose tables 2).
circuit_prover::BatchStarkProver<L1StarkConfig> l1_batch_prover();
circuit_prover::BatchStarkProver<FinalLayerConfig> final_layer_prover(std::uint64_t bound_public_values);

}  // namespace gq::recursion_driver
