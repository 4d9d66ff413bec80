/*
 * Checks a merge job's target against the work factor of its own dimensions. check_aux_work_target
 * computes that factor, takes the designated target from check_target_domain and multiplies the
 * two; the product must fit in either domain, and in the jackpot domain it is also compared with
 * the stated value.
 */
#include "cli/merge_targets.h"

#include "aipow/targets.h"
#include "cli/request_validation.h"

namespace gq::cli {

std::expected<aipow::Bytes32, platform::Error> check_target_domain(const MergeJob& merge) {
  const std::string* designated = &merge.aux_target;
  if (merge.aux_target_domain == TargetDomain::Jackpot) {
    if (!merge.consensus_target)
      return std::unexpected(platform::Error("jackpot-domain aux_target also requires consensus_target"));
    designated = &*merge.consensus_target;
  }
  auto target = parse_hex32(*designated);
  if (!target) return target;
  bool zero = true;
  for (const auto b : *target) zero &= b == 0;
  if (zero) return std::unexpected(platform::Error("zero auxiliary target"));
  return target;
}

std::expected<void, platform::Error> check_aux_work_target(const MergeJob& merge, std::uint32_t rows,
                                                           std::uint32_t cols, std::uint64_t common_dim,
                                                           std::uint32_t rank) {
  // Must come first, because the next step takes a remainder by rank.
  if (rank == 0) return std::unexpected(platform::Error("zero QUOR rank"));
  // For common_dim 8200 and rank 128 this is 8192; a common_dim below rank gives 0 and ends in the
  // zero work factor error.
  const std::uint64_t d = common_dim - common_dim % rank;
  // Two 32-bit sizes multiply within 64 bits, and that times d within 128, so nothing wraps before
  // the overflow test.
  const unsigned __int128 wf128 = static_cast<unsigned __int128>(std::uint64_t{rows} * cols) * d;
  if (wf128 >> 64 != 0) return std::unexpected(platform::Error("QUOR work factor overflow"));
  const auto wf = static_cast<std::uint64_t>(wf128);
  if (wf == 0) return std::unexpected(platform::Error("zero QUOR work factor"));
  auto target = check_target_domain(merge);
  if (!target) return std::unexpected(target.error());
  const auto product = aipow::u256_mul_u128_checked(*target, wf);
  if (!product) return std::unexpected(platform::Error("QUOR effective target overflows 256 bits"));
  if (merge.aux_target_domain == TargetDomain::Consensus) return {};
  auto stated = parse_hex32(merge.aux_target);
  if (!stated) return std::unexpected(stated.error());
  if (*stated != *product)
    return std::unexpected(platform::Error("aux_target does not match consensus_target times this GPU's work factor"));
  return {};
}

}  // namespace gq::cli
