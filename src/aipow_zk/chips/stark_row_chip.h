#pragma once
// StarkRowChip: column 273 holds the row index, 0 on the first row and `step` more on each next one.

#include <cstddef>
#include <cstdint>

#include "aipow_zk/chips/row_access.h"
#include "aipow_zk/composite_layout.h"

namespace gq::aipow_zk::chips {

struct StarkRowChip {
  static constexpr std::size_t num_constraints = 2;

  // IF * c273, then IT * (c'273 - (c273 + step)). The composite body passes step 1.
  template <class AB>
  static void eval(AB& b, std::uint64_t step) {
    const RowAccess<AB> x(b, col::row_index + 1);
    b.when_first_row().assert_zero(x[col::row_index]);
    b.when_transition().assert_zero(x.next(col::row_index) - (x[col::row_index] + constant<AB>(step)));
  }
};

}  // namespace gq::aipow_zk::chips
