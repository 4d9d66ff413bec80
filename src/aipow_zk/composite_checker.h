#pragma once
// A debugging aid for everyone who writes or changes composite traces: evaluates every constraint
// of the composite AIR on every row of a concrete trace and names the first one that does not
// vanish, and checks that the seven lookup buses balance tuple by tuple.
//
// Rows are checked in parallel; the reported failure is always the first in (row, constraint)
// order, whatever the worker count.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "aipow_zk/composite_air.h"
#include "field/goldilocks.h"
#include "field/row_major_matrix.h"

namespace gq::aipow_zk {

struct ConstraintFailure {
  std::size_t row = 0;
  // Position in the AIR's constraint list, and within its group.
  std::size_t constraint = 0;
  std::string_view group;
  std::size_t index_in_group = 0;
  field::Goldilocks value;

  friend bool operator==(const ConstraintFailure&, const ConstraintFailure&) = default;
};

// "row {row}: constraint {constraint} ({group} #{index_in_group}) = {value}".
std::string describe(const ConstraintFailure& failure);

// Every constraint value of the AIR on row `row` of `trace`: the next row is row + 1 (row 0 after the
// last), the program rows likewise, the selectors those of a trace of that height. The trace must be
// 2478 wide and as high as the AIR's program; `public_values` has 60 entries.
std::vector<field::Goldilocks> composite_row_values(const CompositeFullAir& air,
                                                   const field::RowMajorMatrix<field::Goldilocks>& trace,
                                                   std::span<const field::Goldilocks> public_values, std::size_t row);

// The first non-zero constraint value in (row, constraint) order; same requirements.
std::optional<ConstraintFailure> find_failing_constraint(const CompositeFullAir& air,
                                                         const field::RowMajorMatrix<field::Goldilocks>& trace,
                                                         std::span<const field::Goldilocks> public_values);

// The first unbalanced lookup tuple (the message of air::find_lookup_imbalance) of a trace whose
// multiplicities are filled, or none.
std::optional<std::string> find_lookup_imbalance(const CompositeFullAir& air,
                                                 const field::RowMajorMatrix<field::Goldilocks>& trace,
                                                 std::span<const field::Goldilocks> public_values);

}  // namespace gq::aipow_zk
