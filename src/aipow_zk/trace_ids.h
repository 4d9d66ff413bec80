#pragma once
// The noised_packed ids: names of the 8-byte groups of noised operand bytes.
//
// Each strip (the opened rows of A, the opened columns of B) is a sequence of lanes of k bytes, the
// lane of a strip row being its index minus the strip's lane base (the first row its first opened
// chunk covers). The group that starts at common index x of lane L has the id
// base + floor((L k + x) / 8), with the A base 8 and the B base 8 + a_span, where
// a_span = ceil(k (max A lane + 1) / 8) (b_span likewise). Id 0 names an empty group; ids 1..7 are
// never issued. Every id must fit two 13-bit limbs: a_span + b_span + 8 <= 2^26 - 1.
//
// The same ids label the co-located opening rows, the noised-packed rows, the matrix-product rows
// and the program columns 260 and 265..272, which is what lets the "noised_packed" lookup tie the
// operands of the matrix product to the opened matrix bytes and their noise.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>

#include "aipow_zk/statement_error.h"

namespace gq::aipow_zk {

struct IdBases {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  friend bool operator==(const IdBases&, const IdBases&) = default;
};

// The bases, or IdBudgetExceeded when the ids do not fit two 13-bit limbs.
[[nodiscard]] std::expected<IdBases, StatementError> check_pack_ab_id_budget(std::uint64_t max_a_lane,
                                                                             std::uint64_t max_b_lane,
                                                                             std::uint64_t k);

// The same for writers that run after that check; an overrun is an internal error.
IdBases noised_packed_id_base(std::uint64_t max_a_lane, std::uint64_t max_b_lane, std::uint64_t k);

// The id of lane group g (0..3) of a matrix-product row: sub-row (sub-column) g / 2 of the pair,
// bytes 8 (g mod 2) .. 8 (g mod 2) + 7 of the chunk that starts at common index `chunk_start` and
// holds `len` values. `lanes` are the lanes of the strip's tile rows (columns); the pair takes
// lanes 2 pair and 2 pair + 1. 0 when the group lies past `len`.
std::uint64_t lane_group_id(unsigned g, std::span<const std::uint64_t> lanes, std::uint64_t pair,
                            std::uint64_t chunk_start, std::uint64_t len, std::uint64_t base,
                            std::uint64_t k);

}  // namespace gq::aipow_zk
