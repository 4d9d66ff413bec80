#pragma once
// The whole recursion of small AI-PoW proofs, shared by the driver's tests: a job of the smallest
// trace height (8192 rows) proved as layer L0 and recursed to its compact certificate, once per
// profile and per test program.

#include <cstdint>
#include <optional>
#include <vector>

#include "aipow_zk/composite_proof.h"
#include "aipow_zk/statement_test_support.h"
#include "aipow_zk/trace_statement.h"
#include "platform/profile.h"
#include "proof_codec/compact_certificate.h"
#include "recursion_driver/recursion_driver.h"
#include "recursion_driver/statement_digest.h"

namespace gq::recursion_driver::test {

// Sub-block-major, co-location on, several A rows per chunk: the smallest trace height.
inline const aipow_zk::test::Job& small_job() {
  static const aipow_zk::test::Job job{"small", {8, 256, 4, 32, 2, 0}, {{1, 5}, {0, 3}}};
  return job;
}

// A proved L0 statement.
struct L0Statement {
  aipow_zk::CompositePublicInputs inputs;
  aipow_zk::CompositeProof proof;
  L0FriChoice choice;
  bool fold_mode = false;
  // As a verifier rebuilds it from the program.
  std::vector<field::Goldilocks> program_commitment;

  L0ProofContext context() const { return {proof.program, proof.proof, &proof.common, inputs}; }
};

inline L0Statement prove_l0(platform::ProverProfile profile, std::uint32_t seed) {
  const auto instance = aipow_zk::test::make_instance(small_job(), profile, seed);
  const std::uint64_t height = aipow_zk::test::height_for(instance.witness);
  auto built = aipow_zk::build_composite_trace(instance.witness, height);
  EXPECT_TRUE(built.has_value());
  L0Statement s;
  s.inputs = aipow_zk::read_public_inputs_from_trace(built->trace);
  s.choice = aipow_zk::composite_fri_choice(height);
  s.fold_mode = built->fold_mode;
  s.proof = aipow_zk::prove_composite(aipow_zk::composite_stark_config(s.choice), std::move(built->trace),
                                      s.inputs, s.fold_mode, profile);
  s.program_commitment = l0_program_commitment(s.choice, s.proof.program, profile);
  return s;
}

struct Recursed {
  L0Statement l0;
  CompactRecursionResult result;
  std::vector<std::uint8_t> certificate_bytes;
};

// One recursion per profile for the whole test program (seed 11).
inline const Recursed& recursed(platform::ProverProfile profile) {
  static std::optional<Recursed> specified, hardened;
  std::optional<Recursed>& slot = profile == platform::ProverProfile::Hardened ? hardened : specified;
  if (!slot) {
    Recursed& r = slot.emplace(Recursed{prove_l0(profile, 11), {}, {}});
    auto result =
        prove_compact_batch_recursion(r.l0.choice, r.l0.context(), nullptr, r.l0.fold_mode, profile);
    EXPECT_TRUE(result.has_value()) << (result ? "" : recursion::debug_string(result.error().error));
    if (result) {
      r.result = std::move(*result);
      r.certificate_bytes = proof_codec::encode_compact_certificate(r.result.certificate);
    }
  }
  return *slot;
}

}  // namespace gq::recursion_driver::test
