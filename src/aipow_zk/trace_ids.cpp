/*
 * Assigns ids to the 8-byte groups of both strips so that A's and B's ranges never meet. The
 * budget check measures both ranges and returns the two bases, and lane_group_id later adds a
 * group's position to one of them.
 */
#include "aipow_zk/trace_ids.h"

#include "aipow_zk/composite_layout.h"
#include "platform/check.h"

namespace gq::aipow_zk {
namespace {

// ceil(k (max_lane + 1) / 8) in 128 bits: the lanes come from outside data before the check.
unsigned __int128 span_of(std::uint64_t max_lane, std::uint64_t k) {
  const unsigned __int128 bytes =
      static_cast<unsigned __int128>(k) * (static_cast<unsigned __int128>(max_lane) + 1);
  // Rounds up so that a partly filled last group still gets an id: k = 20 and max_lane = 2 give 60
  // bytes and (60 + 7) / 8 = 8 groups.
  return (bytes + 7) / 8;
}

}  // namespace

std::expected<IdBases, StatementError> check_pack_ab_id_budget(std::uint64_t max_a_lane,
                                                               std::uint64_t max_b_lane, std::uint64_t k) {
  const unsigned __int128 a_span = span_of(max_a_lane, k), b_span = span_of(max_b_lane, k);
  const std::uint64_t budget = (std::uint64_t{1} << (2 * bits_per_limb)) - 1;
  // The 8 stands for the ids 0..7 kept out of both ranges. The sum stays in 128 bits, so huge
  // lanes cannot wrap past the test, and once it passes the cast of a_span below loses nothing.
  if (a_span + b_span + 8 > budget)
    return std::unexpected(StatementError::of(StatementErrorKind::IdBudgetExceeded,
                                              {2 * bits_per_limb, max_a_lane, max_b_lane, k}));
  return IdBases{8, 8 + static_cast<std::uint64_t>(a_span)};
}

IdBases noised_packed_id_base(std::uint64_t max_a_lane, std::uint64_t max_b_lane, std::uint64_t k) {
  auto bases = check_pack_ab_id_budget(max_a_lane, max_b_lane, k);
  GQ_CHECK(bases.has_value(), "noised_packed id budget pre-validated by schedule guards");
  return *bases;
}

std::uint64_t lane_group_id(unsigned g, std::span<const std::uint64_t> lanes, std::uint64_t pair,
                            std::uint64_t chunk_start, std::uint64_t len, std::uint64_t base,
                            std::uint64_t k) {
  const std::uint64_t half = 8 * (g % 2);
  // A chunk of at most 8 values has no second group, so odd g yields 0, and this is decided before
  // the lane index is checked.
  if (half >= len) return 0;
  const std::uint64_t index = 2 * pair + g / 2;
  GQ_CHECK(index < lanes.size(), "lane group outside the strip's tile rows");
  // Lanes and offsets take part as 32-bit values, their product in 64 bits.
  const std::uint64_t lane = static_cast<std::uint32_t>(lanes[index]);
  const std::uint64_t offset = static_cast<std::uint32_t>(chunk_start + half);
  // With base 8, lane 3, k = 64, chunk_start 16 and g = 1, the offset is 24 and the id is 8 + (192
  // + 24) / 8 = 35.
  return base + (lane * k + offset) / 8;
}

}  // namespace gq::aipow_zk
