#include "stark/proof_size.h"

#include <gtest/gtest.h>

#include "stark/batch_stark_configs.h"
#include "test_batches.h"

namespace gq::stark {
namespace {

// Every opened value, digest and folding value counts: adding one value of each kind grows the
// payload by exactly its size.
TEST(ProofPayloadBytes, CountsEveryValueOnce) {
  auto proved = test::prove(tip5_composite_config(16), test::fibonacci_batch());
  auto& proof = proved.proof;
  const std::size_t base = proof_payload_bytes(proof);
  EXPECT_GT(base, 0u);
  const std::size_t ext = sizeof(field::BinomialExtension);
  proof.opened_values[0].trace_local.push_back(field::BinomialExtension::zero());
  EXPECT_EQ(proof_payload_bytes(proof), base + ext);
  proof.opening_proof.final_poly.push_back(field::BinomialExtension::zero());
  EXPECT_EQ(proof_payload_bytes(proof), base + 2 * ext);
  proof.opening_proof.commit_phase_commits.push_back(proof.commitments.main_commitment);
  EXPECT_EQ(proof_payload_bytes(proof),
            base + 2 * ext + proof.commitments.main_commitment.cap.size() * sizeof(proof.commitments.main_commitment.cap[0]));
}

}  // namespace
}  // namespace gq::stark
