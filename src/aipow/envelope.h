#pragma once
// The parameter envelope: which jobs the prover supports, and the size of a job's proof.
//
// check_public_params_envelope is the production envelope every public statement must lie in;
// check_dense_prover_params adds what the dense recursive prover needs. estimate_composite_shape
// sizes the composite trace from the parameters and strip schedules; the trace height is the
// sum of its five counts rounded up to a power of two, at least 8192.

#include <cstdint>
#include <expected>
#include <string>

#include "aipow/errors.h"
#include "aipow/matmul_params.h"
#include "aipow/mining_config.h"
#include "aipow/public_proof_params.h"

namespace gq::aipow {

inline constexpr std::uint32_t glisk_stripe_max = 512;
inline constexpr std::uint64_t min_trace_height = 8192;
inline constexpr std::uint64_t max_trace_height = std::uint64_t{1} << 22;
// The tallest trace a consensus verifier accepts in a certificate: the prover refuses taller
// jobs before proving anything.
inline constexpr std::uint64_t consensus_max_trace_height = std::uint64_t{1} << 19;

struct CompositeShape {
  std::uint64_t opening_rows_a = 0;
  std::uint64_t opening_rows_b = 0;
  std::uint64_t matmul_rows = 0;
  std::uint64_t input_rows = 0;
  std::uint64_t extra_rows = 0;

  std::uint64_t total() const;
  friend bool operator==(const CompositeShape&, const CompositeShape&) = default;
};

// The statement's view of the work rules: m, n > 0; k in 1..=2^16; noise_rank a power of two in
// 2..=k dividing k; spot_checks in 1..=256. The error is the rule's message (the bridge reports
// it as ZkParamsInvalid).
[[nodiscard]] std::expected<void, std::string> validate_matmul_params(const MatmulParams& p);

[[nodiscard]] std::expected<void, AiPowError> check_public_params_envelope(const PublicProofParams& params);

[[nodiscard]] std::expected<void, AiPowError> check_dense_prover_params(const MiningConfig& config,
                                                                        const MatmulParams& params,
                                                                        std::uint64_t pattern_limit);

// The five row counts of the composite trace. The error is a ZkParamsInvalid message: the rule of
// validate_matmul_params or of the strip-schedule validation that refused.
[[nodiscard]] std::expected<CompositeShape, std::string> estimate_composite_shape(const MatmulParams& params,
                                                                                  const StripSchedules& schedules);

// The trace height for a shape whose counts sum to `total`: 8192 for a sum below 2, else the
// next power of two, at least 8192; nothing when it would exceed 2^22.
[[nodiscard]] std::expected<std::uint64_t, std::string> trace_height_for(std::uint64_t total);

}  // namespace gq::aipow
