#pragma once
// The size records of one job: MatmulParams (the work as mined), ZkParams (the same work as the
// proof statement sees it) and StripSchedules (the rows of A and columns of B one ticket touches).
// Plain values; validate_zk_params is the statement-side check that the schedule and program
// builders run before anything else.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace gq::aipow {

struct MatmulParams {
  std::uint32_t m = 0;
  std::uint32_t k = 0;
  std::uint32_t n = 0;
  std::uint32_t noise_rank = 0;
  std::uint32_t tile = 0;
  std::uint32_t spot_checks = 0;
  std::uint32_t difficulty_bits = 0;

  friend bool operator==(const MatmulParams&, const MatmulParams&) = default;
};

struct ZkParams {
  std::uint32_t m = 0;
  std::uint32_t k = 0;
  std::uint32_t n = 0;
  std::uint32_t noise_rank = 0;
  std::uint32_t tile = 0;
  std::uint32_t difficulty_bits = 0;

  friend bool operator==(const ZkParams&, const ZkParams&) = default;
};

struct StripSchedules {
  std::vector<std::uint32_t> a_rows;
  std::vector<std::uint32_t> b_cols;
};

// Copies every field but spot_checks.
ZkParams to_zk_params(const MatmulParams& p);

// The statement-side parameter check: m, n > 0; k in 1..=2^16; noise_rank a power of two >= 2
// dividing k (so at most k). tile and difficulty_bits are not examined. The error is the rule's
// message. The dense prover envelope and the matmul input check use the same shape rule.
[[nodiscard]] std::expected<void, std::string> validate_zk_params(const ZkParams& p);

// Structural renderings: "MatmulParams { m: 128, k: 8192, ... }" and the same for ZkParams.
std::string debug_string(const MatmulParams& p);
std::string debug_string(const ZkParams& p);

}  // namespace gq::aipow
